// The fuzz harnesses: each a property that any input must keep, by name. The libFuzzer harnesses
// (HARNESS_fuzzer.cpp) run one each; the corpus driver (corpus_check.cpp) runs them all over the
// corpus in the repository and a fixed number of mutations of each corpus input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "tests/support/invariants.hpp"

namespace lifcard::fuzzing {

// Any file content as a LIF file; and the same content, its type made one of the text types
// (chosen by its byte 11), as a lone LIF text file (magstrip --lif-text).
inline std::string checkLifFileInputs(ByteView file) {
    if (std::string fault = checkLifFileCard(file); !fault.empty()) {
        return fault;
    }
    std::vector<std::uint8_t> text(file.begin(), file.end());
    if (text.size() >= 12) {
        constexpr std::array<std::uint16_t, 3> textTypes{0x0001, 0xE0D1, 0xE0D5};
        const std::uint16_t type = textTypes[text[11] % textTypes.size()];
        text[10] = static_cast<std::uint8_t>(type >> 8U);
        text[11] = static_cast<std::uint8_t>(type & 0xFFU);
    }
    return checkLifTextFileCard(text);
}

struct Harness {
    std::string_view name;  // also the name of its corpus directory
    std::string (*check)(ByteView);
};

inline constexpr std::array<Harness, 9> harnesses{{
    {"volume_extraction", checkVolumeExtraction},
    {"lif_file_card", checkLifFileInputs},
    {"text_file_card", checkTextFileCard},
    {"header_swap", checkHeaderSwap},
    {"card_round_trip", checkCardRoundTrip},
    {"card_reading", checkCardReading},
    {"volume_packing", checkVolumePacking},
    {"lex_catalogue", checkLexCatalogue},
    {"archived_image", checkArchivedImage},
}};

}  // namespace lifcard::fuzzing
