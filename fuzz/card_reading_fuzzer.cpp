// The card reader: any file content as a card image, starting from valid cards whose bytes the
// fuzzer changes, cuts and extends.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkCardReading({data, size}));
    return 0;
}
