// cardpeel's run on bytes: the card image checked, the report of what it carries and the file
// it carries, or the refusal that names the first check it fails. Its callers do the rest:
// cardpeel's main reads the card and writes the file, the page hands the bytes it holds and
// offers the file for download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_reader.hpp"
#include "card/carried_file.hpp"
#include "common/bytes.hpp"
#include "common/names.hpp"

namespace lifcard::cardpeel {

struct Peeled {
    // A card refused: the standard-error line that names it and the check it fails, the
    // check's message alone, and for a file that is plainly something else what to do with it.
    std::optional<std::string> refusal;
    std::string refusalMessage;
    std::optional<std::string> note;
    // A card taken: its report lines (what it carries), the card and the file planned for it.
    std::vector<std::string> report;
    std::optional<card::CardContent> card;
    std::optional<card::PlannedOutput> output;
};

// The run on the card image `cardName`: `prefix` its first bytes, up to card::cardReadLimit (all
// of them when it is shorter), `fileSize` its size when known (nothing for a pipe). The file it
// carries goes under `typedOutput` when one is given, else under the name the card's FileName
// makes by `rules`; with `asLifFile` as a LIF file whatever its type.
Peeled peelCard(std::string_view cardName, ByteView prefix, std::optional<std::uint64_t> fileSize,
                std::string_view typedOutput, bool asLifFile, NameRules rules = hostNameRules);

}  // namespace lifcard::cardpeel
