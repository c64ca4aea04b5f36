// diskpeel: unpacks a LIF volume image into single files in the current directory.
//
// Prints the volume header, walks the directory and writes every entry that holds a file:
// text types as plain text with CR LF line ends, ROM types as their bare body, all others as
// LIF files (the directory entry followed by the body). No output replaces the volume, an
// earlier output of the same run, or a file the user may not write. Options: --list lists the
// entries and their output names instead, --directory writes into another directory.
#include <string>

#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"

using namespace lifcard;
using namespace lifcard::diskpeel;

namespace {

constexpr std::string_view program = "diskpeel";

// Writes one output into `outputs`, unless the file at its name is the volume itself.
Status store(const OutputDirectory& outputs, ByteView image, const PlannedOutput& output,
             const FileIdentity& volume) {
    const OutputDirectory::Kept kept{volume, "it is the volume being read"};
    Result<PendingFile> file = outputs.create(output.name, output.name, &kept);
    if (!file.ok()) {
        return file.error();
    }
    outputPieces(image, output, [&](ByteView piece) { file.value().write(piece); });
    return file.value().commit();
}

}  // namespace

int main(int argc, char** argv) {
    prepareSignals();
    Console console;
    const Result<CommandLine, RunEnded> commandLine = takeOptions(
        console, program, commandLineArguments(argc, argv), report::options, report::help());
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const Arguments& arguments = commandLine.value().operands();

    printBanner(console, report::title);
    const std::string volumeName(arguments.at(1));
    if (volumeName.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }

    console.write(report::progress(volumeName));
    console.flush();
    if (!fileExists(volumeName)) {
        console.line(report::nonexistent);
        console.silencedErrorLine(aboutLine(program, volumeName, noSuchFile));
        return endRun(console, program, 1);
    }
    Result<InputFile> volumeFile = InputFile::open(volumeName);
    Result<ByteBuffer> content =
        volumeFile.ok() ? volumeFile.value().readAll(minimumImageSize) : volumeFile.error();
    if (!content.ok()) {
        console.line(report::unreadable);
        console.errorLine(cannotLine(program, content.error()));
        return endRun(console, program, 1);
    }
    console.line();
    const ByteBuffer image = volumeImage(std::move(content.value()));
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value_or(lif::VolumeHeader{});

    console.lines(report::headerLines(volume));
    if (volume.volumeId != lif::lifVolumeId) {
        console.errorLine(aboutLine(program, volumeName, report::notLifVolume(volume)));
        return endRun(console, program, 1);
    }
    console.line();
    if (commandLine.value().has(report::listOption)) {
        console.line(report::listingHead());
        ExtractionRun run(image);
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
            if (interruption() != 0) {
                break;
            }
            // Planned as a run plans it, and taken as written, so that the names agree.
            const Result<PlannedOutput, Refusal> output = run.plan(slot);
            if (output.ok()) {
                run.written(output.value());
            }
            console.line(report::listingLine(slot.entry, output));
        }
        return endRun(console, program, 0);
    }
    console.line(report::converting);
    console.line();

    const std::string directory = commandLine.value().has(report::directoryOption)
                                      ? commandLine.value().value(report::directoryOption)
                                      : ".";
    Result<OutputDirectory> outputs = OutputDirectory::open(directory);
    if (!outputs.ok()) {
        console.errorLine(cannotLine(program, outputs.error()));
        return endRun(console, program, 1);
    }
    ExtractionRun run(image);
    bool allStored = true;
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
        if (interruption() != 0) {
            break;
        }
        console.line(report::entryLine(slot.entry));
        const Result<PlannedOutput, Refusal> output = run.plan(slot);
        if (!output.ok()) {
            console.errorLine(
                cannotLine(program, {"write", outputName(slot.entry), output.error().message}));
            allStored = false;
            continue;
        }
        if (output.value().name != output.value().plainName) {
            console.errorLine(report::renamedLine(output.value()));
        }
        const Status stored =
            store(outputs.value(), image, output.value(), volumeFile.value().identity());
        if (stored.ok()) {
            run.written(output.value());
        } else {
            console.errorLine(cannotLine(program, stored.error()));
            allStored = false;
        }
    }
    return endRun(console, program, allStored ? 0 : 1);
}
