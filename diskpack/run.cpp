// diskpack's run on bytes: the steps between reading the files and writing the volume.
#include "diskpack/run.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "common/format.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/report.hpp"
#include "lif/archived_image.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"

namespace lifcard::diskpack {

std::optional<InPlaceEdit> inPlaceEdit(ByteView before, ByteView after) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(before);
    const auto headBytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(header ? header->directoryEnd() : 0, before.size()));
    return inPlaceEdit(before.first(headBytes), before.size(), readFrom(before), after);
}

ReadVolume readFrom(ByteView volume) {
    return [volume](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset > volume.size()) {
            return std::size_t{0};
        }
        const ByteView part = volume.subspan(static_cast<std::size_t>(offset));
        const std::size_t count = std::min(part.size(), into.size());
        std::copy_n(part.begin(), count, into.begin());
        return count;
    };
}

namespace {

// Whether the block of the new image from `start` up to `end` differs from the volume as read:
// nothing when the volume could not be read.
using BlockChanged = std::function<std::optional<bool>(std::uint64_t start, std::uint64_t end)>;

// The plan of an edit in place of the volume of `beforeSize` bytes whose header and directory
// `head` holds, into a new image of `afterSize` bytes whose header and directory `afterHead`
// holds, the blocks that differ told by `changed`.
std::optional<InPlaceEdit> planInPlace(ByteView head, std::uint64_t beforeSize, ByteView afterHead,
                                       std::uint64_t afterSize, const BlockChanged& changed) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(head);
    const std::optional<lif::VolumeHeader> next = lif::parseVolumeHeader(afterHead);
    if (!header || !next || afterSize < beforeSize || head.size() > beforeSize ||
        header->directoryEnd() > head.size() || header->directoryEnd() > afterHead.size() ||
        next->directoryOffset() != header->directoryOffset() ||
        next->directoryEnd() != header->directoryEnd()) {
        return std::nullopt;
    }
    const std::uint64_t blocks = lif::blocksFor(afterSize);
    // How many bodies of `before` claim each block, as any reader of its directory takes them
    // (the entries behind the end marker too): counted by where each run begins and ends.
    std::vector<std::int64_t> starts(static_cast<std::size_t>(blocks) + 1, 0);
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(head, *header)) {
        const std::uint64_t start = std::min<std::uint64_t>(slot.entry.startRecord, blocks);
        const std::uint64_t end = std::min<std::uint64_t>(
            std::uint64_t{slot.entry.startRecord} + slot.entry.fileLength, blocks);
        if (start < end) {
            ++starts[static_cast<std::size_t>(start)];
            --starts[static_cast<std::size_t>(end)];
        }
    }
    // The directory slots that hold a file in either image, as a walk finds them (behind the
    // end marker too), and where the end marker of `before` stands.
    const std::uint64_t directoryStart = header->directoryOffset();
    const auto slotIndex = [&](std::uint64_t offset) {
        return static_cast<std::size_t>((offset - directoryStart) / lif::entry::size);
    };
    std::vector<bool> holdingFiles(slotIndex(header->directoryEnd()), false);
    for (const ByteView image : {head, afterHead}) {
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, *header)) {
            holdingFiles[slotIndex(slot.offset)] = true;
        }
    }
    std::optional<std::uint64_t> endMarker;
    for (std::uint64_t offset = directoryStart; !endMarker && offset < header->directoryEnd();
         offset += lif::entry::size) {
        const std::optional<lif::DirectoryEntry> slot = lif::parseDirectoryEntry(head, offset);
        if (slot && slot->fileType == lif::type::unusedSlot) {
            endMarker = offset;
        }
    }
    // A directory block whose changed slots all lie behind the end marker and hold no file
    // before or after (disk-format fill made unused slots) changes nothing any reader finds.
    const auto hidden = [&](std::uint64_t start, std::uint64_t end) {
        if (start < directoryStart || end > header->directoryEnd() || !endMarker) {
            return false;
        }
        for (std::uint64_t slot = start; slot < end; slot += lif::entry::size) {
            const auto at = [&](ByteView image) {
                return image.subspan(static_cast<std::size_t>(slot), lif::entry::size);
            };
            const ByteView was = at(head);
            const ByteView now = at(afterHead);
            if (!std::equal(was.begin(), was.end(), now.begin(), now.end()) &&
                (slot <= *endMarker || holdingFiles[slotIndex(slot)])) {
                return false;
            }
        }
        return true;
    };
    InPlaceEdit edit;
    edit.read = header->directoryEnd();
    bool committing = false;
    std::int64_t claims = 0;
    for (std::uint64_t block = 0; block < blocks; ++block) {
        claims += starts[static_cast<std::size_t>(block)];
        const std::uint64_t start = block * lif::blockSize;
        const std::uint64_t end = std::min<std::uint64_t>(start + lif::blockSize, afterSize);
        const std::optional<bool> differs = changed(start, end);
        if (!differs) {
            return std::nullopt;  // the volume could not be read: replaced whole
        }
        if (!*differs) {
            continue;
        }
        const bool hiddenBlock = hidden(start, end);
        if (start < header->directoryEnd() && !hiddenBlock) {
            if (committing) {
                return std::nullopt;
            }
            committing = true;
            edit.commit = {start, end};
        } else if (claims > 0 && !hiddenBlock) {
            return std::nullopt;
        } else if (!edit.bodies.empty() && edit.bodies.back().end == start) {
            edit.bodies.back().end = end;
        } else {
            edit.bodies.push_back({start, end});
        }
    }
    if (!committing) {
        return std::nullopt;
    }
    return edit;
}

