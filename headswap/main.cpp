// headswap: turns an HP-48GX binary object into an HP-49G one and back, in place.
//
// Reads the object header at the start of the named file, prints the header that replaces it
// ("HPHP49-B" for an HP 48 object, "HPHP48-R" for an HP 49 one, an empty line for anything
// else) and writes it over the file's first 8 bytes. Nothing after those bytes is touched.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/arguments.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/system.hpp"
#include "headswap/header_swap.hpp"

using namespace lifcard;

namespace {

constexpr std::string_view title = "HP-48GX to HP-49G File Converter";
constexpr std::string_view usage = "Usage: HEADSWAP <FILENAME>";

// Reads the first 8 bytes, prints the new header (or an empty line) and writes it over them.
Status swapHeader(const ExclusiveFile& file, Console& console) {
    std::array<std::uint8_t, objectHeaderSize> firstBytes{};
    const Result<std::size_t> bytesRead = file.readAt(0, firstBytes);
    if (!bytesRead.ok()) {
        return bytesRead.error();
    }
    const std::string_view newHeader =
        headswap::newHeaderFor(ByteView(firstBytes).first(bytesRead.value()));
    console.line(newHeader);
    if (newHeader.empty()) {
        return {};
    }
    return file.writeAt(0, bytesOf(newHeader));
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Arguments arguments(commandLineArguments(argc, argv));

    printBanner(console, title);
    const std::string typedName(arguments.at(1));
    const std::string upperName = upperCase(typedName);
    if (upperName.empty()) {
        console.line(usage);
        return 0;
    }

    Result<ExclusiveFile> opened = ExclusiveFile::open(existingNameFor(upperName, typedName));
    if (!opened.ok()) {
        console.errorLine(cannotLine("headswap", opened.error()));
        return 1;
    }
    const Status swapped = swapHeader(opened.value(), console);
    if (!swapped.ok()) {
        console.errorLine(cannotLine("headswap", swapped.error()));
    }
    const Status closed = opened.value().close();
    if (!closed.ok()) {
        console.errorLine(cannotLine("headswap", closed.error()));
    }
    return swapped.ok() && closed.ok() ? 0 : 1;
}
