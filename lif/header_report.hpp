// The report of a volume that every program showing one prints alike: the nine lines of the
// volume header, the line of a directory entry, and why a volume is not taken. Records in,
// lines out; the programs print them.
#pragma once

#include <string>
#include <vector>

#include "lif/file_form.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif::report {

// The nine lines of the volume header report.
std::vector<std::string> headerLines(const VolumeHeader& volume);

// The entry line: the 10 name characters as they stand, then the type in 4 hex digits.
std::string entryLine(const DirectoryEntry& entry);

// Why a volume is not taken: "not a LIF volume (VolumeID XXXX, expected 8000)", and what the
// file is instead when that is known (`seen`), with the program that takes it.
std::string notLifVolume(const VolumeHeader& volume, const RecognisedFile& seen = {});

// What a file is and which program of the suite takes it, in the words every console message
// uses ("a card image, which cardpeel brings back to the file it carries"); empty for a file
// of no known form.
std::string formAndTaker(const RecognisedFile& seen);

}  // namespace lifcard::lif::report
