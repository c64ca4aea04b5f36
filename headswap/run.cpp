#include "headswap/run.hpp"

#include "common/format.hpp"
#include "headswap/header_swap.hpp"
#include "headswap/report.hpp"

namespace lifcard::headswap {

Swap swapRun(std::string_view fileName, ByteView firstBytes) {
    Swap swap{newHeaderFor(firstBytes), std::nullopt, {}};
    if (swap.headerLine.empty()) {
        swap.refusal = aboutLine("headswap", fileName, report::notAnObject);
        swap.refusalMessage = report::notAnObject;
    }
    return swap;
}

}  // namespace lifcard::headswap
