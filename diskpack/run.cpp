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

std::optional<std::uint64_t> headBytesForEdit(ByteView first, std::string_view name,
                                              std::uint64_t size, const Settings& settings) {
    if (settings.edits.compact || size > largestVolumeBytes ||
        lif::recogniseFile(first, name, size).form != lif::FileForm::volume) {
        return std::nullopt;
    }
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(first);
    if (!header) {
        return std::nullopt;
    }
    return std::min<std::uint64_t>(size, header->directoryEnd());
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

// Adds the bytes from `start` up to `end` to `runs` (in order, disjoint), joined to the last run
// when they meet it.
void addRun(std::vector<ByteRange>& runs, std::uint64_t start, std::uint64_t end) {
    if (start >= end) {
        return;
    }
    if (!runs.empty() && runs.back().end >= start) {
        runs.back().end = std::max(runs.back().end, end);
    } else {
        runs.push_back({start, end});
    }
}

// The 32 bytes of the slot at `offset` of `image`, or of an unused slot past its end (what the
// directory holds past the part of it read, when the rest is unused).
ByteView slotAt(ByteView image, std::uint64_t offset) {
    return offset + lif::entry::size <= image.size()
               ? image.subspan(static_cast<std::size_t>(offset), lif::entry::size)
               : ByteView(lif::unusedSlotBytes);
}

// The plan of an edit in place of the volume of `beforeSize` bytes whose header and directory
// `head` holds, into a new image of `afterSize` bytes whose header and directory `afterHead`
// holds; `changed` are the runs of whole blocks that differ (in order, disjoint, a last block
// cut short by the end of the new image). With `unusedRest`, either may end inside the
// directory: every slot past it is unused. The work follows the part of the directory in use
// and the changes, not the volume.
std::optional<InPlaceEdit> planInPlace(ByteView head, std::uint64_t beforeSize, ByteView afterHead,
                                       std::uint64_t afterSize,
                                       const std::vector<ByteRange>& changed, bool unusedRest) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(head);
    const std::optional<lif::VolumeHeader> next = lif::parseVolumeHeader(afterHead);
    if (!header || !next || afterSize < beforeSize || head.size() > beforeSize ||
        header->directoryEnd() > beforeSize ||
        (!unusedRest &&
         (header->directoryEnd() > head.size() || header->directoryEnd() > afterHead.size())) ||
        next->directoryOffset() != header->directoryOffset() ||
        next->directoryEnd() != header->directoryEnd()) {
        return std::nullopt;
    }
    // The bytes the bodies of `before` claim, as any reader of its directory takes them (the
    // entries behind the end marker too), joined into runs.
    std::vector<ByteRange> claimed;
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(head, *header)) {
        if (slot.entry.fileLength > 0) {
            claimed.push_back(
                {slot.entry.bodyStart(), slot.entry.bodyStart() + slot.entry.bodyLength()});
        }
    }
    std::sort(claimed.begin(), claimed.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::vector<ByteRange> claims;
    for (const ByteRange& body : claimed) {
        addRun(claims, body.start, body.end);
    }
    const auto isClaimed = [&](std::uint64_t start, std::uint64_t end) {
        // The first run ending after `start`: claimed when it begins before `end`.
        const auto run = std::upper_bound(
            claims.begin(), claims.end(), start,
            [](std::uint64_t at, const ByteRange& range) { return at < range.end; });
        return run != claims.end() && run->start < end;
    };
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
    const std::uint64_t headEnd = std::min<std::uint64_t>(header->directoryEnd(), head.size());
    for (std::uint64_t offset = directoryStart; !endMarker && offset < headEnd;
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
            const ByteView was = slotAt(head, slot);
            const ByteView now = slotAt(afterHead, slot);
            if (!std::equal(was.begin(), was.end(), now.begin(), now.end()) &&
                (slot <= *endMarker || holdingFiles[slotIndex(slot)])) {
                return false;
            }
        }
        return true;
    };
    InPlaceEdit edit;
    edit.read = headEnd;
    bool committing = false;
    for (const ByteRange& run : changed) {
        // The blocks of the header and directory, one at a time: hidden fill goes with the
        // bodies, any other block is the one that commits the edit.
        std::uint64_t start = run.start;
        for (; start < std::min(run.end, header->directoryEnd()); start += lif::blockSize) {
            const std::uint64_t end = std::min(start + lif::blockSize, run.end);
            if (hidden(start, end)) {
                addRun(edit.bodies, start, end);
            } else if (committing) {
                return std::nullopt;
            } else {
                committing = true;
                edit.commit = {start, end};
            }
        }
        // Past them, blocks no body of `before` claims.
        if (start < run.end) {
            if (isClaimed(start, run.end)) {
                return std::nullopt;
            }
            addRun(edit.bodies, start, run.end);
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

// Whether two blocks hold the same bytes.
bool sameBytes(ByteView was, ByteView now) {
    return std::equal(was.begin(), was.end(), now.begin(), now.end());
}

}  // namespace

std::optional<std::vector<ByteRange>> changedBlocks(ByteView head, std::uint64_t beforeSize,
                                                    const ReadVolume& read, ByteView after) {
    // The volume beyond `head` read a piece at a time; a block reaching past the end of the
    // volume differs: the file grows to hold it.
    constexpr std::uint64_t pieceBytes = std::uint64_t{1} << 20U;
    ByteBuffer piece;
    std::uint64_t pieceStart = 0;
    std::vector<ByteRange> changed;
    for (std::uint64_t start = 0; start < after.size(); start += lif::blockSize) {
        const std::uint64_t end = std::min<std::uint64_t>(start + lif::blockSize, after.size());
        const ByteView now =
            after.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        bool differs = true;
        if (end <= head.size()) {
            differs = !sameBytes(head.subspan(static_cast<std::size_t>(start),
                                              static_cast<std::size_t>(end - start)),
                                 now);
        } else if (end <= beforeSize) {
            if (start < pieceStart || end > pieceStart + piece.size()) {
                pieceStart = start;
                piece.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(pieceBytes, beforeSize - start)));
                if (read(start, piece) != piece.size() || end > pieceStart + piece.size()) {
                    return std::nullopt;
                }
            }
            differs =
                !sameBytes(ByteView(piece).subspan(static_cast<std::size_t>(start - pieceStart),
                                                   static_cast<std::size_t>(end - start)),
                           now);
        }
        if (differs) {
            addRun(changed, start, end);
        }
    }
    return changed;
}

