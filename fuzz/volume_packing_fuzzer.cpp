// Volume packing: any existing volume (or a new one) and any set of files, packed by
// diskpack's core and read back independently.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lifcard::fuzzing::requireHolds(lifcard::fuzzing::checkVolumePacking({data, size}));
    return 0;
}
