// LIF-file input and card writer: any file content as a LIF file; and the same content, its
// type made one of the text types, as a lone LIF text file (magstrip --lif-text).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "tests/support/invariants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkLifFileCard({data, size}));
    std::vector<std::uint8_t> text(data, data + size);
    if (size >= 12) {
        constexpr std::array<std::uint16_t, 3> textTypes{0x0001, 0xE0D1, 0xE0D5};
        const std::uint16_t type = textTypes[data[11] % textTypes.size()];
        text[10] = static_cast<std::uint8_t>(type >> 8U);
        text[11] = static_cast<std::uint8_t>(type & 0xFFU);
    }
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkLifTextFileCard(text));
    return 0;
}
