// diskpeel: unpacks a LIF volume image into single files in the current directory.
//
// Prints the volume header, walks the directory and writes every entry that holds a file:
// text types as plain text with CR LF line ends, ROM types as their bare body, all others as
// LIF files (the directory entry followed by the body). No output replaces the volume, an
// earlier output of the same run, or a file the user may not write. Options: --list lists the
// entries and what a run would write them as instead, --directory writes into another
// directory, --to-end-marker stops at the directory's end marker, --lif-files writes every
// entry as a LIF file, --long adds to the listing the LEX tables and keywords of LEX and ROM
// entries and the clashes between them. A lone LIF file is unpacked as a volume of one entry.
#include <optional>
#include <string>

#include "common/console.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/system.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"
#include "lif/lex_catalogue.hpp"

using namespace lifcard;
using namespace lifcard::diskpeel;

namespace {

constexpr std::string_view program = "diskpeel";

// The volume read whole and closed again, so that nothing holds it while the outputs are
// written (on Windows an open file cannot be renamed or deleted): its bytes, and which file it
// is, so that no output replaces it.
struct ReadVolume {
    ByteBuffer content;
    FileIdentity identity;
};

Result<ReadVolume> readVolume(const std::string& name) {
    Result<InputFile> file = InputFile::open(name);
    if (!file.ok()) {
        return file.error();
    }
    Result<ByteBuffer> content = file.value().readAll(minimumImageSize);
    if (!content.ok()) {
        return content.error();
    }
    return ReadVolume{std::move(content.value()), file.value().identity()};
}

// Writes one output into `outputs`, unless the file at its name is `kept` (the volume).
Status store(const OutputDirectory& outputs, ByteView image, const PlannedOutput& output,
             const OutputDirectory::Kept& kept) {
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
    Result<ReadVolume> volumeRead = readVolume(volumeName);
    if (!volumeRead.ok()) {
        console.line(report::unreadable);
        console.errorLine(cannotLine(program, volumeRead.error()));
        return endRun(console, program, 1);
    }
    console.line();
    const FileIdentity volumeFile = volumeRead.value().identity;
    ByteBuffer& content = volumeRead.value().content;
    // A file that is no volume may be a lone LIF file, unpacked as a volume of one entry.
    std::optional<LoneFileVolume> lone;
    if (lif::parseVolumeHeader(content).value_or(lif::VolumeHeader{}).volumeId !=
        lif::lifVolumeId) {
        lone = loneFileVolume(content);
    }
    const ByteBuffer image = lone ? ByteBuffer{} : volumeImage(std::move(content));
    const ByteView walked = lone ? ByteView(lone->image) : ByteView(image);
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value_or(lif::VolumeHeader{});

    if (lone) {
        console.line(report::loneLifFile);
    } else {
        console.lines(report::headerLines(volume));
        if (volume.volumeId != lif::lifVolumeId) {
            console.errorLine(aboutLine(program, volumeName, report::notLifVolume(volume)));
            return endRun(console, program, 1);
        }
    }
    console.line();
    const bool listing = commandLine.value().has(report::listOption);
    if (!listing) {
        console.line(report::converting);
        console.line();
    }

    const std::string directory = commandLine.value().has(report::directoryOption)
                                      ? commandLine.value().value(report::directoryOption)
                                      : ".";
    Result<OutputDirectory> outputs = OutputDirectory::open(directory);
    if (!outputs.ok()) {
        console.errorLine(cannotLine(program, outputs.error()));
        return endRun(console, program, 1);
    }
    if (listing) {
        console.line(report::listingHead());
    }
    // The listing and the run plan alike, the checks of what stands at each name included.
    const OutputDirectory::Kept kept{volumeFile, "it is the volume being read"};
    ExtractionRun run(
        walked, hostNameRules,
        [&](const std::string& name) -> std::optional<std::string> {
            const Status admitted = outputs.value().check(name, name, &kept);
            return admitted.ok() ? std::nullopt : std::optional(admitted.error().reason);
        },
        fileNameKey,
        commandLine.value().has(report::lifFilesOption) ? OutputForms::lifFiles
                                                        : OutputForms::byType);
    bool allStored = true;
    // The long listing: the LEX tables of every LEX and ROM entry, for the clashes at the end.
    const bool longListing = listing && commandLine.value().has(report::longOption);
    std::vector<lif::CataloguedFile> catalogued;
    const auto unpack = [&](const lif::DirectorySlot& slot) {
        if (!listing) {
            console.line(report::entryLine(slot.entry));
        }
        const Result<PlannedOutput, OutputRefusal> output = run.plan(slot);
        if (listing) {
            if (output.ok()) {
                run.written(output.value());
            }
            console.line(report::listingLine(slot, output));
            if (longListing) {
                if (std::optional<lif::LexCatalogue> catalogue =
                        lif::catalogueEntry(walked, slot.entry)) {
                    console.lines(report::lexCatalogueLines(*catalogue));
                    catalogued.push_back(
                        {std::string(trimControls(slot.entry.fileName)), std::move(*catalogue)});
                }
            }
            return;
        }
        if (!output.ok()) {
            console.errorLine(report::notWrittenLine(output.error()));
            allStored = false;
            return;
        }
        if (output.value().name != output.value().plainName) {
            console.errorLine(report::renamedLine(output.value()));
        }
        const Status stored = store(outputs.value(), walked, output.value(), kept);
        if (stored.ok()) {
            run.written(output.value());
        } else {
            console.errorLine(cannotLine(program, stored.error()));
            allStored = false;
        }
    };
    if (lone) {
        unpack(lone->slot);
    } else {
        const bool toEndMarker = commandLine.value().has(report::toEndMarkerOption);
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
            if (interruption() != 0 || (toEndMarker && slot.pastEndMarker)) {
                break;
            }
            unpack(slot);
        }
    }
    for (const lif::LexClash& clash : lif::findLexClashes(catalogued)) {
        console.line(report::lexClashLine(clash));
    }
    return endRun(console, program, allStored ? 0 : 1);
}
