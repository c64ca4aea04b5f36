// headswap: turns an HP-48GX binary object into an HP-49G one and back, in place.
//
// Reads the object header at the start of the named file, prints the header that replaces it
// ("HPHP49-B" for an HP 48 object, "HPHP48-R" for an HP 49 one, an empty line for anything
// else) and writes it over the file's first 8 bytes. Nothing after those bytes is touched; a
// file that is not an HP 48/49 object is left as it is, and the run says so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/system.hpp"
#include "headswap/report.hpp"
#include "headswap/run.hpp"

using namespace lifcard;

namespace {

constexpr std::string_view program = "headswap";

// Reads the first 8 bytes, prints the new header (or an empty line) and writes it over them; with
// `hp49Target` (--to), that model's header, unless the file has it already (said in a note).
// False, with the reason on standard error, when the file was not swapped.
bool swapHeader(const ExclusiveFile& file, const std::string& name, Console& console,
                std::optional<bool> hp49Target) {
    ByteBuffer firstBytes(headswap::swapReadBytes);
    const Result<std::size_t> bytesRead = file.readAt(0, firstBytes);
    const Result<std::uint64_t> size = file.size();
    if (!bytesRead.ok() || !size.ok()) {
        console.line();  // the header line, empty: there is no new header
        console.errorLine(cannotLine(program, !bytesRead.ok() ? bytesRead.error() : size.error()));
        return false;
    }
    const headswap::Swap swap = headswap::swapRun(
        name, ByteView(firstBytes).first(bytesRead.value()), size.value(), hp49Target);
    console.line(swap.headerLine);
    if (swap.unchanged) {
        console.note(program, *swap.note);
        return true;
    }
    if (swap.refusal) {
        console.errorLine(*swap.refusal);
        return false;
    }
    if (const Status written = file.writeAt(0, bytesOf(swap.headerLine)); !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, headswap::report::options,
                 headswap::report::optionRules, headswap::report::operands, headswap::report::help);
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const Arguments& arguments = commandLine.value().operands();
    if (const std::optional<std::string> misfit =
            headswap::report::modelValueLine(commandLine.value())) {
        console.errorLine(*misfit);
        return endRun(console, program, commandLineErrorStatus);
    }
    const std::optional<bool> hp49Target =
        commandLine.value().has(headswap::report::toOption)
            ? headswap::report::modelNamed(commandLine.value().value(headswap::report::toOption))
            : std::nullopt;

    printBanner(console, headswap::report::title);
    const std::string typedName(arguments.at(1));
    const std::string upperName = upperCase(typedName);
    if (upperName.empty()) {
        console.line(headswap::report::usage);
        return endRun(console, program, 0);
    }

    const std::string fileName = existingNameFor(upperName, typedName);
    Result<ExclusiveFile> opened = ExclusiveFile::open(fileName);
    if (!opened.ok()) {
        console.errorLine(cannotLine(program, opened.error()));
        return endRun(console, program, 1);
    }
    const bool swapped = swapHeader(opened.value(), fileName, console, hp49Target);
    const Status closed = opened.value().close();
    if (!closed.ok()) {
        console.errorLine(cannotLine(program, closed.error()));
    }
    return endRun(console, program, swapped && closed.ok() ? 0 : 1);
}
