// The card image writer: builds the card image of a card source (card/card_format.hpp holds
// the layout) in a nibble stream and packs it into bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "card/card_format.hpp"
#include "card/card_source.hpp"
#include "common/bytes.hpp"

namespace lifcard::card {

// A growing sequence of nibbles, one cell per nibble.
class NibbleStream {
  public:
    // Appends the low `count` nibbles of `value`, least significant first. A count of 0 or
    // less appends nothing.
    void appendNibbles(std::uint32_t value, int count);
    // Appends a number into a field of the card format: as many nibbles as the field is wide.
    void appendField(card::Field field, std::uint32_t value);
    // Appends each character as its low nibble, then its high nibble.
    void appendString(std::string_view text);

    [[nodiscard]] std::size_t nibbleCount() const { return cells_.size(); }
    // The nibbles packed two to a byte; an odd count leaves 0 in the last byte's high half.
    [[nodiscard]] ByteBuffer packed() const;

  private:
    ByteBuffer cells_;
};

// The card image of `source` with the HP 49 object header when `hp49Target` is set, else the
// HP 48 one. `source` must fit on a card (card::fitsOnCard of its FileSize); it then has
// card::trackCountFor(source.roundedSize()) tracks.
ByteBuffer writeCardImage(const CardSource& source, bool hp49Target);

}  // namespace lifcard::card
