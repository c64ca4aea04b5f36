/*
 * Decides one headswap run from a file's first bytes without touching the file. It takes the
 * header newHeaderFor gives, or keeps the existing header when it already names the --to model.
 * With no header, it builds a refusal naming the file's recognised form.
 */
#include "headswap/run.hpp"

#include "common/format.hpp"
#include "headswap/header_swap.hpp"
#include "headswap/report.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"

namespace lifcard::headswap {

Swap swapRun(std::string_view fileName, ByteView firstBytes, std::optional<std::uint64_t> fileSize,
             std::optional<bool> hp49Target) {
    Swap swap{std::string(newHeaderFor(firstBytes, hp49Target)), false, {}, std::nullopt, {}};
    // Checked before the empty-header test, so a file already carrying the asked-for header is a
    // success with a note, never a refusal. Its header line shows the header as it stands.
    if (hp49Target && alreadyFor(firstBytes, *hp49Target)) {
        swap.headerLine = headerText(firstBytes);
        swap.unchanged = true;
        swap.note = report::alreadyThat(fileName, *hp49Target);
        return swap;
    }
    if (swap.headerLine.empty()) {
        // recogniseFile gets every byte read and the size, so the refusal can say what the file is
        // instead.
        swap.refusalMessage = report::notAnObjectAs(
            lif::report::formAndTaker(lif::recogniseFile(firstBytes, fileName, fileSize)));
        swap.refusal = aboutLine("headswap", fileName, swap.refusalMessage);
    }
    return swap;
}

}  // namespace lifcard::headswap
