// Volume extraction: output names, collisions, spent bodies and the three extraction modes.
#include "diskpeel/extraction.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/format.hpp"
#include "lif/lif_file.hpp"
#include "lif/text_body.hpp"

namespace lifcard::diskpeel {

namespace {

// Both ends are clamped to the image, so the range never leaves it and never runs backwards: with
// an image of 1000 bytes, a body at 900 of 300 bytes gives {900, 1000}, and one at 1200 gives the
// empty {1000, 1000}.
BodyRange bodyRangeOf(std::uint64_t imageSize, const lif::DirectoryEntry& entry) {
    const std::uint64_t start = std::min<std::uint64_t>(entry.bodyStart(), imageSize);
    const std::uint64_t end =
        std::clamp<std::uint64_t>(entry.bodyStart() + entry.bodyLength(), start, imageSize);
    return {start, end};
}

// Hands the image's bytes from `start` to `end` to `take`, a piece at a time, until `take`
// returns false; false when a piece cannot be read.
bool bodyPieces(const lif::ImageBytes& image, std::uint64_t start, std::uint64_t end,
                const std::function<bool(ByteView)>& take) {
    // A piece may be a view into this scratch buffer, which the next read reuses, so a piece is
    // good only until `take` returns.
    ByteBuffer scratch;
    for (std::uint64_t at = start; at < end;) {
        const std::optional<ByteView> piece =
            image.bytes(at, std::min(end - at, outputPieceBytes), scratch);
        if (!piece) {
            return false;
        }
        // An empty piece would never advance `at`, so it ends the loop, and counts as success like
        // a refusal from `take`.
        if (piece->empty() || !take(*piece)) {
            return true;
        }
        at += piece->size();
    }
    return true;
}

// outputPieces, stopping once `most` bytes were handed over (a text output's lines are read no
// further); `recordCut`, when given, is set when a text's last record runs past its body.
bool firstOutputPieces(const lif::ImageBytes& image, const PlannedOutput& output,
                       std::uint64_t most, const std::function<bool(ByteView)>& take,
                       bool* recordCut = nullptr) {
    // Whole pieces are given, so `handed` may pass `most`; once it does, or once `take` declines,
    // later pieces are dropped.
    std::uint64_t handed = 0;
    bool wanted = true;  // `take` wants more
    const auto give = [&](ByteView piece) {
        if (wanted) {
            wanted = take(piece);
            handed += piece.size();
        }
    };
    const auto goesOn = [&] { return wanted && handed < most; };
    const lif::DirectoryEntry& entry = output.slot.entry;
    switch (output.rule.mode) {
        case lif::ExtractionMode::text: {
            // The records are read within the body's blocks, a record running past them cut
            // at their end.
            if (output.body.empty()) {
                // An empty body yields nothing, and `recordCut` is left as the caller set it.
                return true;
            }
            // The reader is told the announced body length, while the pieces come from the body
            // range cut at the image end.
            lif::TextRecordReader reader(entry.bodyLength());
            const auto lineEnd = [&] { give(lif::textLineEnd); };
            const bool read = bodyPieces(
                image, output.body.start, output.body.end,
                [&](ByteView piece) { return reader.feed(piece, give, lineEnd) && goesOn(); });
            // The last line end is given only after a complete read that is still wanted.
            if (read && goesOn()) {
                reader.finish(lineEnd);
            }
            // This is set even when a piece could not be read, from what the reader saw up to
            // then.
            if (recordCut != nullptr) {
                *recordCut = reader.recordCut();
            }
            return read;
        }
        // Raw hands over the body alone; a LIF file first gives its 32 stored entry bytes and then
        // falls through to the same body.
        case lif::ExtractionMode::raw:
            break;
        case lif::ExtractionMode::lifFile:
            give(output.slot.bytes);
            break;
    }
    // When the entry bytes alone met the limit or were declined, the body is not read.
    if (!goesOn()) {
        return true;
    }
    return bodyPieces(image, output.body.start, output.body.end, [&](ByteView piece) {
        give(piece);
        return goesOn();
    });
}

}  // namespace

// A short file is padded with zeros to the minimum, and a longer one is kept as it is: a 1024-byte
// file becomes 630784 bytes, the last 629760 of them zero.
ByteBuffer volumeImage(ByteBuffer fileContent) {
    if (fileContent.size() < minimumImageSize) {
        fileContent.resize(minimumImageSize, 0);
    }
    return fileContent;
}

Result<PlannedOutput, OutputRefusal> ExtractionRun::plan(const lif::DirectorySlot& slot) const {
    // In lifFiles form every type is kept as a LIF file under its lifFileExtension, still carrying
    // the type's own rule name.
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
                         bodyRangeOf(imageSize_, slot.entry)};
    // This uses the announced body end, not the clamped range. With fileBytes 4096, a non-empty
    // body at 2048 of 4096 bytes ends at 6144 and is refused.
    const std::uint64_t bodyEnd = slot.entry.bodyStart() + slot.entry.bodyLength();
    if (fileBytes_ && slot.entry.fileLength > 0 && bodyEnd > *fileBytes_) {
        return OutputRefusal{output.plainName, "the volume file ends at byte " +
                                                   decimal(static_cast<std::int64_t>(*fileBytes_)) +
                                                   ", before the end of its body (byte " +
                                                   decimal(static_cast<std::int64_t>(bodyEnd)) +
                                                   ")"};
    }
    // Overlap is checked before any name is searched, so this refusal carries the plain name.
    if (overlapsWritten(output.body)) {
        return OutputRefusal{output.plainName, "its body overlaps an earlier entry's"};
    }
    output.name = output.plainName;
    output.namesTried = 1;
    // The search resumes after the last N written for this plain name. With none recorded it tries
    // 2 first; with 5 recorded it tries 6. namesTried counts the plain name and each suffixed name
    // tried.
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
    // The target check sees the final name, and its reason becomes the refusal.
    if (target_) {
        if (std::optional<std::string> kept = target_(output)) {
            return OutputRefusal{output.name, std::move(*kept)};
        }
    }
    return output;
}

