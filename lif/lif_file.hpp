// A lone LIF file: one directory entry followed by the body of its file, as a file of its own.
//
// A LIF file is known first by its entry: only an entry that a LIF reader takes for a file's
// is one (isPlausibleEntry), so that a text, a picture or a volume is never taken for a LIF file
// nor called one cut short. Lone LIF files then come in two lengths: the entry and all FileLength
// blocks of the body (what the volume extractor and the card reader write), or the entry and the
// body cut at the end that its type and ImplementationBytes announce (what some other tools write).
// A file of either length is a LIF file, and so is one whose body lies between the two (the HP-41
// files some tools write announce a whole block and hold fewer bytes): its body is read padded
// with zeros to FileLength blocks, and the padding is told. One that ends before its announced
// body is a damaged one, never a body to be completed with zeros. A file sent over a serial line
// comes padded after its blocks to the transfer's block (XMODEM pads with Ctrl-Z to 128 bytes)
// or to the next 256: the padding, all Ctrl-Z or all zeros, is no part of the file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

struct LoneLifFile {
    DirectoryEntry entry;  // as it stands
    ByteView entryBytes;   // its 32 bytes
    ByteView body;         // every byte after the entry
    // The zeros that complete a body shorter than FileLength blocks that still holds its
    // announced body; zero for a file of one of the two lengths.
    std::uint64_t paddedBytes = 0;
    // The transfer's padding after the FileLength blocks, not read.
    std::uint64_t transferPadBytes = 0;
};

// How a body of `bodyBytes` bytes after a plausible `entry` stands to what the entry says.
enum class BodyFit {
    whole,      // exactly FileLength blocks
    announced,  // exactly the announced body, shorter than FileLength blocks
    padded,     // more than the announced body, less than FileLength blocks
    cutShort,   // less than the shorter of the announced body and FileLength blocks
    // more than FileLength blocks, by no more than a transfer pads: the file up to the next
    // multiple of 256 bytes
    transferPadded,
    tooLong,  // more than FileLength blocks by more: no lone LIF file
};
BodyFit bodyFit(const DirectoryEntry& entry, std::uint64_t bodyBytes);

// True when `padding` is what a transfer pads a file with: one or more Ctrl-Z (0x1A) bytes, or
// one or more zeros.
bool isTransferPadding(ByteView padding);

// True when the 32 bytes of `entry` are those of a directory entry that holds a file: a
// FileName of printable characters (blanks, ASCII 0x21 to 0x7E, or Roman-8 from 0xA0 up), a
// FileType other than 0 and 0xFFFF, and lengths that fit the largest volume: FileLength blocks
// and the body its type and ImplementationBytes announce. False for fewer than 32 bytes.
bool isPlausibleEntry(ByteView entry);

// The announced length in bytes of the body of an entry: its body nibbles rounded up to whole
// bytes, or FileLength blocks for the text type 0x0001, whose ImplementationBytes hold no
// length.
std::uint64_t announcedBodyBytes(const DirectoryEntry& entry);

// The LIF file `file` is, when its entry is plausible and its body fits it (bodyFit: whole,
// announced, padded, or transfer-padded with a transfer's padding, which the body leaves out).
std::optional<LoneLifFile> recogniseLoneLifFile(ByteView file);

// True when `file` begins with a plausible entry but ends before the shorter of its
// announced body and its FileLength blocks: a LIF file cut short.
bool isCutShortLifFile(ByteView file);

// The FileName a body that comes without an entry (a text, ROM or raw body) gets from the name
// of its file: the name without its directories and extension, ASCII-upper-cased.
std::string fileNameFromPath(std::string_view path);

// The largest body length in nibbles that ImplementationBytes hold: three bytes.
inline constexpr std::uint64_t largestNibbleCount = 0xFFFFFF;

// ImplementationBytes that hold a body length of `nibbles` (at most largestNibbleCount) in
// bytes 0 to 2, little-endian.
ImplementationBytes nibbleCountBytes(std::uint64_t nibbles);

// The entry the suite makes for a body that comes without one: named `fileName` (padded with
// blanks), of `fileType`, with `implementationBytes`, dated `date`, the only volume of its set.
// StartRecord and FileLength are set where the body is placed.
DirectoryEntry bareBodyEntry(std::string_view fileName, std::uint16_t fileType,
                             const ImplementationBytes& implementationBytes,
                             const std::array<std::uint8_t, entry::creationDateWidth>& date);

// The entry of a bare ROM body of `bodyBytes` bytes (at most half largestNibbleCount), named
// after `path` and undated: the type E21C and the body's length in nibbles, as the suite makes
// it for every ROM body it takes.
DirectoryEntry romBodyEntry(std::string_view path, std::uint64_t bodyBytes);

}  // namespace lifcard::lif
