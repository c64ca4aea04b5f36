// diskpack's run on bytes: the steps between reading the files and writing the volume.
#include "diskpack/run.hpp"

#include <utility>

#include "common/format.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/report.hpp"
#include "lif/archived_image.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"

namespace lifcard::diskpack {

std::string volumeTooLarge() {
    return "larger than the largest volume taken (" + decimal(lif::largestVolumeBlocks) +
           " blocks)";
}

Result<PackRun, Refusal> PackRun::onVolume(std::string_view volumeName, ByteBuffer content,
                                           Settings settings) {
    if (content.size() > largestVolumeBytes) {
        return Refusal{volumeTooLarge()};
    }
    // The VolumeID decides, however short the file: a short volume is refused as one, and any
    // other file is named for what it is; an archived volume is read, never edited in place.
    const lif::RecognisedFile seen = lif::recogniseFile(content, volumeName);
    if (seen.form == lif::FileForm::archivedVolume) {
        return Refusal{report::archiveNotEdited(*seen.archive, volumeName)};
    }
    if (seen.form != lif::FileForm::volume) {
        return Refusal{report::notLifVolume(
            lif::parseVolumeHeader(content).value_or(lif::VolumeHeader{}), seen)};
    }
    Result<lif::VolumeLayout, Refusal> opened = lif::VolumeLayout::open(std::move(content));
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
