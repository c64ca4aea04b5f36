// The header swap: what the eight one-byte reads make of a file's first bytes, and the object
// header that replaces them.
//
// The swap reads the file's first 8 bytes one at a time through a single transfer cell. A read
// that delivers no byte leaves the cell as it was, so each missing position repeats the last
// byte read, or is 0x00 when nothing was read. Only the first 7 bytes of that header text
// decide: "HPHP48-" becomes "HPHP49-B", "HPHP49-" becomes "HPHP48-R", anything else is left
// alone. Everything here works on bytes in memory; the program does the file access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"

namespace lifcard::headswap {

// The 8-character header text built from `firstBytes`, the bytes the file delivered from
// offset 0 (only the first 8 are used).
std::string headerText(ByteView firstBytes);

// What the swap does to a file whose first bytes are `firstBytes`: the header it prints and
// writes over the file from offset 0, or empty text (an empty line, nothing written) when they
// hold neither prefix. With `hp49Target` (--to), the header of that model replaces either
// prefix instead of the other model's.
std::string_view newHeaderFor(ByteView firstBytes, std::optional<bool> hp49Target = {});

// True when the header of `firstBytes` already names the model `hp49Target` asks for (its first
// 7 bytes decide): setting it changes nothing.
bool alreadyFor(ByteView firstBytes, bool hp49Target);

// The whole content of a file after one run: the new header over bytes 0 to 7 when there is
// one, every later byte as it was.
ByteBuffer swappedContent(ByteView content, std::optional<bool> hp49Target = {});

}  // namespace lifcard::headswap
