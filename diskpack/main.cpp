// diskpack: puts HP-71 files onto a LIF volume image, creating it when it does not exist.
//
// Reads the volume's header and directory (every byte for --compact and where the volume cannot
// be changed in place), or lays out a new one for its medium; reads every FILE and tells its
// form apart (a LIF file, a card image, a text file, a ROM body or a raw body of a given type),
// makes the edits asked for (remove, rename, add or replace, label, compact) in memory, and
// only when every FILE and edit is taken writes the new image: in place where the edit allows
// it (new bodies into free blocks, then the one block of the directory or header), else over
// VOLUME in one piece, the bodies not read till then read for it. Every refusal is told on
// standard error; then nothing is written.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/held_form.hpp"
#include "common/signatures.hpp"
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
// `limit` + 1 bytes) when it holds more. A regular file is read into one buffer of its size. A
// stream whose first block `mayBe` turns down is read no further: what was read is returned,
// and its first bytes tell what it is.
Result<std::optional<ByteBuffer>> readBounded(
    InputFile& file, std::uint64_t limit,
    const std::function<bool(ByteView firstBlock)>& mayBe = {}) {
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
        return !tooLarge && (!mayBe || content.size() < lif::blockSize ||
                             mayBe(ByteView(content).first(lif::blockSize)));
    });
    if (!read.ok()) {
        return read.error();
    }
    return tooLarge ? std::nullopt : std::optional(std::move(content));
}

// The first of the FILEs `names` that holds a LIF volume, archived or not, by its first bytes.
std::optional<std::string> volumeAmong(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        Result<InputFile> file = InputFile::open(name);
        if (!file.ok()) {
            continue;
        }
        const Result<ByteBuffer> first = file.value().readAtMost(recognisedPrefixBytes);
        if (!first.ok()) {
            continue;
        }
        const std::optional<SignatureForm> form = heldFormOf(first.value()).signature;
        if (form && holdsVolume(*form)) {
            return name;
        }
    }
    return std::nullopt;
}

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
        const Result<ByteBuffer> first = again.ok()
                                             ? again.value().readAtMost(recognisedPrefixBytes)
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

// How much of a volume file a run reads: the header and directory alone when the edit can go in
// place (a regular file the system lets change in place, no --compact, which moves bodies, and
// a file whose first bytes are a volume's, so that anything else is told for what it is from
// the whole file as before), else every byte.
struct VolumeRead {
    ByteBuffer bytes;
    std::uint64_t size = 0;  // of the whole file
    // The bytes end inside the directory, past its end marker: the rest of it is unused slots.
    bool unusedRest = false;
};

// The most bytes of the directory read at once: a directory of thousands of blocks is taken a
// piece at a time, from a first piece that holds the end marker of most volumes.
constexpr std::uint64_t firstDirectoryPiece = 8 * lif::blockSize;
constexpr std::uint64_t largestDirectoryPiece = 256 * lif::blockSize;
constexpr std::uint64_t restPiece = 256 * lif::blockSize;  // the rest, seen and let go

