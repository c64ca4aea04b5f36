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

std::string notLifVolume(const VolumeHeader& volume) {
    return "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) + ", expected " +
           hexadecimal(lifVolumeId, 4) + ")";
}

}  // namespace lifcard::lif::report
