// The LEX catalogue: any bytes as the body of a LEX file and of a ROM image, starting from LEX
// files and ROM images laid out by the tests' LEX assembler.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkLexCatalogue({data, size}));
    return 0;
}