// The header and directory of the volume whose first block `head` holds, up to `headEnd`: read
// up to the end marker's piece, then the rest only to see that it holds nothing but unused
// slots (every byte 0xFF, as a new volume's), so that the edit neither holds nor compares them
// and its work follows the part of the directory in use. A rest that holds anything else
// (disk-format fill, a deleted file a walk brings back, whose blocks an edit must not take
// before it commits) is held with the rest, as the edit needs it.
Result<VolumeRead> readDirectory(InputFile& file, ByteBuffer head, const lif::VolumeHeader& header,
                                 std::uint64_t headEnd, std::uint64_t size) {
    const auto readOn = [&](ByteBuffer& into, std::uint64_t until) -> Status {
        Result<ByteBuffer> rest =
            file.readHeldAt(into.size(), static_cast<std::size_t>(until - into.size()));
        if (!rest.ok()) {
            return rest.error();
        }
        into.insert(into.end(), rest.value().begin(), rest.value().end());
        return {};
    };
    std::uint64_t piece = firstDirectoryPiece;
    bool marked = false;
    while (!marked && head.size() < headEnd) {
        const std::uint64_t from = head.size();
        if (const Status read = readOn(head, std::min(headEnd, from + piece)); !read.ok()) {
            return read.error();
        }
        marked = lif::holdsEndMarker(head, header, from);
        piece = std::min(piece * 2, largestDirectoryPiece);
    }
    if (!marked || head.size() >= headEnd || headEnd < header.directoryEnd()) {
        return VolumeRead{std::move(head), size};
    }
    // The rest through one buffer, which the pieces reuse.
    ByteBuffer seen(static_cast<std::size_t>(std::min(headEnd - head.size(), restPiece)));
    for (std::uint64_t at = head.size(); at < headEnd; at += restPiece) {
        const std::span<std::uint8_t> into =
            std::span(seen).first(static_cast<std::size_t>(std::min(restPiece, headEnd - at)));
        const Result<std::size_t> got = file.readAt(at, into);
        if (!got.ok()) {
            return got.error();
        }
        // A rest cut short (the file shrank) is read whole, which tells why.
        if (got.value() != into.size() || !lif::unusedSlotsOnly(into)) {
            if (const Status read = readOn(head, headEnd); !read.ok()) {
                return read.error();
            }
            return VolumeRead{std::move(head), size};
        }
    }
    return VolumeRead{std::move(head), size, true};
}
Result<std::optional<VolumeRead>> readVolume(EditedFile& edit, const Settings& settings,
                                             const std::string& name) {
    InputFile& file = *edit.input();
    const std::optional<std::uint64_t> size = file.knownSize();
    if (size && *size > largestVolumeBytes) {
        return std::optional<VolumeRead>();
    }
    if (size && *size > 0) {
        Result<ByteBuffer> first = file.readHeldAt(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(*size, lif::blockSize)));
        if (!first.ok()) {
            return first.error();
        }
        const bool volume =
            lif::recogniseFile(first.value(), name, *size).form == lif::FileForm::volume;
        // No volume: its first bytes tell what it is, and the rest is never read.
        if (!volume) {
            Result<ByteBuffer> prefix = file.readHeldAt(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(*size, recognisedPrefixBytes)));
            if (!prefix.ok()) {
                return prefix.error();
            }
            return std::optional(VolumeRead{std::move(prefix.value()), *size});
        }
        const std::optional<std::uint64_t> headEnd =
            headBytesForEdit(first.value(), name, *size, settings);
        if (headEnd && edit.wholeReason() == EditedFile::WholeReason::none) {
            // The rest of the header and directory, after the block already read.
            const lif::VolumeHeader header = *lif::parseVolumeHeader(first.value());
            ByteBuffer head = std::move(first.value());
            head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(*headEnd, head.size())));
            Result<VolumeRead> read = readDirectory(file, std::move(head), header, *headEnd, *size);
            if (!read.ok()) {
                return read.error();
            }
            return std::optional(std::move(read.value()));
        }
    }
    Result<std::optional<ByteBuffer>> whole =
        readBounded(file, largestVolumeBytes, [&](ByteView firstBlock) {
            return lif::recogniseFile(firstBlock, name).form == lif::FileForm::volume;
        });
    if (!whole.ok()) {
        return whole.error();
    }
    if (!whole.value()) {
        return std::optional<VolumeRead>();
    }
    const std::uint64_t read = whole.value()->size();
    return std::optional(VolumeRead{std::move(*whole.value()), read});
}

// The reader of the volume file as it stands, a piece at a time.
ReadVolume readerOf(InputFile* file) {
    return [file](std::uint64_t offset, std::span<std::uint8_t> into) {
        const Result<std::size_t> got = file->readAt(offset, into);
        return got.ok() ? got.value() : 0;
    };
}

