#include "diskpeel/run.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/format.hpp"
#include "diskpeel/report.hpp"
#include "lif/file_form.hpp"
#include "lif/lex_catalogue.hpp"

namespace lifcard::diskpeel {

OpenedVolume openVolume(ByteBuffer content, std::string_view name, bool checking) {
    OpenedVolume opened;
    lif::RecognisedFile seen = lif::recogniseFile(content, name);
    if (seen.form == lif::FileForm::archivedVolume) {
        opened.archive = seen.archive;
        Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
        if (!unpacked.ok()) {
            opened.refusal = report::unreadableArchive(*opened.archive, unpacked.error());
            return opened;
        }
        opened.damage = lif::report::namedDamage(unpacked.value());
        content = std::move(unpacked.value().image);
        seen = {};
        seen.form = lif::FileForm::volume;  // the volume it holds, as it stands
    }
    opened.fileBytes = content.size();
    if (seen.form == lif::FileForm::lifFile) {
        opened.lone = loneFileVolume(content);
        if (seen.paddedBytes > 0) {
            opened.notes.push_back(report::paddedBodyNote(seen.paddedBytes));
        }
    }
    // The rules are checked over the file as it stands, before any padding.
    if (checking) {
        opened.findings = opened.lone ? lif::checkLoneLifFile(content) : lif::checkVolume(content);
        if (!opened.lone) {
            std::vector<lif::Finding> clashes = lif::lexClashNotes(content);
            opened.findings.insert(opened.findings.end(), std::make_move_iterator(clashes.begin()),
                                   std::make_move_iterator(clashes.end()));
        }
    }
    if (opened.lone) {
        opened.opening.emplace_back(report::loneLifFile);
        return opened;
    }
    opened.image = volumeImage(std::move(content));
    opened.volume = lif::parseVolumeHeader(opened.image).value_or(lif::VolumeHeader{});
    opened.opening = report::headerLines(opened.volume);
    if (opened.volume.volumeId != lif::lifVolumeId) {
        opened.refusal = report::notLifVolume(opened.volume, seen);
    }
    return opened;
}

std::optional<lif::VolumeUsage> volumeUsage(OpenedVolume&& opened) {
    if (opened.lone || opened.refusal) {
        return std::nullopt;
    }
    const std::uint64_t held = std::min<std::uint64_t>(
        opened.image.size(), std::max(opened.fileBytes, opened.volume.directoryEnd()));
    opened.image.resize(held);
    const Result<lif::VolumeLayout, Refusal> layout =
        lif::VolumeLayout::open(std::move(opened.image));
    if (!layout.ok()) {
        return std::nullopt;
    }
    return layout.value().usage();
}

SlotStep unpackStep(const ExtractionRun& run, const lif::DirectorySlot& slot) {
    SlotStep step{report::entryLine(slot.entry), run.plan(slot), std::nullopt};
    if (!step.output.ok()) {
        step.errorLine = report::notWrittenLine(step.output.error());
    } else if (step.output.value().name != step.output.value().plainName) {
        step.errorLine = report::renamedLine(step.output.value());
    }
    return step;
}

}  // namespace lifcard::diskpeel
