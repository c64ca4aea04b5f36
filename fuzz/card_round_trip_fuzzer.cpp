// magstrip's inverse: any file content as a LIF file and as a text file, made into a card by
// magstrip's core, taken back by cardpeel's core and made into a card again.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkCardRoundTrip({data, size}));
    return 0;
}