// Puts the new volume `after` in place of the volume `before` (none for a new volume): in place
// where the edit allows it, else whole (a compaction, a body that moves, a new volume). A
// volume the edit would change in place but that is not a regular file is told as a note.
Status writeVolume(EditedFile& edit, const std::optional<ReadVolumeFile>& before,
                   const lif::VolumeLayout& after, const std::string& name, Console& console) {
    InputFile* file = edit.input();
    if (!before || file == nullptr) {
        return edit.replace(after.image());
    }
    const ReadVolume read = readerOf(file);
    // The new image's bytes over a range: the layout's own when it holds the whole image, else
    // its edits over the volume, made into a buffer of `made` (whose bytes stay where they are
    // as the list grows).
    std::vector<ByteBuffer> made;
    const auto bytesOver = [&](const ByteRange& range) -> std::optional<ByteView> {
        if (after.holdsBodies()) {
            return after.image().subspan(static_cast<std::size_t>(range.start),
                                         static_cast<std::size_t>(range.end - range.start));
        }
        std::optional<ByteBuffer> bytes = editedBytes(range, read, before->size, after);
        if (!bytes) {
            return std::nullopt;
        }
        return ByteView(made.emplace_back(std::move(*bytes)));
    };
    const std::optional<InPlaceEdit> inPlace =
        after.holdsBodies() ? inPlaceEdit(before->head, before->size, read, after.image())
                            : inPlaceEdit(before->head, before->size, after);
    const auto unreadable = [&] {
        return SystemError{"read", name, "its bytes could not be read again"};
    };
    if (!inPlace) {
        const std::optional<ByteView> whole = bytesOver({0, after.imageBytes()});
        return whole ? edit.replace(*whole) : Status(unreadable());
    }
    std::vector<EditedFile::Piece> bodies;
    for (const ByteRange& range : inPlace->bodies) {
        const std::optional<ByteView> bytes = bytesOver(range);
        if (!bytes) {
            return unreadable();
        }
        bodies.push_back(EditedFile::Piece{range.start, *bytes});
    }
    const ByteView commit = after.image().subspan(
        static_cast<std::size_t>(inPlace->commit.start),
        static_cast<std::size_t>(inPlace->commit.end - inPlace->commit.start));
    // The header and directory as read must still stand there when the writing begins.
    const EditedFile::Piece rest{
        0, ByteView(before->head).first(static_cast<std::size_t>(inPlace->read))};
    EditedFile::WholeReason why = EditedFile::WholeReason::none;
    Status written =
        edit.writeInOrder(bodies, EditedFile::Piece{inPlace->commit.start, commit}, rest,
                          after.holdsBodies() ? after.image() : ByteView{}, &why);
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
                 report::operands, report::help);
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
    if (volumeKind == PathKind::missing && settings.value().edits.nameFiles() &&
        !settings.value().source) {
        // Files to remove or rename are on a volume that exists (or the one --from copies):
        // none is made for them.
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

    if (settings.value().source && volumeKind == PathKind::file) {
        // --from never reads VOLUME: a name that stands is refused unopened, so that a FIFO
        // there cannot hold the run waiting for a writer.
        console.line();
        console.errorLine(aboutLine(program, volumeName, report::fromMakesNew));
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
        Result<std::optional<ByteBuffer>> content =
            readBounded(file.value(), largestVolumeBytes, [&](ByteView firstBlock) {
                const lif::FileForm form = lif::recogniseFile(firstBlock, *source).form;
                return form == lif::FileForm::volume || form == lif::FileForm::archivedVolume;
            });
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
        console.notes(program, run->sourceNotes());
    } else if (InputFile* volumeFile = edit.value().input()) {
        Result<std::optional<VolumeRead>> content =
            readVolume(edit.value(), settings.value(), volumeName);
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
        VolumeRead& read = *content.value();
        const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(read.bytes);
        // A pipe or FIFO cannot be read again: held whole.
        const std::size_t headBytes =
            volumeFile->knownSize() ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                          header ? header->directoryEnd() : 0, read.bytes.size()))
                                    : read.bytes.size();
        const ByteView head = ByteView(read.bytes).first(headBytes);
        before = ReadVolumeFile{ByteBuffer(head.begin(), head.end()), read.size};
        Result<PackRun, Refusal> opened =
            PackRun::onVolume(volumeName, std::move(read.bytes), read.size, settings.value(),
                              read.unusedRest, readerOf(volumeFile));
        if (!opened.ok()) {
            std::string message = opened.error().message;
            // The operands in the wrong order: a FILE holds the volume that VOLUME does not.
            if (const std::optional<std::string> volume = volumeAmong(fileNames);
                volume && opened.error().remedy == Remedy::none &&
                !heldFormOf(before->head).signature) {
                std::vector<std::string> others{volumeName};
                std::copy_if(fileNames.begin(), fileNames.end(), std::back_inserter(others),
                             [&](const std::string& name) { return name != *volume; });
                message += report::volumeFirst(*volume, others);
            }
            console.errorLine(report::problemLine({volumeName, message, opened.error().remedy}));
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
        // Nothing asked, or every FILE held already: the volume stays as it is.
        console.lines(finished.report);
        return endRun(console, program, 0);
    }
    if (const Status written =
            writeVolume(edit.value(), before, run->volume(), volumeName, console);
        !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        return endRun(console, program, 1);
    }
    settleInterruptions();  // the new volume is in place: the report tells what happened
    console.lines(finished.report);
    return endRun(console, program, 0);
}
