// The lines of the volume header report.
#include "lif/header_report.hpp"

#include "common/format.hpp"

namespace lifcard::lif::report {

namespace {

constexpr std::size_t width = 19;

std::string number(std::string_view field, std::uint32_t value) {
    return reportLabel(field, width) + hexadecimal(value, 4);
}

}  // namespace

std::vector<std::string> headerLines(const VolumeHeader& volume) {
    return {number("VolumeID", volume.volumeId),
            reportLabel("VolumeLabel", width) + volume.volumeLabel,
            number("DirectoryStart", volume.directoryStart),
            number("System3000ID", volume.system3000Id),
            number("DirectoryBlocks", volume.directoryBlocks),
            number("VersionNumber", volume.versionNumber),
            number("TracksPerSurface", volume.tracksPerSurface),
            number("NumberOfSurfaces", volume.numberOfSurfaces),
            number("BlocksPerTrack", volume.blocksPerTrack)};
}

std::string entryLine(const DirectoryEntry& entry) {
    return entry.fileName + " (" + hexadecimal(entry.fileType, 4) + ")";
}

std::string notLifVolume(const VolumeHeader& volume, const RecognisedFile& seen) {
    std::string message = "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) +
                          ", expected " + hexadecimal(lifVolumeId, 4) + ")";
    if (const std::string form = formAndTaker(seen); !form.empty()) {
        message += ": " + form;
    }
    return message;
}

std::string formAndTaker(const RecognisedFile& seen) {
    const auto number = [](std::uint64_t value) {
        return decimal(static_cast<std::int64_t>(value));
    };
    const std::string what = formWords(seen);
    switch (seen.form) {
        case FileForm::volume:
            return what + ", which diskpeel unpacks and diskpack edits";
        case FileForm::card:
            return what + ", which cardpeel brings back to the file it carries";
        case FileForm::lifFile:
            return what + ", which diskpeel, magstrip and diskpack take";
        case FileForm::cutShortLifFile:
            return what + ": its entry announces " + number(seen.announcedBytes) +
                   " body bytes, it holds " + number(seen.heldBodyBytes);
        case FileForm::text:
            return what + ", which magstrip (as .TXT, or with --text) and diskpack take";
        case FileForm::romBody:
            return what + ", which magstrip and diskpack take";
        case FileForm::foreign:
            return what + ", not an HP-71 file";
        case FileForm::unknown:
            break;
    }
    return {};
}

}  // namespace lifcard::lif::report