void ExtractionRun::written(const PlannedOutput& output) {
    writtenNames_.insert(nameKey(output.name));
    // Only suffixed names record an N, keyed by the plain name so the next search skips every N up
    // to it.
    if (output.number != 0) {
        lastNumbers_[nameKey(output.plainName)] = output.number;
    }
    if (!output.body.empty()) {
        // A body starting at or after the end of the last in-order range keeps the vector sorted
        // by start, which the binary search in overlapsWritten relies on.
        if (spentInOrder_.empty() || spentInOrder_.back().end <= output.body.start) {
            spentInOrder_.push_back(output.body);
        } else {
            spentOutOfOrder_.emplace(output.body.start, output.body.end);
        }
    }
}

std::string ExtractionRun::nameKey(std::string_view name) const {
    if (nameKey_) {
        return nameKey_(name);
    }
    // Without a supplied key, names compare by their own bytes, or upper-cased under Windows
    // rules.
    return holdsWindowsRules(rules_) ? upperCase(name) : std::string(name);
}

bool ExtractionRun::overlapsWritten(const BodyRange& body) const {
    if (body.empty()) {
        return false;
    }
    // Of ranges that are disjoint, only the last one starting before this body's end can reach
    // into it. Bodies mostly come in block order, and then that is the last range of all.
    if (!spentInOrder_.empty()) {
        auto after = spentInOrder_.end();
        // Example: with spent ranges {0,100}, {200,300} and {400,500}, a body {250,260} sees the
        // last start 400 at or past its end. lower_bound then finds {400,500}, and its predecessor
        // {200,300} ends at 300, past 250, so it overlaps.
        if (spentInOrder_.back().start >= body.end) {
            after = std::lower_bound(
                spentInOrder_.begin(), spentInOrder_.end(), body.end,
                [](const BodyRange& range, std::uint64_t end) { return range.start < end; });
        }
        if (after != spentInOrder_.begin() && std::prev(after)->end > body.start) {
            return true;
        }
    }
    // The entry just before the first one starting at or after body.end is the only out-of-order
    // range that can reach into the body.
    auto after = spentOutOfOrder_.lower_bound(body.end);
    return after != spentOutOfOrder_.begin() && std::prev(after)->second > body.start;
}

bool outputPieces(const lif::ImageBytes& image, const PlannedOutput& output,
                  const std::function<bool(ByteView)>& take) {
    // With no byte limit the whole output is handed over.
    return firstOutputPieces(image, output, std::numeric_limits<std::uint64_t>::max(), take);
}

bool textRecordCut(const lif::ImageBytes& image, const PlannedOutput& output) {
    bool cut = false;
    // Only a text is read, and only to learn whether its last record was cut; the pieces are
    // discarded.
    if (output.rule.mode == lif::ExtractionMode::text) {
        static_cast<void>(firstOutputPieces(
            image, output, std::numeric_limits<std::uint64_t>::max(), [](ByteView) { return true; },
            &cut));
    }
    return cut;
}

std::optional<LoneFileVolume> loneFileVolume(ByteView file) {
    const std::optional<lif::LoneLifFile> lone = lif::recogniseLoneLifFile(file);
    if (!lone) {
        return std::nullopt;
    }
    // Block 0 is left zeroed so the body begins at block 1. The entry's startRecord is changed in
    // the slot alone, while entryBytes keep the file's own value.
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

std::optional<HeldForm> outputForm(const lif::ImageBytes& image, const PlannedOutput& output) {
    ByteBuffer first;
    // A piece may run past the prefix, so only what still fits is kept, and the limit passed down
    // stops the read.
    const bool read = firstOutputPieces(image, output, recognisedPrefixBytes, [&](ByteView piece) {
        const std::size_t wanted =
            recognisedPrefixBytes - std::min(first.size(), recognisedPrefixBytes);
        const ByteView taken = piece.first(std::min(wanted, piece.size()));
        first.insert(first.end(), taken.begin(), taken.end());
        return true;
    });
    // An unreadable piece gives no form, even when some bytes were gathered.
    if (!read) {
        return std::nullopt;
    }
    return heldFormOf(first);
}

ByteBuffer extractedFileBytes(ByteView image, const PlannedOutput& output) {
    ByteBuffer bytes;
    // This overload returns nothing, so a failed read just leaves the buffer shorter.
    outputPieces(image, output,
                 [&](ByteView piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

}  // namespace lifcard::diskpeel