// The header and directory a layout holds.
ByteView headOf(const lif::VolumeLayout& volume) {
    return volume.image().first(static_cast<std::size_t>(
        std::min<std::uint64_t>(volume.header().directoryEnd(), volume.image().size())));
}

}  // namespace

std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const ReadVolume& read, ByteView after) {
    // The volume beyond its header and directory, read a piece at a time.
    constexpr std::uint64_t pieceBytes = std::uint64_t{1} << 20U;
    struct {
        std::uint64_t start = 0;
        ByteBuffer bytes;
    } piece;
    const BlockChanged changed = [&](std::uint64_t start,
                                     std::uint64_t end) -> std::optional<bool> {
        // A block reaching past the end of the volume is written: the file grows to hold it.
        ByteView was;
        if (end <= head.size()) {
            was = head.subspan(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(end - start));
        } else if (end <= beforeSize) {
            if (start < piece.start || end > piece.start + piece.bytes.size()) {
                piece.start = start;
                piece.bytes.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(pieceBytes, beforeSize - start)));
                if (read(start, piece.bytes) != piece.bytes.size() ||
                    end > piece.start + piece.bytes.size()) {
                    return std::nullopt;
                }
            }
            was = ByteView(piece.bytes)
                      .subspan(static_cast<std::size_t>(start - piece.start),
                               static_cast<std::size_t>(end - start));
        } else {
            return true;
        }
        const ByteView now =
            after.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        return !std::equal(was.begin(), was.end(), now.begin(), now.end());
    };
    const std::optional<lif::VolumeHeader> next = lif::parseVolumeHeader(after);
    const ByteView afterHead = after.first(static_cast<std::size_t>(
        std::min<std::uint64_t>(next ? next->directoryEnd() : 0, after.size())));
    return planInPlace(head, beforeSize, afterHead, after.size(), changed);
}

