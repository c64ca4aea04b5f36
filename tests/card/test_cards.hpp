// Cards for the cardpeel tests: made by magstrip's core from LIF files built with the tests'
// assembler, and changed nibble by nibble where a test needs a faulty field.
#pragma once

#include <cstdint>
#include <string_view>

#include "card/card_writer.hpp"
#include "common/bytes.hpp"
#include "magstrip/lif_input.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::testing {

// Writes `value` into the `count` stream nibbles from `position` on, least significant first.
inline void setNibbles(ByteBuffer& card, std::size_t position, std::size_t count,
                       std::uint32_t value) {
    for (std::size_t k = position; k < position + count; ++k, value >>= 4U) {
        std::uint8_t& byte = card.at(k / 2);
        const unsigned shift = k % 2 == 0 ? 0U : 4U;
        byte = static_cast<std::uint8_t>((byte & ~(0xFU << shift)) | (value & 0xFU) << shift);
    }
}

// The card magstrip makes of a LIF file `name` of `fileType` whose ImplementationBytes announce
// a body of `bodyBytes` bytes (a multiple of 4), the body counting up from 3 in steps of 5.
inline ByteBuffer cardOfLifFile(std::string_view name, std::uint16_t fileType,
                                std::uint32_t bodyBytes, bool hp49 = false) {
    const std::uint32_t nibbles = 2 * bodyBytes;
    const auto entry = makeEntry(name, fileType,
                                 {static_cast<std::uint8_t>(nibbles & 0xFFU),
                                  static_cast<std::uint8_t>(nibbles >> 8U & 0xFFU),
                                  static_cast<std::uint8_t>(nibbles >> 16U), 0});
    ByteBuffer body(bodyBytes);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i * 5 + 3);
    }
    return card::writeCardImage(magstrip::readLifFile(lifFile(entry, body)).source, hp49);
}

}  // namespace lifcard::testing
