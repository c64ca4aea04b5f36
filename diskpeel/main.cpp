// diskpeel: unpacks a LIF volume image into single files in the current directory.
//
// Prints the volume header, walks the directory and writes every entry that holds a file:
// text types as plain text with CR LF line ends, ROM types as their bare body, all others as
// LIF files (the directory entry followed by the body).
#include <string>

#include "common/arguments.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"

using namespace lifcard;
using namespace lifcard::diskpeel;

int main(int argc, char** argv) {
    Console console;
    const Arguments arguments(commandLineArguments(argc, argv));

    printBanner(console, report::title);
    const std::string volumeName(arguments.at(1));
    if (volumeName.empty()) {
        console.line(report::usage);
        return 0;
    }

    console.write(report::progress(volumeName));
    console.flush();
    if (!fileExists(volumeName)) {
        console.line(report::nonexistent);
        return 0;
    }
    Result<ByteBuffer> content = readWholeFile(volumeName);
    if (!content.ok()) {
        console.line(report::unreadable);
        return 1;
    }
    console.line();
    const ByteBuffer image = volumeImage(std::move(content.value()));
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value_or(lif::VolumeHeader{});

    console.lines(report::headerLines(volume));
    console.line();
    console.line(report::converting);
    console.line();

    bool allStored = true;
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
        const PlannedOutput output = planOutput(slot);
        console.line(report::entryLine(slot.entry));
        if (const Status stored = replaceFile(output.name, outputBytes(image, output));
            !stored.ok()) {
            console.errorLine(cannotLine("diskpeel", stored.error()));
            allStored = false;
        }
    }
    return allStored ? 0 : 1;
}