std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const lif::VolumeLayout& after) {
    if (after.holdsBodies()) {
        return std::nullopt;  // a layout holding the whole image is planned by its bytes
    }
    // The blocks a body placed by the edits covers.
    const std::uint64_t blocks = lif::blocksFor(after.imageBytes());
    std::vector<bool> placed(static_cast<std::size_t>(blocks), false);
    for (const lif::PlacedBody& body : after.placedBodies()) {
        const std::uint64_t first = body.offset / lif::blockSize;
        const std::uint64_t last =
            std::min(blocks, lif::blocksFor(body.offset + body.bytes.size()));
        for (std::uint64_t block = first; block < last; ++block) {
            placed[static_cast<std::size_t>(block)] = true;
        }
    }
    const ByteView afterHead = headOf(after);
    const BlockChanged changed = [&](std::uint64_t start,
                                     std::uint64_t end) -> std::optional<bool> {
        if (end <= head.size() && end <= afterHead.size()) {
            const ByteView was = head.subspan(static_cast<std::size_t>(start),
                                              static_cast<std::size_t>(end - start));
            const ByteView now = afterHead.subspan(static_cast<std::size_t>(start),
                                                   static_cast<std::size_t>(end - start));
            return !std::equal(was.begin(), was.end(), now.begin(), now.end());
        }
        // Past the header and directory only a placed body changes a block, and a block the
        // volume grows by.
        return end > beforeSize || placed[static_cast<std::size_t>(start / lif::blockSize)];
    };
    return planInPlace(head, beforeSize, afterHead, after.imageBytes(), changed);
}

std::optional<ByteBuffer> editedBytes(ByteRange range, const ReadVolume& read,
                                      std::uint64_t beforeSize, const lif::VolumeLayout& after) {
    if (range.end < range.start) {
        return std::nullopt;
    }
    ByteBuffer bytes(static_cast<std::size_t>(range.end - range.start), 0);
    if (range.start < beforeSize) {
        const std::span<std::uint8_t> held = std::span(bytes).first(
            static_cast<std::size_t>(std::min(range.end, beforeSize) - range.start));
        if (read(range.start, held) != held.size()) {
            return std::nullopt;
        }
    }
    // Bytes of `over` that lie at `offset` in the image, put over the range.
    const auto lay = [&](std::uint64_t offset, ByteView over) {
        const std::uint64_t from = std::max(offset, range.start);
        const std::uint64_t to = std::min(offset + over.size(), range.end);
        if (from < to) {
            std::copy_n(over.begin() + static_cast<std::ptrdiff_t>(from - offset), to - from,
                        bytes.begin() + static_cast<std::ptrdiff_t>(from - range.start));
        }
    };
    lay(0, after.image());
    for (const lif::PlacedBody& body : after.placedBodies()) {
        lay(body.offset, body.bytes);
    }
    return bytes;
}

std::string volumeTooLarge() {
    return "larger than the largest volume taken (" + decimal(lif::largestVolumeBlocks) +
           " blocks)";
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           Settings settings) {
    const std::uint64_t volumeBytes = content.size();
    return onVolume(volumeName, std::move(content), volumeBytes, std::move(settings));
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           std::uint64_t volumeBytes, Settings settings) {
    if (volumeBytes > largestVolumeBytes) {
        return Refusal{volumeTooLarge()};
    }
    // The VolumeID decides, however short the file: a short volume is refused as one, and any
    // other file is named for what it is; an archived volume is read, never edited in place.
    const lif::RecognisedFile seen = lif::recogniseFile(content, volumeName, volumeBytes);
    if (seen.form == lif::FileForm::archivedVolume) {
        return Refusal{report::archiveNotEdited(*seen.archive, volumeName)};
    }
    if (seen.form != lif::FileForm::volume) {
        return Refusal{report::notLifVolume(
            lif::parseVolumeHeader(content).value_or(lif::VolumeHeader{}), seen)};
    }
    Result<lif::VolumeLayout, Refusal> opened =
        lif::VolumeLayout::open(std::move(content), volumeBytes);
    if (!opened.ok()) {
        return opened.error();
    }
    PackRun run(std::move(opened.value()), std::move(settings), false);
    if (run.settings_.newVolumeAsked) {
        run.refuse(Problem{std::string(volumeName),
                           "exists; --medium, --blocks and --entries make a new volume"});
    }
    return run;
}

