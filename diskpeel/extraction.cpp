// Volume extraction: output names, collisions, spent bodies and the three extraction modes.
#include "diskpeel/extraction.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "lif/lif_file.hpp"
#include "lif/text_body.hpp"

namespace lifcard::diskpeel {

namespace {

// The bytes of `range`, which lies inside the image.
ByteView bodyBytesIn(ByteView image, const BodyRange& range) {
    return range.empty() ? ByteView()
                         : image.subspan(static_cast<std::size_t>(range.start),
                                         static_cast<std::size_t>(range.end - range.start));
}

BodyRange bodyRangeOf(ByteView image, const lif::DirectoryEntry& entry) {
    const std::uint64_t start = std::min<std::uint64_t>(entry.bodyStart(), image.size());
    const std::uint64_t end =
        std::clamp<std::uint64_t>(entry.bodyStart() + entry.bodyLength(), start, image.size());
    return {start, end};
}

}  // namespace

ByteBuffer volumeImage(ByteBuffer fileContent) {
    if (fileContent.size() < minimumImageSize) {
        fileContent.resize(minimumImageSize, 0);
    }
    return fileContent;
}

Result<PlannedOutput, OutputRefusal> ExtractionRun::plan(const lif::DirectorySlot& slot) const {
    const lif::FileTypeRule rule =
        forms_ == OutputForms::lifFiles
            ? lif::FileTypeRule{lif::lifFileExtension(slot.entry.fileType),
                                lif::ExtractionMode::lifFile,
                                lif::ruleForFileType(slot.entry.fileType).name}
            : lif::ruleForFileType(slot.entry.fileType);
    PlannedOutput output{slot,
                         rule,
                         lif::outputStem(slot.entry, rules_) + std::string(rule.extension),
                         {},
                         bodyRangeOf(image_, slot.entry)};
    if (overlapsWritten(output.body)) {
        return OutputRefusal{output.plainName, "its body overlaps an earlier entry's"};
    }
    output.name = output.plainName;
    output.namesTried = 1;
    if (writtenNames_.contains(nameKey(output.name))) {
        const std::string stem = lif::outputStem(slot.entry, rules_);
        const auto last = lastNumbers_.find(nameKey(output.plainName));
        output.number = last == lastNumbers_.end() ? 2 : last->second + 1;
        for (;; ++output.number) {
            output.name = stem + "~" + decimal(static_cast<std::int64_t>(output.number)) +
                          std::string(output.rule.extension);
            ++output.namesTried;
            if (!writtenNames_.contains(nameKey(output.name))) {
                break;
            }
        }
    }
    if (target_) {
        if (std::optional<std::string> kept = target_(output.name)) {
            return OutputRefusal{output.name, std::move(*kept)};
        }
    }
    return output;
}

void ExtractionRun::written(const PlannedOutput& output) {
    writtenNames_.insert(nameKey(output.name));
    if (output.number != 0) {
        lastNumbers_[nameKey(output.plainName)] = output.number;
    }
    if (!output.body.empty()) {
        spent_.emplace(output.body.start, output.body.end);
    }
}

std::string ExtractionRun::nameKey(std::string_view name) const {
    if (nameKey_) {
        return nameKey_(name);
    }
    return holdsWindowsRules(rules_) ? upperCase(name) : std::string(name);
}

bool ExtractionRun::overlapsWritten(const BodyRange& body) const {
    if (body.empty()) {
        return false;
    }
    // The spent ranges are disjoint: only the last one starting before this body's end can
    // reach into it.
    auto after = spent_.lower_bound(body.end);
    if (after == spent_.begin()) {
        return false;
    }
    --after;
    return after->second > body.start;
}

void outputPieces(ByteView image, const PlannedOutput& output,
                  const std::function<void(ByteView)>& take) {
    const lif::DirectoryEntry& entry = output.slot.entry;
    switch (output.rule.mode) {
        case lif::ExtractionMode::text:
            lif::forEachTextLine(image, entry.bodyStart(), entry.bodyStart() + entry.bodyLength(),
                                 [&](ByteView line) {
                                     take(line);
                                     take(lif::textLineEnd);
                                 });
            return;
        case lif::ExtractionMode::raw:
            take(bodyBytesIn(image, output.body));
            return;
        case lif::ExtractionMode::lifFile:
            take(output.slot.bytes);
            take(bodyBytesIn(image, output.body));
            return;
    }
}

std::optional<LoneFileVolume> loneFileVolume(ByteView file) {
    const std::optional<lif::LoneLifFile> lone = lif::recogniseLoneLifFile(file);
    if (!lone) {
        return std::nullopt;
    }
    constexpr std::uint32_t bodyBlock = 1;
    LoneFileVolume volume{ByteBuffer(lif::blocksToBytes(bodyBlock), 0),
                          ByteBuffer(lone->entryBytes.begin(), lone->entryBytes.end()),
                          {}};
    volume.image.insert(volume.image.end(), lone->body.begin(), lone->body.end());
    volume.image.resize(volume.image.size() + lone->paddedBytes, 0);  // read padded with zeros
    volume.slot.bytes = volume.entryBytes;
    volume.slot.entry = lone->entry;
    volume.slot.entry.startRecord = bodyBlock;
    return volume;
}

HeldForm outputForm(ByteView image, const PlannedOutput& output) {
    ByteBuffer first;
    outputPieces(image, output, [&](ByteView piece) {
        const std::size_t wanted = heldFormPrefixSize - std::min(first.size(), heldFormPrefixSize);
        const ByteView taken = piece.first(std::min(wanted, piece.size()));
        first.insert(first.end(), taken.begin(), taken.end());
    });
    return heldFormOf(first);
}

ByteBuffer outputBytes(ByteView image, const PlannedOutput& output) {
    ByteBuffer bytes;
    outputPieces(image, output,
                 [&](ByteView piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

}  // namespace lifcard::diskpeel
