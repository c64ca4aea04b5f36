// The lines of diskpeel's report.
#include "diskpeel/report.hpp"

#include "common/format.hpp"

namespace lifcard::diskpeel::report {

namespace {

constexpr std::size_t width = 19;

std::string number(std::string_view field, std::uint32_t value) {
    return reportLabel(field, width) + hexadecimal(value, 4);
}

}  // namespace

std::string progress(std::string_view volumeName) {
    return "Reading volume " + std::string(volumeName) + " ... ";
}

std::vector<std::string> headerLines(const lif::VolumeHeader& volume) {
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

std::string entryLine(const lif::DirectoryEntry& entry) {
    return entry.fileName + " (" + hexadecimal(entry.fileType, 4) + ")";
}

std::string notLifVolume(const lif::VolumeHeader& volume) {
    return "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) + ", expected " +
           hexadecimal(lif::lifVolumeId, 4) + ")";
}

std::string renamedLine(const PlannedOutput& output) {
    return "diskpeel: " + shownName(output.plainName) + " already written in this run; " +
           "this entry written as " + shownName(output.name);
}

}  // namespace lifcard::diskpeel::report
