// magstrip's run on what it read of its input: the report of the input, and the card image with
// the report of its tracks, or the refusal. Its callers do the rest: magstrip's main reads the
// input and writes the card, the page hands the bytes it holds and offers the card for
// download.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip {

struct Conversion {
    // The report lines, in order: what the input is; then, for a card made, its file size, an
    // empty line and its tracks. A refused input's refusal line is the abort path's.
    std::vector<std::string> report;
    std::optional<Refusal> refusal;
    ByteBuffer cardImage;  // empty when refused
    // A body shorter than its entry announces: the card is made, and this message tells it.
    std::optional<std::string> warning;
};

// The conversion of `reading` to a card with the HP 49 header (`hp49Target`) or the HP 48 one.
Conversion convert(const InputReading& reading, bool hp49Target);

}  // namespace lifcard::magstrip
