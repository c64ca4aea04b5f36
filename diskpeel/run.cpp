#include "diskpeel/run.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/format.hpp"
#include "diskpeel/report.hpp"
#include "lif/lex_catalogue.hpp"

namespace lifcard::diskpeel {

namespace {

// The header of the volume image, its report, and the refusal of an image that is no volume.
void readHeader(OpenedVolume& opened) {
    opened.volume = lif::parseVolumeHeader(opened.image).value_or(lif::VolumeHeader{});
    opened.opening = report::headerLines(opened.volume);
    if (opened.volume.volumeId != lif::lifVolumeId) {
        opened.refusal = report::notLifVolume(opened.volume);
    }
}

}  // namespace

OpenedVolume openVolume(ByteBuffer content, bool checking) {
    OpenedVolume opened;
    if (readBigEndian(content, lif::header::volumeId, lif::header::volumeIdWidth) !=
        lif::lifVolumeId) {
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
        opened.imageSize = opened.lone->image.size();
        return opened;
    }
    opened.image = volumeImage(std::move(content));
    opened.imageSize = opened.image.size();
    readHeader(opened);
    return opened;
}

std::optional<std::uint64_t> listedBytes(ByteView start, std::uint64_t fileSize) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(start);
    if (!header || header->volumeId != lif::lifVolumeId) {
        return std::nullopt;
    }
    return std::min(header->directoryEnd(), fileSize);
}

OpenedVolume openVolumeBeginning(ByteBuffer beginning, std::uint64_t fileSize) {
    OpenedVolume opened;
    opened.imageSize = std::max<std::uint64_t>(fileSize, minimumImageSize);
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(beginning);
    // The zeros a short file is padded with, as far as the directory reaches into them.
    const std::uint64_t held = header ? std::min(header->directoryEnd(), opened.imageSize) : 0;
    if (beginning.size() < held) {
        beginning.resize(static_cast<std::size_t>(held), 0);
    }
    opened.image = std::move(beginning);
    readHeader(opened);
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
