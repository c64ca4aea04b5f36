// Reading nibbles written as hexadecimal digits.
#include "lif/hex_nibbles.hpp"

#include "common/text_lines.hpp"

namespace lifcard::lif {

// Passes over only the four characters a dump places between digits; a byte that fails this and
// hexDigitValue makes spelledNibbles refuse the whole text.
bool isHexDumpBlank(std::uint8_t byte) {
    return byte == ' ' || byte == tab || byte == lineFeed || byte == carriageReturn;
}

std::optional<std::uint8_t> hexDigitValue(std::uint8_t byte) {
    constexpr std::uint8_t tenth = 10;
    if (byte >= '0' && byte <= '9') {
        return static_cast<std::uint8_t>(byte - '0');
    }
    if (byte >= 'A' && byte <= 'F') {
        return static_cast<std::uint8_t>(byte - 'A' + tenth);
    }
    if (byte >= 'a' && byte <= 'f') {
        return static_cast<std::uint8_t>(byte - 'a' + tenth);
    }
    return std::nullopt;
}

std::optional<SpelledNibbles> spelledNibbles(ByteView text) {
    SpelledNibbles spelled;
    // Two digits fill a byte, so half the text's length is the most bytes it can spell; the blanks
    // make it fewer.
    spelled.bytes.reserve(text.size() / 2);
    for (const std::uint8_t byte : text) {
        const std::optional<std::uint8_t> digit = hexDigitValue(byte);
        if (!digit) {
            if (!isHexDumpBlank(byte)) {
                return std::nullopt;
            }
            continue;
        }
        // An even count so far starts a new byte with the digit in its low half; an odd count
        // fills the high half of the last byte. "1A2B" gives 01, A1, then 02, B2.
        if (spelled.nibbles % 2 == 0) {
            spelled.bytes.push_back(*digit);
        } else {
            spelled.bytes.back() = static_cast<std::uint8_t>(spelled.bytes.back() | (*digit << 4U));
        }
        ++spelled.nibbles;
    }
    return spelled;
}

}  // namespace lifcard::lif
