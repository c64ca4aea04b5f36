// A lone LIF file: one directory entry followed by the body of its file, as a file of its own.
//
// A LIF file is known first by its entry: only an entry that a LIF reader takes for a file's
// is one (isPlausibleEntry), so that a text, a picture or a volume is never taken for a LIF file
// nor called one cut short. Lone LIF files then come in two lengths: the entry and all FileLength
// blocks of the body (what the volume extractor and the card reader write), or the entry and the
// body cut at the end that its type and ImplementationBytes announce (what some other tools write).
// A file of either length is a LIF file; one that ends before its announced body is a damaged one,
// never a body to be completed with zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

struct LoneLifFile {
    DirectoryEntry entry;  // as it stands
    ByteView entryBytes;   // its 32 bytes
    ByteView body;         // every byte after the entry
};

// True when the 32 bytes of `entry` are those of a directory entry that holds a file: a
// FileName of printable characters (blanks, ASCII 0x21 to 0x7E, or Roman-8 from 0xA0 up), a
// FileType other than 0 and 0xFFFF, and lengths that fit the largest volume: FileLength blocks
// and the body its type and ImplementationBytes announce. False for fewer than 32 bytes.
bool isPlausibleEntry(ByteView entry);

// The announced length in bytes of the body of an entry: its body nibbles rounded up to whole
// bytes, or FileLength blocks for the text type 0x0001, whose ImplementationBytes hold no
// length.
std::uint64_t announcedBodyBytes(const DirectoryEntry& entry);

// The LIF file `file` is, when it is one of the two lengths: its entry is plausible and it is 32 +
// FileLength x 256 bytes long, or 32 bytes and the announced body when that is shorter than
// FileLength blocks.
std::optional<LoneLifFile> recogniseLoneLifFile(ByteView file);

// True when `file` begins with a plausible entry but ends before the shorter of its
// announced body and its FileLength blocks: a LIF file cut short.
bool isCutShortLifFile(ByteView file);

}  // namespace lifcard::lif
