// The number and line formats every report of the suite uses: upper-case hexadecimal with a
// minimum of digits, plain decimal, report labels padded to a fixed width, and the one line
// that tells of a failed file operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lifcard {

// Upper-case hexadecimal with at least `minimumDigits` digits, more when the value needs them.
std::string hexadecimal(std::uint32_t value, int minimumDigits);

// Decimal without padding, "-" only when negative.
std::string decimal(std::int64_t value);

// The size of an HP-71 file in every report: the body length its entry announces, in nibbles
// (at least 5 hexadecimal digits) and in bytes (half of it, rounded down), as
// "00504 nibbles (642 bytes)". A card's BodyBytes, rounded up to whole groups of 8 nibbles,
// is the card's own field, not the file's size.
std::string fileSizeText(std::uint32_t nibbles);

// A report label: the field name padded with blanks to `width` - 2 characters, then "= ".
std::string reportLabel(std::string_view fieldName, std::size_t width);

// A name as standard error shows it: bytes below 0x20 and the bytes 0x7F to 0x9F written as
// \xNN (upper-case hexadecimal), so that a hostile name cannot forge lines or send terminal
// escapes (0x9B is CSI on an 8-bit terminal).
std::string shownName(std::string_view name);

// "PROGRAM: cannot ACTION NAME: REASON", the line every program writes to standard error for
// a file operation the system refused; the name as shownName shows it.
std::string cannotLine(std::string_view program, const SystemError& error);

// The four opening lines of every run: empty, the title, the notice line, empty.
std::vector<std::string> bannerLines(std::string_view title);

// "PROGRAM: NAME: MESSAGE", the line a program writes to standard error about one file.
std::string aboutLine(std::string_view program, std::string_view name, std::string_view message);

// "PROGRAM: note: TEXT": advice that changes nothing of a run, on standard error.
std::string noteLine(std::string_view program, std::string_view text);

// The message of that line for an input under whose name no file exists (a directory does not
// count), which the report tells as "Nonexistent!".
inline constexpr std::string_view noSuchFile = "no such file";

}  // namespace lifcard
