// LIF-file input and card writer: any file content as a LIF file; and the same content, its
// type made one of the text types, as a lone LIF text file (magstrip --lif-text).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkLifFileInputs({data, size}));
    return 0;
}
