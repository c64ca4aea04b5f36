// An ImageDisk and TeleDisk writer for the tests, written from the formats' public
// descriptions on its own (not from the suite's reader), so that a fault in the reader cannot
// hide behind the same fault here: a volume image cut into tracks, sectors stored in any order,
// any of them missing, marked bad or given a wrong check byte, then written as an .IMD file or
// as a .TD0 file in any of its sector encodings, with or without advanced compression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::testing {

enum class SectorState {
    sound,
    missing,    // stored without data
    markedBad,  // stored with the imaging tool's data-error mark
    badCrc,     // TeleDisk: stored with a check byte that its data does not give
};

struct ArchivedSector {
    std::uint8_t number = 0;  // as the address mark numbers it
    ByteBuffer data;          // 256 bytes for a LIF disk
    SectorState state = SectorState::sound;
};

struct ArchivedTrack {
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::vector<ArchivedSector> sectors;  // in the order they are stored
};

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
    bool advanced = false;  // all after the header LZSS-Huffman compressed ("td")
    std::string comment;    // lines separated by LF, stored NUL-terminated; none when empty
};

ByteBuffer teleDiskFile(const std::vector<ArchivedTrack>& tracks, const TeleDiskOptions& options);

// The CRC-16 TeleDisk's check fields use: polynomial 0xA097, preset 0, table-driven here.
std::uint16_t teleDiskCheck(ByteView bytes);

// `bytes` compressed as TeleDisk's advanced compression: LZSS over a 4096-byte window preset to
// blanks, adaptive Huffman coding of characters and match lengths, fixed-coded positions.
ByteBuffer lzhufCompress(ByteView bytes);

}  // namespace lifcard::testing
