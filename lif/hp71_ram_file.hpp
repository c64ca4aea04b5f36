// An HP-71 file as it stands in the HP-71's memory, written as hexadecimal digits, one a nibble
// in address order (lif/hex_nibbles.hpp): the form the public HP-71 assembler-linker writes its
// output in, after an 8-byte magic (the C long 0x1B080100 as its 64-bit host stores it), and the
// form emulators dump a memory file in, without the magic.
//
// The file begins with its 37-nibble header: the name (8 characters, 16 nibbles), the type
// (4 nibbles, least significant first), the flags (2 nibbles: 1 SECURE, 2 PRIVATE), the time
// (HHMM) and the date (YYMMDD) in BCD, least significant digit first, and the length (5
// nibbles, least significant first), which counts the nibbles from the length field on: the
// body after the header holds that many less 5.
//
// It is read as the LIF file the HP-71 copies it to on a disk: the same name, padded with
// blanks; the LIF type, which is the memory type with the flags added for the types that have
// secure and private forms (BASIC E214 to E217, BIN E204 to E207, LEX E208 to E20B, FORTH E218
// to E21B), the memory type plus one for a secure KEY (E20D) and DATA (E0F1) file, and E0D1
// for a secure TEXT file (0001); the same date and time (no seconds); and the body after the
// header, its length in nibbles in ImplementationBytes (for SDATA, E0D0, its count of 16-nibble
// records, big-endian; for TEXT, nothing, as for every TEXT body the suite makes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

namespace ramFile {
inline constexpr std::size_t headerNibbles = 37;
inline constexpr std::size_t lengthField = 32;  // where the length counts from
inline constexpr std::size_t lengthWidth = 5;
inline constexpr std::size_t magicBytes = 8;
static_assert(lengthField + lengthWidth == headerNibbles);
}  // namespace ramFile

// True when `first` (a file's first bytes, the whole file when it is that short; `fileSize` its
// size) begins as an HP-71 file as hexadecimal nibbles without the magic: hexadecimal digits
// and blanks alone, whose first 37 digits are a header of an HP-71 name (hp71NameRule, padded
// with blanks), an HP-71 file type (0001, E0xx or E2xx) and a length the file's digits can hold
// (exactly, when `first` is the whole file).
bool beginsAsHp71HexFile(ByteView first, std::uint64_t fileSize);

// The LIF file that the HP-71 file `file` (with or without the magic) spells: its entry (no
// StartRecord; FileLength the blocks of the body) and body, in whole blocks as on a disk; a
// refusal in words when it is none.
struct SpelledLifFile {
    DirectoryEntry entry;
    ByteBuffer body;
    std::uint64_t bodyNibbles = 0;
};
Result<SpelledLifFile, Refusal> spelledLifFile(ByteView file);

// The LIF type of an HP-71 memory file of `memoryType` with the header flags `flags`.
std::uint16_t lifTypeOfMemoryFile(std::uint16_t memoryType, std::uint8_t flags);

}  // namespace lifcard::lif
