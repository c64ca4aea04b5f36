// A lone LIF file: one directory entry followed by the body of its file, as a file of its own.
//
// Lone LIF files come in two lengths: the entry and all FileLength blocks of the body (what the
// volume extractor and the card reader write), or the entry and the body cut at the end that
// its type and ImplementationBytes announce (what some other tools write). A file of either
// length is a LIF file; one that ends before its announced body is a damaged one, never a body
// to be completed with zeros.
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

// The announced length in bytes of the body of an entry: its body nibbles rounded up to whole
// bytes, or FileLength blocks for the text type 0x0001, whose ImplementationBytes hold no
// length.
std::uint64_t announcedBodyBytes(const DirectoryEntry& entry);

// The LIF file `file` is, when it is one of the two lengths: its entry holds a file (a type
// other than 0 and 0xFFFF) and it is 32 + FileLength x 256 bytes long, or 32 bytes and the
// announced body when that is shorter than FileLength blocks.
std::optional<LoneLifFile> recogniseLoneLifFile(ByteView file);

// True when `file` begins with an entry that holds a file but ends before the shorter of its
// announced body and its FileLength blocks: a LIF file cut short.
bool isCutShortLifFile(ByteView file);

}  // namespace lifcard::lif
