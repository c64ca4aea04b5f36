#include "diskpeel/run.hpp"

#include <iterator>
#include <utility>

#include "common/format.hpp"
#include "diskpeel/report.hpp"
#include "lif/lex_catalogue.hpp"

namespace lifcard::diskpeel {

OpenedVolume openVolume(ByteBuffer content, bool checking) {
    OpenedVolume opened;
    opened.archive = lif::archiveKindOf(content);
    if (opened.archive) {
        Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
        if (!unpacked.ok()) {
            opened.refusal = report::unreadableArchive(*opened.archive, unpacked.error());
            return opened;
        }
        opened.damage = lif::report::namedDamage(unpacked.value());
        content = std::move(unpacked.value().image);
    }
    if (!opened.archive && readBigEndian(content, lif::header::volumeId,
                                         lif::header::volumeIdWidth) != lif::lifVolumeId) {
        opened.lone = loneFileVolume(content);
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
        opened.refusal = report::notLifVolume(opened.volume);
    }
    return opened;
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
