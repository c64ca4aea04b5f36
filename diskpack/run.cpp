// diskpack's run on bytes: the steps between reading the files and writing the volume.
#include "diskpack/run.hpp"

#include <utility>

#include "common/format.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/report.hpp"
#include "lif/archived_image.hpp"
#include "lif/header_report.hpp"

namespace lifcard::diskpack {

namespace {

constexpr std::string_view program = "diskpack";

}  // namespace

std::string volumeTooLarge() {
    return "larger than the largest volume taken (" + decimal(lif::largestVolumeBlocks) +
           " blocks)";
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           Settings settings) {
    if (content.size() > largestVolumeBytes) {
        return Refusal{volumeTooLarge()};
    }
    if (const std::optional<lif::ArchiveKind> archive = lif::archiveKindOf(content)) {
        return Refusal{report::archiveNotEdited(*archive, volumeName)};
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

Result<PackRun, Refusal> PackRun::fromVolume(std::string_view sourceName, ByteBuffer content,
                                             Settings settings) {
    if (const std::optional<lif::ArchiveKind> archive = lif::archiveKindOf(content)) {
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
    return onVolume(sourceName, std::move(content), std::move(settings));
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
