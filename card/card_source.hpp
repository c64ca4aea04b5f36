// The card source: the one HP-71 file that an input path hands to the card image writer.
//
// It stores what the file is (its name, type, ImplementationBytes), how long its body is in
// nibbles (FileSize) and the body bytes read. Everything else is derived from these, so it can
// never disagree with them: the body always fills whole groups of 8 nibbles (4 bytes), so
// RoundedSize is FileSize rounded up to a multiple of 8 and BodyBytes is half of it; the bytes
// of the body that the file did not hold, up to BodyBytes, are zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "card/card_format.hpp"
#include "common/bytes.hpp"

namespace lifcard::card {

struct CardSource {
    std::string fileName;  // at least 10 characters; a track carries the first 8
    std::uint16_t fileType = 0;
    std::array<std::uint8_t, 4> implementationBytes{};
    std::uint32_t fileSize = 0;  // the body length in nibbles, at most card::largestRoundedSize
    ByteBuffer body;             // the body bytes read, at most BodyBytes of them

    // R: FileSize rounded up to a multiple of 8 nibbles.
    [[nodiscard]] std::uint32_t roundedSize() const {
        return static_cast<std::uint32_t>(card::roundedSizeFor(fileSize));
    }
    // R / 2: the body bytes the card carries.
    [[nodiscard]] std::uint32_t bodyBytes() const { return roundedSize() / 2; }
    // Body byte `index` (below BodyBytes): as read, or 0 past what the file held.
    [[nodiscard]] std::uint8_t bodyByte(std::size_t index) const {
        return index < body.size() ? body[index] : 0;
    }
};

}  // namespace lifcard::card