std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const ReadVolume& read, ByteView after) {
    const std::optional<std::vector<ByteRange>> changed =
        changedBlocks(head, beforeSize, read, after);
    if (!changed) {
        return std::nullopt;  // the volume could not be read: replaced whole
    }
    const std::optional<lif::VolumeHeader> next = lif::parseVolumeHeader(after);
    const ByteView afterHead = after.first(static_cast<std::size_t>(
        std::min<std::uint64_t>(next ? next->directoryEnd() : 0, after.size())));
    return planInPlace(head, beforeSize, afterHead, after.size(), *changed, false);
}

std::vector<ByteRange> changedBlocks(ByteView head, std::uint64_t beforeSize,
                                     const lif::VolumeLayout& after) {
    const ByteView afterHead = headOf(after);
    const std::uint64_t afterSize = after.imageBytes();
    // Blocks of the directory that `head` does not hold, when its rest is unused, are compared
    // with unused slots: every byte 0xFF. The volume grows from the block it ends in.
    const bool unusedRest = after.openedWithUnusedRest();
    std::vector<ByteRange> changes;
    for (std::uint64_t start = 0;
         start + lif::blockSize <=
         (unusedRest ? afterHead.size() : std::min(head.size(), afterHead.size()));
         start += lif::blockSize) {
        const ByteView now = afterHead.subspan(static_cast<std::size_t>(start), lif::blockSize);
        const bool same =
            start + lif::blockSize <= head.size()
                ? sameBytes(head.subspan(static_cast<std::size_t>(start), lif::blockSize), now)
                : lif::unusedSlotsOnly(now);
        if (!same) {
            changes.push_back({start, start + lif::blockSize});
        }
    }
    for (const lif::PlacedBody& body : after.placedBodies()) {
        changes.push_back({body.offset, std::min(body.offset + body.bytes.size(), afterSize)});
    }
    if (afterSize > beforeSize) {
        changes.push_back({beforeSize / lif::blockSize * lif::blockSize, afterSize});
    }
    std::sort(changes.begin(), changes.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::vector<ByteRange> changed;
    for (const ByteRange& change : changes) {
        addRun(changed, change.start, change.end);
    }
    return changed;
}

std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const lif::VolumeLayout& after) {
    if (after.holdsBodies()) {
        return std::nullopt;  // a layout holding the whole image is planned by its bytes
    }
    return planInPlace(head, beforeSize, headOf(after), after.imageBytes(),
                       changedBlocks(head, beforeSize, after), after.openedWithUnusedRest());
}

