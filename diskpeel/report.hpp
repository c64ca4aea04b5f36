// diskpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diskpeel/extraction.hpp"
#include "lif/formats.hpp"

namespace lifcard::diskpeel::report {

inline constexpr std::string_view title = "ZARVO LIF Volume-to-File Converter";
inline constexpr std::string_view usage = "Usage: DISKPEEL <VOLUME.LIF>";
inline constexpr std::string_view nonexistent = "Nonexistent!";
inline constexpr std::string_view unreadable = "Unreadable!";
inline constexpr std::string_view converting = "Converting files ...";

// "Reading volume NAME ... ", written without a line end before the volume is looked at.
std::string progress(std::string_view volumeName);

// The nine lines of the volume header report.
std::vector<std::string> headerLines(const lif::VolumeHeader& volume);

// The entry line: the 10 name characters as they stand, then the type in 4 hex digits.
std::string entryLine(const lif::DirectoryEntry& entry);

// Why a volume is not taken: "not a LIF volume (VolumeID XXXX, expected 8000)".
std::string notLifVolume(const lif::VolumeHeader& volume);

// The standard-error line for an output written under another name than its own:
// "diskpeel: NAME already written in this run; this entry written as NEWNAME".
std::string renamedLine(const PlannedOutput& output);

}  // namespace lifcard::diskpeel::report
