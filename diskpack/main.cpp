// diskpack: puts HP-71 files onto a LIF volume image, creating it when it does not exist.
//
// Reads the volume (or lays out a new one for its medium), reads every FILE and tells its form
// apart (a LIF file, a card image, a text file, a ROM body or a raw body of a given type),
// makes the edits asked for (remove, rename, add or replace, label, compact) on the image in
// memory, and only when every FILE and edit is taken replaces VOLUME with the new image in one
// piece. Every refusal is told on standard error; then nothing is written.
#include <chrono>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/packing.hpp"
#include "diskpack/report.hpp"
#include "diskpack/settings.hpp"
#include "lif/creation_date.hpp"
#include "lif/volume.hpp"

using namespace lifcard;
using namespace lifcard::diskpack;

namespace {

constexpr std::string_view program = "diskpack";

// How the run dates what it writes: SOURCE_DATE_EPOCH for every date when it is set, else a
// file's own modification time, and the present for a new volume; local time either way but
// for SOURCE_DATE_EPOCH, which counts as UTC.
struct Dating {
    std::optional<std::int64_t> sourceDateEpoch;

    [[nodiscard]] lif::CreationDateBytes at(std::optional<std::int64_t> seconds) const {
        if (sourceDateEpoch) {
            return lif::encodeCreationDate(lif::civilTime(*sourceDateEpoch));
        }
        if (!seconds) {
            return {};
        }
        return lif::encodeCreationDate(lif::civilTime(*seconds + localTimeOffset(*seconds)));
    }
};

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every byte of `file` when it holds at most `limit` bytes; nothing (and no more read than
// `limit` + 1 bytes) when it holds more. A regular file is read into one buffer of its size.
Result<std::optional<ByteBuffer>> readBounded(InputFile& file, std::uint64_t limit) {
    const std::optional<std::uint64_t> size = file.knownSize();
    if (size && *size > limit) {
        return std::optional<ByteBuffer>();
    }
    if (size && *size > 0) {
        Result<ByteBuffer> whole = file.readAll();
        if (!whole.ok()) {
            return whole.error();
        }
        return whole.value().size() <= limit ? std::optional(std::move(whole.value()))
                                             : std::nullopt;
    }
    ByteBuffer content;
    bool tooLarge = false;
    const Status read = file.readPieces([&](ByteView piece) {
        tooLarge = content.size() + piece.size() > limit;
        if (!tooLarge) {
            content.insert(content.end(), piece.begin(), piece.end());
        }
        return !tooLarge;
    });
    if (!read.ok()) {
        return read.error();
    }
    return tooLarge ? std::nullopt : std::optional(std::move(content));
}

// Reads one FILE and makes it ready for the volume, or adds why not to `problems`.
std::optional<NamedInput> readInput(const std::string& name, const Settings& settings,
                                    const Dating& dating, const std::optional<FileIdentity>& volume,
                                    std::uint64_t largestInput, std::vector<std::string>& errors) {
    Result<InputFile> file = InputFile::open(name);
    if (!file.ok()) {
        // A directory counts as no file, as everywhere in the suite.
        errors.push_back(fileExists(name) ? cannotLine(program, file.error())
                                          : aboutLine(program, name, noSuchFile));
        return std::nullopt;
    }
    if (volume && file.value().identity() == *volume) {
        errors.push_back(aboutLine(program, name, "it is the volume being written"));
        return std::nullopt;
    }
    const Result<std::optional<ByteBuffer>> bytes = readBounded(file.value(), largestInput);
    if (!bytes.ok()) {
        errors.push_back(cannotLine(program, bytes.error()));
        return std::nullopt;
    }
    if (!bytes.value()) {
        errors.push_back(aboutLine(program, name, "larger than the whole volume"));
        return std::nullopt;
    }
    const InputFile& opened = file.value();
    const InputContext context{name, settings.rawType, settings.name,
                               [&] { return dating.at(opened.modificationTime()); }};
    Result<AddedFile, Refusal> added = prepareInput(*bytes.value(), context);
    if (!added.ok()) {
        errors.push_back(aboutLine(program, name, added.error().message));
        return std::nullopt;
    }
    return NamedInput{name, std::move(added.value())};
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, report::options, report::operands, report::help());
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const Arguments& arguments = commandLine.value().operands();
    std::vector<std::string> fileNames;
    for (std::size_t n = 2; n <= arguments.count(); ++n) {
        fileNames.emplace_back(arguments.at(n));
    }
    const Result<Settings, std::string> settings =
        settingsFrom(commandLine.value(), fileNames.size());
    if (!settings.ok()) {
        console.errorLine(report::valueErrorLine(settings.error()));
        return endRun(console, program, commandLineErrorStatus);
    }

    printBanner(console, report::title);
    const std::string volumeName(arguments.at(1));
    if (volumeName.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }
    const PathKind volumeKind = pathKind(volumeName);
    console.write(report::progress(volumeName, volumeKind != PathKind::missing));
    console.flush();

    std::vector<std::string> errors;
    Dating dating;
    if (const std::optional<std::string> epoch = environmentVariable("SOURCE_DATE_EPOCH")) {
        dating.sourceDateEpoch = sourceDateEpochFrom(*epoch);
        if (!dating.sourceDateEpoch) {
            errors.push_back(
                aboutLine(program, "SOURCE_DATE_EPOCH",
                          "not a count of seconds since 1970 (" + shownName(*epoch) + ")"));
        }
    }
    if (volumeKind == PathKind::directory) {
        console.line();
        console.errorLine(aboutLine(program, volumeName, "a directory, not a volume"));
        return endRun(console, program, 1);
    }

    // The volume is held against every other edit from here until the new image is in place.
    Result<EditedFile> edit = EditedFile::open(volumeName);
    if (!edit.ok()) {
        console.line(edit.error().action == "read" ? report::unreadable : "");
        console.errorLine(cannotLine(program, edit.error()));
        return endRun(console, program, 1);
    }
    std::optional<lif::VolumeLayout> volume;
    std::optional<FileIdentity> volumeIdentity;
    if (InputFile* volumeFile = edit.value().input()) {
        Result<std::optional<ByteBuffer>> content =
            readBounded(*volumeFile, lif::blocksToBytes(lif::largestVolumeBlocks));
        if (!content.ok()) {
            console.line(report::unreadable);
            console.errorLine(cannotLine(program, content.error()));
            return endRun(console, program, 1);
        }
        console.line();
        if (!content.value()) {
            console.errorLine(aboutLine(program, volumeName,
                                        "larger than the largest volume taken (" +
                                            decimal(lif::largestVolumeBlocks) + " blocks)"));
            return endRun(console, program, 1);
        }
        volumeIdentity = volumeFile->identity();
        // The VolumeID decides, however short the file: a short volume is refused as one.
        const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(*content.value());
        if (readBigEndian(*content.value(), lif::header::volumeId, lif::header::volumeIdWidth) !=
            lif::lifVolumeId) {
            console.errorLine(aboutLine(
                program, volumeName, report::notLifVolume(header.value_or(lif::VolumeHeader{}))));
            return endRun(console, program, 1);
        }
        Result<lif::VolumeLayout, Refusal> opened =
            lif::VolumeLayout::open(std::move(*content.value()));
        if (!opened.ok()) {
            console.errorLine(aboutLine(program, volumeName, opened.error().message));
            return endRun(console, program, 1);
        }
        volume.emplace(std::move(opened.value()));
        if (settings.value().newVolumeAsked) {
            errors.push_back(aboutLine(program, volumeName,
                                       "exists; --medium, --blocks and --entries make a new "
                                       "volume"));
        }
    } else {
        console.line();
        const Settings& asked = settings.value();
        volume.emplace(lif::VolumeLayout::create(
            lif::newVolumeHeader(asked.medium, asked.directoryBlocks,
                                 asked.edits.label.value_or(""), dating.at(now())),
            asked.medium.blocks()));
    }

    std::vector<NamedInput> inputs;
    const std::uint64_t largestInput =
        lif::blocksToBytes(static_cast<std::uint32_t>(volume->totalBlocks())) + lif::entry::size;
    for (const std::string& name : fileNames) {
        if (interruption() != 0) {
            return endRun(console, program, 1);
        }
        if (std::optional<NamedInput> input =
                readInput(name, settings.value(), dating, volumeIdentity, largestInput, errors)) {
            for (const std::string& note : input->file.notes) {
                console.note(program, std::string(name).append(": ").append(note));
            }
            inputs.push_back(std::move(*input));
        }
    }
    const Packing packing = pack(*volume, settings.value().edits, std::move(inputs));
    for (const Problem& problem : packing.problems) {
        errors.push_back(report::problemLine(problem));
    }
    if (!errors.empty()) {
        for (const std::string& error : errors) {
            console.errorLine(error);
        }
        return endRun(console, program, 1);
    }
    if (interruption() != 0) {
        return endRun(console, program, 1);
    }
    if (const Status written = edit.value().replace(volume->image()); !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        return endRun(console, program, 1);
    }
    settleInterruptions();  // the new volume is in place: the report tells what happened
    console.lines(report::finishedLines(*volume, packing.changes));
    return endRun(console, program, 0);
}
