// diskpack: puts HP-71 files onto a LIF volume image, creating it when it does not exist.
//
// Reads the volume (or lays out a new one for its medium), reads every FILE and tells its form
// apart (a LIF file, a card image, a text file, a ROM body or a raw body of a given type),
// makes the edits asked for (remove, rename, add or replace, label, compact) on the image in
// memory, and only when every FILE and edit is taken writes the new image: in place where the
// edit allows it (new bodies into free blocks, then the one block of the directory or header),
// else over VOLUME in one piece. Every refusal is told on standard error; then nothing is
// written.
#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "diskpack/report.hpp"
#include "diskpack/run.hpp"
#include "diskpack/settings.hpp"
#include "lif/creation_date.hpp"
#include "lif/formats.hpp"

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

// The first bytes of a FILE too large for the volume read to tell what it is.
constexpr std::size_t firstBytesTold = 4096;

// Reads one FILE and hands it to the run, or tells the run why it could not be read.
void readInput(const std::string& name, const Dating& dating,
               const std::optional<FileIdentity>& volume, PackRun& run, Console& console) {
    Result<InputFile> file = InputFile::open(name);
    if (!file.ok()) {
        // A directory counts as no file, as everywhere in the suite.
        run.refuse(fileExists(name) ? cannotLine(program, file.error())
                                    : aboutLine(program, name, noSuchFile));
        return;
    }
    if (volume && file.value().identity() == *volume) {
        run.refuse(aboutLine(program, name, "it is the volume being written"));
        return;
    }
    const Result<std::optional<ByteBuffer>> bytes = readBounded(file.value(), run.largestInput());
    if (!bytes.ok()) {
        run.refuse(cannotLine(program, bytes.error()));
        return;
    }
    if (!bytes.value()) {
        // What the file is may still be told from its first bytes (a ZIP, a volume given as a
        // FILE): that is the better answer.
        Result<InputFile> again = InputFile::open(name);
        const Result<ByteBuffer> first = again.ok() ? again.value().readAtMost(firstBytesTold)
                                                    : Result<ByteBuffer>(ByteBuffer{});
        run.refuseTooLarge(name, first.ok() ? ByteView(first.value()) : ByteView{},
                           file.value().knownSize());
        return;
    }
    const InputFile& opened = file.value();
    for (const std::string& note :
         run.add(name, *bytes.value(), [&] { return dating.at(opened.modificationTime()); })) {
        console.note(program, note);
    }
}

// The volume as read, which an edit in place is planned against: its header and directory
// held, the rest read again from the file a piece at a time.
struct ReadVolumeFile {
    ByteBuffer head;
    std::uint64_t size = 0;
};

