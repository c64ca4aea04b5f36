// An ImageDisk and TeleDisk writer for the tests, written from the formats' public
// descriptions on its own (not from the suite's reader), so that a fault in the reader cannot
// hide behind the same fault here: a volume image cut into tracks, sectors stored in any order,
// any of them missing, marked bad, given a wrong check byte, a deleted-data mark, an address
// naming another cylinder or head, or kept without its address mark; tracks numbered any way,
// recorded FM, with stray sectors or a track header's wrong check byte; then written as an .IMD
// file or as a .TD0 file in any of its sector encodings, with or without advanced compression.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::testing {

enum class SectorState {
    sound,
    missing,    // stored without data
    markedBad,  // stored with the imaging tool's data-error mark
    badCrc,     // TeleDisk: stored with a check byte that its data does not give
    skipped,    // TeleDisk: skipped as unallocated, stored without data
};

struct ArchivedSector {
    std::uint8_t number = 0;  // as the address mark numbers it
    ByteBuffer data;          // 256 bytes for a LIF disk
    SectorState state = SectorState::sound;
    bool deletedData = false;    // read with a deleted-data mark
    bool noAddressMark = false;  // TeleDisk: data kept without its address mark (ImageDisk
                                 // cannot hold such a sector and leaves it out)
    // The cylinder and head its address mark names, where not its track's: ImageDisk then
    // writes the track's cylinder or head map.
    std::optional<std::uint8_t> addressCylinder;
    std::optional<std::uint8_t> addressHead;
    std::uint8_t sizeCode = 1;  // 128 << sizeCode bytes; `data` holds as many
};

struct ArchivedTrack {
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::vector<ArchivedSector> sectors;  // in the order they are stored
    bool headMap = false;                 // ImageDisk: a head map written even where none is needed
    bool frequencyModulation = false;     // recorded FM: ImageDisk mode 2, TeleDisk head bit 7 set
    bool badHeaderCheck = false;          // TeleDisk: a track header check byte that does not fit
};

// A sector of 256 bytes numbered `number`, all else its own.
ArchivedSector sectorNumbered(std::uint8_t number, ByteBuffer data,
                              SectorState state = SectorState::sound);

// The track at `cylinder`, `head` holding `sectors`, all else as usual.
ArchivedTrack trackOf(std::uint8_t cylinder, std::uint8_t head,
                      std::vector<ArchivedSector> sectors);

// The tracks of `image`, read cylinder by cylinder, head by head, with `sectorsPerTrack`
// 256-byte sectors numbered from `firstSector`. Each track stores its sector n (counting from
// 0) at position n x `interleave` modulo the track, so an interleave other than 1 (coprime to
// the track length) stores them out of order. The image is padded with zeros to whole tracks.
std::vector<ArchivedTrack> tracksOf(ByteView image, std::uint8_t heads,
                                    std::uint8_t sectorsPerTrack, std::uint8_t firstSector,
                                    std::uint8_t interleave = 1);

// An ImageDisk file of `tracks`, its header line followed by `comment`. A sector whose bytes
// are all alike is stored compressed (record type 2, or 6 when marked bad).
ByteBuffer imageDiskFile(const std::vector<ArchivedTrack>& tracks, const std::string& comment);

enum class TeleDiskEncoding {
    raw,        // every sector as it stands
    pattern,    // every sector as repeated 2-byte patterns
    runLength,  // every sector as runs of repeated blocks and literal stretches
};

struct TeleDiskOptions {
    TeleDiskEncoding encoding = TeleDiskEncoding::raw;
    bool advanced = false;         // all after the header LZSS-Huffman compressed ("td")
    std::string comment;           // lines separated by LF, stored NUL-terminated; none when empty
    bool badCommentCheck = false;  // a comment CRC that does not fit
};

ByteBuffer teleDiskFile(const std::vector<ArchivedTrack>& tracks, const TeleDiskOptions& options);

// The CRC-16 TeleDisk's check fields use: polynomial 0xA097, preset 0, table-driven here.
std::uint16_t teleDiskCheck(ByteView bytes);

// `bytes` compressed as TeleDisk's advanced compression: LZSS over a 4096-byte window preset to
// blanks, adaptive Huffman coding of characters and match lengths, fixed-coded positions.
ByteBuffer lzhufCompress(ByteView bytes);

// A piece of a long stream: `literal` bytes, then `zeros` zero bytes.
struct LzhufPiece {
    ByteBuffer literal;
    std::uint64_t zeros = 0;
};

// The stream the pieces make, compressed as lzhufCompress does but each run of zeros as matches
// one byte back: for streams too long to hold whole (what a hostile image decompresses to).
ByteBuffer lzhufCompressPieces(const std::vector<LzhufPiece>& pieces);

}  // namespace lifcard::testing