Result<PackRun, Refusal> PackRun::fromVolume(std::string_view sourceName, ByteBuffer content,
                                             Settings settings) {
    if (lif::recogniseFile(content, sourceName).form == lif::FileForm::archivedVolume) {
        Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
        if (!unpacked.ok()) {
            return unpacked.error();
        }
        std::string harm;
        for (const lif::report::NamedDamage& sector : lif::report::namedDamage(unpacked.value())) {
            if (sector.harmful) {
                harm += (harm.empty() ? "" : "; ") + sector.text;
            }
        }
        if (!harm.empty()) {
            return Refusal{report::damagedSource(harm)};
        }
        content = std::move(unpacked.value().image);
    }
    // The run makes a new volume of what it read, asked for or not.
    Result<PackRun, Refusal> run = onVolume(sourceName, std::move(content), std::move(settings));
    if (run.ok()) {
        run.value().created_ = true;
    }
    return run;
}

PackRun PackRun::onNewVolume(Settings settings, lif::CreationDateBytes date) {
    lif::VolumeLayout volume =
        lif::VolumeLayout::create(lif::newVolumeHeader(settings.medium, settings.directoryBlocks,
                                                       settings.edits.label.value_or(""), date),
                                  settings.medium.blocks());
    return {std::move(volume), std::move(settings), true};
}

std::uint64_t PackRun::largestInput() const {
    return lif::blocksToBytes(static_cast<std::uint32_t>(volume_.totalBlocks())) + lif::entry::size;
}

std::vector<std::string> PackRun::add(const std::string& name, ByteView bytes,
                                      std::function<lif::CreationDateBytes()> date) {
    if (bytes.size() > largestInput()) {
        refuseTooLarge(name, bytes, bytes.size());
        return {};
    }
    const InputContext context{name, settings_.rawType, settings_.name, std::move(date)};
    Result<AddedFile, Refusal> added = prepareInput(bytes, context);
    if (!added.ok()) {
        refuse(Problem{name, added.error().message, added.error().remedy});
        return {};
    }
    std::vector<std::string> notes;
    for (const std::string& note : added.value().notes) {
        notes.push_back(std::string(name).append(": ").append(note));
    }
    inputs_.push_back(NamedInput{name, std::move(added.value())});
    return notes;
}

void PackRun::refuse(std::string line) {
    errors_.push_back(std::move(line));
}

void PackRun::refuseTooLarge(const std::string& name, ByteView firstBytes,
                             std::optional<std::uint64_t> fileSize) {
    if (std::optional<Refusal> refused = formRefusal(lif::recogniseFile(firstBytes, name, fileSize),
                                                     settings_.rawType.has_value())) {
        refuse(Problem{name, refused->message, refused->remedy});
        return;
    }
    refuse(Problem{name, std::string(inputTooLarge)});
}

void PackRun::refuse(Problem problem) {
    errors_.push_back(report::problemLine(problem));
    problems_.push_back(std::move(problem));
}

PackRun::Finished PackRun::finish() {
    const bool asked =
        created_ || !inputs_.empty() || !errors_.empty() || settings_.edits.askAnything();
    const Packing packing = pack(volume_, settings_.edits, std::move(inputs_));
    inputs_.clear();
    for (const Problem& problem : packing.problems) {
        refuse(problem);
    }
    Finished finished{std::move(errors_), {}, asked, std::move(problems_)};
    errors_.clear();
    problems_.clear();
    if (finished.errors.empty()) {
        finished.report =
            report::finishedLines(volume_, packing.changes, asked ? volume_.clearedSlots() : 0);
    }
    return finished;
}

}  // namespace lifcard::diskpack
