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

// What an archived image's reading found, in the lines every program prints alike: each
// damaged sector named with what its blocks hold on the image, `harmful` when that is part of
// the volume (its header, the directory, a file); then, as notes, each sector kept without its
// address mark and placed by its position, each track's sectors set aside, and the sectors of
// other sizes. A run of damaged sectors of one kind that holds nothing is named once. At most
// mostDamageNamed texts name damage, so that a hostile image of countless damaged sectors over
// a directory of countless entries costs bounded time; the rest are counted in one last text,
// harmful when any of them holds part of the volume.
struct NamedDamage {
    std::string text;
    bool harmful = false;
};
inline constexpr std::size_t mostDamageNamed = 100;
std::vector<NamedDamage> namedDamage(const UnpackedArchive& archive);

// A run of damaged sectors of one kind that holds nothing: "track 40, head 0, sector 1 to track
// 76, head 1, sector 16 (blocks 1280 to 2463) are missing: they hold no file".
std::string damagedRunText(const DamagedSector& first, const DamagedSector& last);

// A sector kept without its address mark: "track 3, head 0, sector 5 (block 52) was kept
// without its address mark: placed by its position in the track".
std::string placedByPositionText(const PlacedByPosition& sector);

// A sector held sound more than once with data that differ: "track 0, head 1, sector 3 (block
// 18) has 2 sound copies whose data differ: the first is kept; it holds FIRST".
std::string differingCopiesText(const DifferingCopies& sector, const BlockHolders& holders);

// What a run of blocks holds, in words: "it holds the directory, FIRST" or "it holds no file".
std::string holdingText(const BlockHolders& holders);

// A track's sectors set aside: "track 77, head 0: 7 sectors set aside, not part of the volume
// (past the volume's 2464 blocks)", each reason counted.
std::string setAsideText(const SetAsideSectors& sectors, std::uint64_t volumeBlocks);

// Sectors an archived image holds that are no 256-byte LIF sectors: "N sectors of another size,
// not part of the volume".
std::string skippedSectorsText(std::uint64_t count);

}  // namespace lifcard::lif::report