std::optional<ByteBuffer> editedBytes(ByteRange range, const ReadVolume& read,
                                      std::uint64_t beforeSize, const lif::VolumeLayout& after) {
    if (range.end < range.start) {
        return std::nullopt;
    }
    ByteBuffer bytes(static_cast<std::size_t>(range.end - range.start), 0);
    // The volume's own bytes are read only where nothing of `after` lies over them: a body
    // placed over free blocks needs none of theirs.
    std::vector<ByteRange> covered{{0, after.image().size()}};
    for (const lif::PlacedBody& body : after.placedBodies()) {
        covered.push_back({body.offset, body.offset + body.bytes.size()});
    }
    std::sort(covered.begin(), covered.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::uint64_t next = range.start;  // the first byte not yet read or covered
    const auto readUpTo = [&](std::uint64_t end) {
        end = std::min({end, range.end, beforeSize});
        if (next < end) {
            const std::span<std::uint8_t> held = std::span(bytes).subspan(
                static_cast<std::size_t>(next - range.start), static_cast<std::size_t>(end - next));
            if (read(next, held) != held.size()) {
                return false;
            }
        }
        return true;
    };
    for (const ByteRange& cover : covered) {
        if (!readUpTo(cover.start)) {
            return std::nullopt;
        }
        next = std::max(next, cover.end);
    }
    if (!readUpTo(range.end)) {
        return std::nullopt;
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

namespace {

// The first block of `content`, padded with zeros: the header fields a short file holds, read as
// diskpeel reads them (a text's first two characters as its VolumeID).
ByteBuffer paddedFirstBlock(ByteView content) {
    ByteBuffer first(content.begin(),
                     content.begin() + static_cast<std::ptrdiff_t>(
                                           std::min<std::size_t>(content.size(), lif::blockSize)));
    first.resize(lif::blockSize, 0);
    return first;
}

}  // namespace

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           Settings settings) {
    const std::uint64_t volumeBytes = content.size();
    return onVolume(volumeName, std::move(content), volumeBytes, std::move(settings));
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           std::uint64_t volumeBytes, Settings settings,
                                           bool unusedRest, ReadVolume read) {
    if (volumeBytes > largestVolumeBytes) {
        return Refusal{volumeTooLarge()};
    }
    // The VolumeID decides, however short the file: a short volume is refused as one, and any
    // other file is named for what it is; an archived volume is read, never edited in place.
    const lif::RecognisedFile seen = lif::recogniseFile(content, volumeName, volumeBytes);
    if (seen.form == lif::FileForm::archivedVolume) {
        return report::archiveNotEdited(*seen.archive);
    }
    if (seen.form != lif::FileForm::volume) {
        return Refusal{report::notLifVolume(
            lif::parseVolumeHeader(paddedFirstBlock(content)).value_or(lif::VolumeHeader{}), seen)};
    }
    Result<lif::VolumeLayout, Refusal> opened =
        unusedRest ? lif::VolumeLayout::openUnusedRest(std::move(content), volumeBytes)
                   : lif::VolumeLayout::open(std::move(content), volumeBytes);
    if (!opened.ok()) {
        return opened.error();
    }
    PackRun run(std::move(opened.value()), std::move(settings), false);
    run.read_ = std::move(read);
    if (run.settings_.newVolumeAsked) {
        run.refuse(Problem{std::string(volumeName),
                           "exists; --medium, --blocks and --entries make a new volume"});
    }
    return run;
}

Result<PackRun, Refusal> PackRun::fromVolume(std::string_view sourceName, ByteBuffer content,
                                             Settings settings) {
    std::vector<std::string> notes;
    if (lif::recogniseFile(content, sourceName).form == lif::FileForm::archivedVolume) {
        Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
        if (!unpacked.ok()) {
            return unpacked.error();
        }
        std::string harm;
        for (const lif::report::NamedDamage& sector : lif::report::namedDamage(unpacked.value())) {
            if (sector.harmful) {
                harm += (harm.empty() ? "" : "; ") + sector.text;
            } else {
                notes.push_back(report::sourceNote(sourceName, sector.text));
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
        run.value().sourceNotes_ = std::move(notes);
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
    const Packing packing = pack(volume_, settings_.edits, std::move(inputs_), read_);
    inputs_.clear();
    for (const Problem& problem : packing.problems) {
        refuse(problem);
    }
    // FILEs that the volume holds already, and nothing else: the volume stays as it stands, its
    // deleted files behind the end marker too.
    const bool changes =
        created_ || settings_.edits.askAnything() ||
        std::any_of(packing.changes.begin(), packing.changes.end(),
                    [](const Change& change) { return change.kind != Change::Kind::unchanged; });
    const bool write = asked && changes;
    Finished finished{std::move(errors_), {}, write, std::move(problems_)};
    errors_.clear();
    problems_.clear();
    if (finished.errors.empty()) {
        finished.report =
            report::finishedLines(volume_, packing.changes, write ? volume_.clearedSlots() : 0);
    }
    return finished;
}

}  // namespace lifcard::diskpack
