// The report of a volume that every program showing one prints alike: the nine lines of the
// volume header, the line of a directory entry, and why a volume is not taken. Records in,
// lines out; the programs print them.
#pragma once

#include <string>
#include <vector>

#include "lif/archived_image.hpp"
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

// The note on a lone LIF file sent with a transfer's padding after its FileLength blocks: "the
// file ends with 96 bytes of a transfer's padding (Ctrl-Z or zeros) after its FileLength
// blocks: left out".
std::string transferPaddingNote(std::uint64_t padBytes);

// The note on a hex dump taken as the body it spells: "read as the 16384 nibbles (8192 bytes)
// it spells, a hexadecimal digit per nibble".
std::string spelledNibblesNote(std::uint64_t nibbles);

// The note on an HP-71 file as hexadecimal nibbles taken as the LIF file it spells: "an HP-71
// file as hexadecimal nibbles: read as the LIF file it spells, HELLO of type E214, 120 nibbles".
std::string spelledLifFileNote(const DirectoryEntry& entry, std::uint64_t bodyNibbles);

// A damaged sector of an archived disk image and what its block holds: "track 1, head 0,
// sector 3 (block 35) is missing: it holds NOTES, the directory", "... was marked bad by the
// imaging tool: ...", "... fails its CRC: ..."; "it holds no file" when nothing is there.
std::string damageText(const DamagedSector& sector, const BlockHolders& holders);

// The damage of an archived image, each sector named with what its blocks hold on the image:
// `harmful` when that is part of the volume (its header, the directory, a file). At most
// mostDamageNamed sectors are named one by one, so that a hostile image of countless damaged
// sectors over a directory of countless entries costs bounded time; the rest are counted in one
// last text, which counts as harm.
struct NamedDamage {
    std::string text;
    bool harmful = false;
};
inline constexpr std::size_t mostDamageNamed = 100;
std::vector<NamedDamage> namedDamage(const UnpackedArchive& archive);

// Sectors an archived image holds that are no 256-byte LIF sectors: "N sectors of other sizes
// or without an address mark, not part of the volume".
std::string skippedSectorsText(std::uint64_t count);

}  // namespace lifcard::lif::report
