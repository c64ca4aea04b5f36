// Disk images as PC floppy tools archived them: ImageDisk (.IMD) and TeleDisk (.TD0) files,
// turned back into the plain LIF volume image they hold.
//
// Both formats store a disk track by track, each track a list of sectors with the cylinder,
// head and number their address marks carried, in the order the tool met them (the
// interleave). A sector's place in the volume comes from its track and its number, never from
// where it is stored, and each track is placed by its own numbering, as the drive saw it:
//
// - The sectors per track are what most tracks hold (the distinct numbers each holds); each
//   track's run of that many numbers starts where it holds the most of its own sectors (the
//   first number most tracks start at where two starts hold as many, else the lowest), so that
//   a stray sector numbered past the run, or a whole left-over track numbered otherwise, moves
//   no other sector.
// - The volume is as large as the LIF header in the first sector declares (its tracks, surfaces
//   and blocks per track, where the blocks per track are those the tracks hold and the product
//   fits a disk), else as far as the tracks that hold a run reach.
// - block = (cylinder x heads + head) x sectors per track + (number - the track's first).
// - A sector that does not fit is set aside, counted for its track and never placed over
//   another block: numbered outside its track's run, its address naming another cylinder or
//   head than its track record, or past the end of the volume.
// - A TeleDisk sector kept without its address mark is placed by its position in its track
//   record where the track's other sectors make that position unambiguous (their numbers step
//   evenly from one place to the next), with a note; otherwise it is set aside.
//
// A LIF disk has 256-byte sectors, one block each; sectors of other sizes are skipped and
// counted.
//
// - ImageDisk: an ASCII header line and comment closed by 0x1A, then per track a mode, the
//   cylinder, the head (bit 7: a cylinder map follows, bit 6: a head map), the sector count, the
//   size code, the sector numbers, the maps, and per sector a record type: 0 no data, 1 the
//   data, 2 one byte filling the sector, 3 and 4 the same with a deleted-data mark, 5 to 8
//   those four read with a data error. ImageDisk carries no checksums.
// - TeleDisk: a 12-byte header ("TD", or "td" when all that follows is compressed by LZSS with
//   adaptive Huffman coding), an optional comment block, then per track a header (sector count,
//   cylinder, head, check byte) and per sector a 6-byte header (cylinder, head, number, size
//   code, flags, check byte) and a data block stored raw, as repeated 2-byte patterns or
//   run-length coded. The header, the comment, each track header and each sector's data carry
//   a CRC-16 (polynomial 0xA097, preset 0).
//
// Damage is data: every sector of the volume that is missing, was marked bad by the imaging
// tool or fails its CRC is listed with the block it holds (zeros stand in for a missing one),
// so that a caller can name the files it belongs to. Anything that does not hold together (a
// length or count past the end, a sector encoding that overruns its sector, a decompression
// past what the largest disk of the image's kind could hold) refuses the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "common/signatures.hpp"

namespace lifcard::lif {

enum class ArchiveKind { imageDisk, teleDisk };

// The archive `bytes` is by its signature in the one table (common/signatures.hpp), or nothing:
// "IMD " and a version number, or "TD" or "td" with a first volume of a set and a header whose
// CRC holds. Reads at most 12 bytes.
std::optional<ArchiveKind> archiveKindOf(ByteView bytes);

// "ImageDisk" or "TeleDisk".
std::string_view archiveKindName(ArchiveKind kind);

enum class SectorDamage {
    missing,    // the image holds no data for it (zeros stand in)
    markedBad,  // the imaging tool read it with a data error
    crcFailed,  // its data (or its track's header) fails the CRC the image carries
};

struct DamagedSector {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 0;  // as the address mark numbers it
    SectorDamage damage = SectorDamage::missing;
    std::uint64_t firstBlock = 0;  // the LIF blocks its data stands for
    std::uint64_t blockCount = 0;

    friend bool operator==(const DamagedSector&, const DamagedSector&) = default;
};

// The sectors of one track set aside, not part of the volume, counted by why.
struct SetAsideSectors {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t firstSector = 0;  // the track's run of numbers, as placed
    std::uint32_t lastSector = 0;
    std::uint64_t outsideRun = 0;    // numbered outside the run
    std::uint64_t otherAddress = 0;  // an address naming another cylinder or head
    std::uint64_t pastVolume = 0;    // in the run, past the end of the volume
    std::uint64_t unplacedNoId = 0;  // kept without an address mark, at no clear position

    [[nodiscard]] std::uint64_t total() const {
        return outsideRun + otherAddress + pastVolume + unplacedNoId;
    }
    friend bool operator==(const SetAsideSectors&, const SetAsideSectors&) = default;
};

// A sector kept without its address mark, placed by its position in its track record.
struct PlacedByPosition {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 0;  // the number its position gives it
    std::uint64_t block = 0;

    friend bool operator==(const PlacedByPosition&, const PlacedByPosition&) = default;
};

// A sector the archive holds sound more than once, the copies' data not alike: the first sound
// copy is the one placed.
struct DifferingCopies {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 0;
    std::uint64_t block = 0;
    std::uint32_t copies = 0;  // sound copies read, the kept one counted

    friend bool operator==(const DifferingCopies&, const DifferingCopies&) = default;
};

struct UnpackedArchive {
    ArchiveKind kind = ArchiveKind::imageDisk;
    ByteBuffer image;     // the plain volume image, every track in place
    std::string comment;  // the archive's comment as it stands (TeleDisk's NUL line ends as LF)
    std::uint32_t cylinders = 0;  // those the volume reaches into
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t firstSector = 0;          // where most tracks' runs start
    std::uint64_t blocks = 0;               // the volume's size: the image holds as many
    bool declared = false;                  // the size is the medium the volume's header declares
    std::uint64_t skippedSectors = 0;       // sectors not of 256 bytes
    std::vector<DamagedSector> damage;      // in block order
    std::vector<SetAsideSectors> setAside;  // by track, in block order
    std::vector<PlacedByPosition> placedByPosition;  // in block order
    std::vector<DifferingCopies> differingCopies;    // in block order
};

// The volume image the archive `bytes` holds, or why it cannot be read.
Result<UnpackedArchive, Refusal> unpackArchive(ByteView bytes);

// What a run of blocks of the volume `image` holds, so that damage to it can be named: the
// volume header (block 0), the directory, and the files (by trimmed FileName, in directory
// order) whose bodies cover part of it, every slot the directory walk meets counted.
struct BlockHolders {
    bool volumeHeader = false;
    bool directory = false;
    std::vector<std::string> files;

    [[nodiscard]] bool any() const { return volumeHeader || directory || !files.empty(); }
};

// The blocks a volume uses, read with one walk over its directory, asked run by run.
class VolumeUse {
  public:
    explicit VolumeUse(ByteView image);

    // What the `count` blocks from `first` hold.
    [[nodiscard]] BlockHolders holdersOf(std::uint64_t first, std::uint64_t count = 1) const;
    // Whether any of them holds anything: in time that grows with the log of the files.
    [[nodiscard]] bool holdsAny(std::uint64_t first, std::uint64_t count = 1) const;

  private:
    struct File {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::string name;
    };
    std::optional<std::pair<std::uint64_t, std::uint64_t>> directory_;  // first, count
    std::vector<File> files_;                                           // in directory order
    std::vector<std::pair<std::uint64_t, std::uint64_t>> used_;         // merged runs: first, end
};

BlockHolders holdersOf(ByteView image, std::uint64_t block);

}  // namespace lifcard::lif
