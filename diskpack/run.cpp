// diskpack's run on bytes: the steps between reading the files and writing the volume.
#include "diskpack/run.hpp"

#include <algorithm>
#include <utility>

#include "common/format.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/report.hpp"

namespace lifcard::diskpack {

namespace {

constexpr std::string_view program = "diskpack";

}  // namespace

std::optional<InPlaceEdit> inPlaceEdit(ByteView before, ByteView after) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(before);
    const std::optional<lif::VolumeHeader> next = lif::parseVolumeHeader(after);
    if (!header || !next || after.size() < before.size() ||
        header->directoryEnd() > before.size() ||
        next->directoryOffset() != header->directoryOffset() ||
        next->directoryEnd() != header->directoryEnd()) {
        return std::nullopt;
    }
    const std::uint64_t blocks = (after.size() + lif::blockSize - 1) / lif::blockSize;
    // The blocks the bodies of `before` claim, as any reader of its directory takes them.
    std::vector<bool> claimed(static_cast<std::size_t>(blocks), false);
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(before, *header)) {
        const std::uint64_t end = std::min<std::uint64_t>(
            std::uint64_t{slot.entry.startRecord} + slot.entry.fileLength, blocks);
        for (std::uint64_t block = slot.entry.startRecord; block < end; ++block) {
            claimed[static_cast<std::size_t>(block)] = true;
        }
    }
    InPlaceEdit edit;
    edit.read = header->directoryEnd();
    bool directoryChanged = false;
    for (std::uint64_t block = 0; block < blocks; ++block) {
        const std::uint64_t start = block * lif::blockSize;
        const std::uint64_t end = std::min<std::uint64_t>(start + lif::blockSize, after.size());
        // A block reaching past the end of `before` is written: the file grows to hold it.
        const bool same =
            end <= before.size() && std::equal(after.begin() + static_cast<std::ptrdiff_t>(start),
                                               after.begin() + static_cast<std::ptrdiff_t>(end),
                                               before.begin() + static_cast<std::ptrdiff_t>(start));
        if (same) {
            continue;
        }
        if (start < header->directoryEnd()) {
            if (directoryChanged) {
                return std::nullopt;
            }
            directoryChanged = true;
            edit.directory = {start, end};
        } else if (claimed[static_cast<std::size_t>(block)]) {
            return std::nullopt;
        } else if (!edit.bodies.empty() && edit.bodies.back().end == start) {
            edit.bodies.back().end = end;
        } else {
            edit.bodies.push_back({start, end});
        }
    }
    if (!directoryChanged) {
        return std::nullopt;
    }
    return edit;
}

std::string volumeTooLarge() {
    return "larger than the largest volume taken (" + decimal(lif::largestVolumeBlocks) +
           " blocks)";
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           Settings settings) {
    if (content.size() > largestVolumeBytes) {
        return Refusal{volumeTooLarge()};
    }
    // The VolumeID decides, however short the file: a short volume is refused as one.
    if (readBigEndian(content, lif::header::volumeId, lif::header::volumeIdWidth) !=
        lif::lifVolumeId) {
        return Refusal{
            report::notLifVolume(lif::parseVolumeHeader(content).value_or(lif::VolumeHeader{}))};
    }
    Result<lif::VolumeLayout, Refusal> opened = lif::VolumeLayout::open(std::move(content));
    if (!opened.ok()) {
        return opened.error();
    }
    PackRun run(std::move(opened.value()), std::move(settings));
    if (run.settings_.newVolumeAsked) {
        run.errors_.push_back(aboutLine(
            program, volumeName, "exists; --medium, --blocks and --entries make a new volume"));
    }
    return run;
}

PackRun PackRun::onNewVolume(Settings settings, lif::CreationDateBytes date) {
    lif::VolumeLayout volume =
        lif::VolumeLayout::create(lif::newVolumeHeader(settings.medium, settings.directoryBlocks,
                                                       settings.edits.label.value_or(""), date),
                                  settings.medium.blocks());
    return {std::move(volume), std::move(settings)};
}

std::uint64_t PackRun::largestInput() const {
    return lif::blocksToBytes(static_cast<std::uint32_t>(volume_.totalBlocks())) + lif::entry::size;
}

std::vector<std::string> PackRun::add(const std::string& name, ByteView bytes,
                                      std::function<lif::CreationDateBytes()> date) {
    if (bytes.size() > largestInput()) {
        errors_.push_back(aboutLine(program, name, inputTooLarge));
        return {};
    }
    const InputContext context{name, settings_.rawType, settings_.name, std::move(date)};
    Result<AddedFile, Refusal> added = prepareInput(bytes, context);
    if (!added.ok()) {
        errors_.push_back(aboutLine(program, name, added.error().message));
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

PackRun::Finished PackRun::finish() {
    const Packing packing = pack(volume_, settings_.edits, std::move(inputs_));
    inputs_.clear();
    Finished finished{std::move(errors_), {}};
    errors_.clear();
    for (const Problem& problem : packing.problems) {
        finished.errors.push_back(report::problemLine(problem));
    }
    if (finished.errors.empty()) {
        finished.report = report::finishedLines(volume_, packing.changes);
    }
    return finished;
}

}  // namespace lifcard::diskpack
