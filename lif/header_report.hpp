// The report of a volume that every program showing one prints alike: the nine lines of the
// volume header, the line of a directory entry, and why a volume is not taken. Records in,
// lines out; the programs print them.
#pragma once

#include <string>
#include <vector>

#include "lif/formats.hpp"

namespace lifcard::lif::report {

// The nine lines of the volume header report.
std::vector<std::string> headerLines(const VolumeHeader& volume);

// The entry line: the 10 name characters as they stand, then the type in 4 hex digits.
std::string entryLine(const DirectoryEntry& entry);

// Why a volume is not taken: "not a LIF volume (VolumeID XXXX, expected 8000)".
std::string notLifVolume(const VolumeHeader& volume);

}  // namespace lifcard::lif::report
