// HP-71 memory written as text, one hexadecimal digit per nibble in address order: the form ROM
// collections keep their images in (the dump a ROM-dumping BASIC program prints, 64 digits a
// line) and the form the public assembler-linker and the emulators write an HP-71 RAM file in.
//
// The HP-71 keeps two nibbles in a byte, the first (lower-addressed) one in the low half: the
// digits "1A2B" are the bytes A1 B2. An odd last nibble leaves the high half of its byte zero.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.hpp"

namespace lifcard::lif {

// True for the characters a hex dump holds between its digits: blank, TAB, CR and LF.
bool isHexDumpBlank(std::uint8_t byte);

// The value of the hexadecimal digit `byte` (either case), or nothing.
std::optional<std::uint8_t> hexDigitValue(std::uint8_t byte);

struct SpelledNibbles {
    ByteBuffer bytes;           // two nibbles a byte, the first in the low half
    std::uint64_t nibbles = 0;  // the digits read
};

// The nibbles the text `text` spells, its blanks passed over; nothing when it holds a byte that
// is neither a digit nor a blank.
std::optional<SpelledNibbles> spelledNibbles(ByteView text);

}  // namespace lifcard::lif
