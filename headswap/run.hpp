// headswap's run on the first bytes of a file: the header line it prints, and either the header
// it writes over the file or the standard-error line that says why the file stays as it was.
// Its callers do the rest: headswap's main reads and writes the file in place, the page hands
// the bytes it holds and offers the swapped file for download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/signatures.hpp"

namespace lifcard::headswap {

struct Swap {
    // The line the run prints: the new header, or empty when there is none; the header as it
    // stands when it already names the model asked for.
    std::string headerLine;
    // The header already names the model asked for (--to): nothing is written, and `note` says so.
    bool unchanged = false;
    std::optional<std::string> note;
    // Why the file is left unchanged, naming it; nothing when `headerLine` is written over it.
    std::optional<std::string> refusal;
    // The message of the refusal alone.
    std::string refusalMessage;
};

// The first bytes of a file the run looks at: the header, and for a file that has none the bytes
// every program tells a file's form by.
inline constexpr std::size_t swapReadBytes = recognisedPrefixBytes;

// The run on the file `fileName`, whose first bytes are `firstBytes` (the first 8 make the
// header; the rest, up to swapReadBytes, tell what a file without one is) and whose whole size
// is `fileSize` (none: `firstBytes` is the whole file): the header switched to the other model's,
// or with `hp49Target` (--to) set to that model's.
Swap swapRun(std::string_view fileName, ByteView firstBytes,
             std::optional<std::uint64_t> fileSize = std::nullopt,
             std::optional<bool> hp49Target = std::nullopt);

}  // namespace lifcard::headswap
