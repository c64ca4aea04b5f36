// The report of a volume that every program showing one prints alike: the nine lines of the
// volume header, the line of a directory entry, and why a volume is not taken. Records in,
// lines out; the programs print them.
#pragma once

#include <string>
#include <vector>

#include "lif/archived_image.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif::report {

// The nine lines of the volume header report.
std::vector<std::string> headerLines(const VolumeHeader& volume);

// The entry line: the 10 name characters as they stand, then the type in 4 hex digits.
std::string entryLine(const DirectoryEntry& entry);

// Why a volume is not taken: "not a LIF volume (VolumeID XXXX, expected 8000)".
std::string notLifVolume(const VolumeHeader& volume);

// A damaged sector of an archived disk image and what its block holds: "track 1, head 0,
// sector 3 (block 35) is missing: it holds NOTES, the directory", "... was marked bad by the
// imaging tool: ...", "... fails its CRC: ..."; "it holds no file" when nothing is there.
std::string damageText(const DamagedSector& sector, const BlockHolders& holders);

// Sectors an archived image holds that are no 256-byte LIF sectors: "N sectors of other sizes
// or without an address mark, not part of the volume".
std::string skippedSectorsText(std::uint64_t count);

}  // namespace lifcard::lif::report