// Puts the new image `after` in place of the volume `before` (none for a new volume): in place
// where the edit allows it, else whole (a compaction, a body that moves, a new volume). A
// volume the edit would change in place but that is not a regular file is told as a note.
Status writeVolume(EditedFile& edit, const std::optional<ReadVolumeFile>& before, ByteView after,
                   const std::string& name, Console& console) {
    InputFile* file = edit.input();
    const auto read = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
        const Result<std::size_t> got = file->readAt(offset, into);
        return got.ok() ? got.value() : 0;
    };
    const std::optional<InPlaceEdit> inPlace =
        before && file != nullptr ? inPlaceEdit(before->head, before->size, read, after)
                                  : std::nullopt;
    if (!inPlace) {
        return edit.replace(after);
    }
    const auto piece = [&](const ByteRange& range) {
        return EditedFile::Piece{range.start,
                                 after.subspan(static_cast<std::size_t>(range.start),
                                               static_cast<std::size_t>(range.end - range.start))};
    };
    std::vector<EditedFile::Piece> bodies;
    for (const ByteRange& range : inPlace->bodies) {
        bodies.push_back(piece(range));
    }
    // The header and directory as read must still stand there when the writing begins.
    const EditedFile::Piece rest{
        0, ByteView(before->head).first(static_cast<std::size_t>(inPlace->read))};
    EditedFile::WholeReason why = EditedFile::WholeReason::none;
    Status written = edit.writeInOrder(bodies, piece(inPlace->commit), rest, after, &why);
    if (why == EditedFile::WholeReason::notRegular) {
        console.note(program, report::notChangedInPlace(name));
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, report::options, report::optionRules,
                 report::operands, report::help());
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const Arguments& arguments = commandLine.value().operands();
    std::vector<std::string> fileNames;
    for (std::size_t n = 2; n <= arguments.count(); ++n) {
        fileNames.emplace_back(arguments.at(n));
    }
    const Result<Settings, std::string> settings = settingsFrom(commandLine.value());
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
    console.write(report::progress(
        volumeName, volumeKind != PathKind::missing || settings.value().edits.nameFiles()));
    console.flush();
    if (volumeKind == PathKind::missing && settings.value().edits.nameFiles()) {
        // Files to remove or rename are on a volume that exists: none is made for them.
        console.line();
        console.errorLine(aboutLine(
            program, volumeName,
            std::string(noSuchFile) + " (--remove and --rename edit an existing volume)"));
        return endRun(console, program, 1);
    }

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
        endProgressOnFailedRead(console, program,
                                edit.error().action == "read" ? report::unreadable : "",
                                edit.error());
        return endRun(console, program, 1);
    }
    std::optional<PackRun> run;
    std::optional<FileIdentity> volumeIdentity;
    std::optional<ReadVolumeFile> before;  // which an edit in place is planned against
    if (const std::optional<std::string>& source = settings.value().source) {
        // --from: VOLUME is made new from the volume SOURCE holds, never edited in place.
        console.line();
        if (edit.value().input() != nullptr) {
            console.errorLine(aboutLine(program, volumeName, report::fromMakesNew));
            return endRun(console, program, 1);
        }
        Result<InputFile> file = InputFile::open(*source);
        if (!file.ok()) {
            console.errorLine(fileExists(*source) ? cannotLine(program, file.error())
                                                  : aboutLine(program, *source, noSuchFile));
            return endRun(console, program, 1);
        }
        Result<std::optional<ByteBuffer>> content = readBounded(file.value(), largestVolumeBytes);
        if (!content.ok()) {
            console.errorLine(cannotLine(program, content.error()));
            return endRun(console, program, 1);
        }
        if (!content.value()) {
            console.errorLine(aboutLine(program, *source, volumeTooLarge()));
            return endRun(console, program, 1);
        }
        Result<PackRun, Refusal> opened =
            PackRun::fromVolume(*source, std::move(*content.value()), settings.value());
        if (!opened.ok()) {
            console.errorLine(aboutLine(program, *source, opened.error().message));
            return endRun(console, program, 1);
        }
        run.emplace(std::move(opened.value()));
    } else if (InputFile* volumeFile = edit.value().input()) {
        Result<std::optional<ByteBuffer>> content = readBounded(*volumeFile, largestVolumeBytes);
        if (!content.ok()) {
            endProgressOnFailedRead(console, program, report::unreadable, content.error());
            return endRun(console, program, 1);
        }
        console.line();
        if (!content.value()) {
            console.errorLine(aboutLine(program, volumeName, volumeTooLarge()));
            return endRun(console, program, 1);
        }
        volumeIdentity = volumeFile->identity();
        const ByteBuffer& read = *content.value();
        const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(read);
        // A pipe or FIFO cannot be read again: held whole.
        const std::size_t headBytes = volumeFile->knownSize()
                                          ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                header ? header->directoryEnd() : 0, read.size()))
                                          : read.size();
        const ByteView head = ByteView(read).first(headBytes);
        before = ReadVolumeFile{ByteBuffer(head.begin(), head.end()), read.size()};
        Result<PackRun, Refusal> opened =
            PackRun::onVolume(volumeName, std::move(*content.value()), settings.value());
        if (!opened.ok()) {
            console.errorLine(aboutLine(program, volumeName, opened.error().message));
            return endRun(console, program, 1);
        }
        run.emplace(std::move(opened.value()));
    } else {
        console.line();
        run.emplace(PackRun::onNewVolume(settings.value(), dating.at(now())));
    }

    for (const std::string& name : fileNames) {
        if (interruption() != 0) {
            return endRun(console, program, 1);
        }
        readInput(name, dating, volumeIdentity, *run, console);
    }
    const PackRun::Finished finished = run->finish();
    errors.insert(errors.end(), finished.errors.begin(), finished.errors.end());
    if (!errors.empty()) {
        for (const std::string& error : errors) {
            console.errorLine(error);
        }
        return endRun(console, program, 1);
    }
    if (interruption() != 0) {
        return endRun(console, program, 1);
    }
    if (!finished.write) {
        console.lines(finished.report);  // nothing asked: the volume stays as it is
        return endRun(console, program, 0);
    }
    if (const Status written = writeVolume(edit.value(), before, run->image(), volumeName, console);
        !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        return endRun(console, program, 1);
    }
    settleInterruptions();  // the new volume is in place: the report tells what happened
    console.lines(finished.report);
    return endRun(console, program, 0);
}
