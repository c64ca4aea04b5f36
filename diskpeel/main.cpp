// diskpeel: unpacks a LIF volume image into single files in the current directory.
//
// Prints the volume header, walks the directory and writes every entry that holds a file:
// text types as plain text with CR LF line ends, ROM types as their bare body, all others as
// LIF files (the directory entry followed by the body). No output replaces the volume, an
// earlier output of the same run, or a file the user may not write. NAMEs after the volume take
// only the entries they name, as the HP-71 finds a file. Options: --list lists the entries and
// what a run would write them as instead, --directory writes into another directory,
// --to-end-marker stops at the directory's end marker, --lif-files writes every entry as a LIF
// file, --to-stdout writes the one entry named to standard output, --keep-existing keeps every
// file at an output's name, --long adds to the listing the LEX tables and keywords of LEX and
// ROM entries and the clashes between them. A lone LIF file is unpacked as a volume of one entry.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/system.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"
#include "diskpeel/run.hpp"
#include "lif/lex_catalogue.hpp"
#include "lif/volume.hpp"
#include "lif/volume_check.hpp"

using namespace lifcard;
using namespace lifcard::diskpeel;

namespace {

constexpr std::string_view program = "diskpeel";
// A listing reads the names of an output directory of up to this many entries (or as many as
// the volume's directory has slots) instead of looking at each output's name.
constexpr std::size_t listingSurveyMost = 4096;

// A volume file kept open while the run reads its bodies by pieces, and the first failure to
// read one (a file that shrank while being read), told once the run reaches it. Small pieces
// come from a window read ahead, so that the many small bodies of a volume, which lie one after
// another, take a read between them and not one each.
class VolumeBodies {
  public:
    explicit VolumeBodies(InputFile file) : file_(std::move(file)) {}

    std::optional<ByteBuffer> read(std::uint64_t offset, std::size_t count) {
        if (failure_) {
            return std::nullopt;
        }
        if (count >= readAhead) {
            return take(file_.readHeldAt(offset, count));
        }
        if (offset < windowStart_ || offset - windowStart_ + count > window_.size()) {
            std::optional<ByteBuffer> window = take(file_.readHeldAt(offset, readAhead));
            if (!window) {
                return std::nullopt;
            }
            window_ = std::move(*window);
            windowStart_ = offset;
        }
        const auto from = window_.begin() + static_cast<std::ptrdiff_t>(offset - windowStart_);
        return ByteBuffer(from, from + static_cast<std::ptrdiff_t>(count));
    }

    [[nodiscard]] const std::optional<SystemError>& failure() const { return failure_; }

  private:
    static constexpr std::size_t readAhead = std::size_t{256} * 1024;

    std::optional<ByteBuffer> take(Result<ByteBuffer> read) {
        if (!read.ok()) {
            failure_ = read.error();
            return std::nullopt;
        }
        return std::move(read.value());
    }

    InputFile file_;
    ByteBuffer window_;
    std::uint64_t windowStart_ = 0;
    std::optional<SystemError> failure_;
};

// The volume as read. A regular file or device that begins as a volume is read as far as its
// header and directory, and kept open for the bodies the run reads; anything else (a pipe, an
// archived image, a lone LIF file) is read whole and closed again. Which file it is, so that no
// output replaces it.
struct ReadVolume {
    ByteBuffer content;  // the whole file, or its beginning when `bodies` reads the rest
    FileIdentity identity;
    std::shared_ptr<VolumeBodies> bodies;
    std::uint64_t fileBytes = 0;
};

Result<ReadVolume> readVolume(const std::string& name) {
    Result<InputFile> opened = InputFile::open(name);
    if (!opened.ok()) {
        return opened.error();
    }
    InputFile& file = opened.value();
    const FileIdentity identity = file.identity();
    if (const std::optional<std::uint64_t> size = file.knownSize(); size && *size > 0) {
        Result<ByteBuffer> start = file.readAt(0, lif::blockSize);
        if (!start.ok()) {
            return start.error();
        }
        if (const std::optional<std::uint64_t> wanted =
                volumeBeginningBytes(start.value(), *size)) {
            Result<ByteBuffer> beginning = file.readHeldAt(0, static_cast<std::size_t>(*wanted));
            if (!beginning.ok()) {
                return beginning.error();
            }
            return ReadVolume{std::move(beginning.value()), identity,
                              std::make_shared<VolumeBodies>(std::move(file)), *size};
        }
    }
    // Read whole while its first block may begin a file the run takes: anything else is
    // refused for what its first bytes are, the rest of a stream unread.
    ByteBuffer content;
    bool memoryShort = false;
    const Status read = file.readPieces([&](ByteView piece) {
        try {
            content.insert(content.end(), piece.begin(), piece.end());
        } catch (const std::bad_alloc&) {
            memoryShort = true;
            return false;
        }
        return content.size() < lif::blockSize ||
               mayBeTaken(ByteView(content).first(lif::blockSize));
    });
    if (!read.ok()) {
        return read.error();
    }
    if (memoryShort) {
        return SystemError{"read", name, "not enough memory"};
    }
    return ReadVolume{std::move(content), identity, nullptr, 0};
}

// Hands the pieces of `output` to `take` in pieces of up to outputPieceBytes: the many small
// pieces of a text output (each line and its line end) are joined first, since each piece is
// written as it comes. False when a body cannot be read.
bool joinedOutputPieces(const lif::ImageBytes& image, const PlannedOutput& output,
                        const std::function<bool(ByteView)>& take) {
    ByteBuffer joined;
    bool wanted = true;
    const auto handOn = [&] {
        if (!joined.empty()) {
            wanted = take(joined);
            joined.clear();
        }
        return wanted;
    };
    const bool read = outputPieces(image, output, [&](ByteView piece) {
        if (joined.empty() && piece.size() >= outputPieceBytes) {
            return take(piece);
        }
        joined.insert(joined.end(), piece.begin(), piece.end());
        return joined.size() < outputPieceBytes || handOn();
    });
    if (read && wanted) {
        handOn();
    }
    return read;
}

// Writes one output into `outputs`, unless the file at its name is `kept` (the volume). A body
// that cannot be read fails the output, which then takes no name.
Status store(const OutputDirectory& outputs, const lif::ImageBytes& image,
             const PlannedOutput& output, OutputDirectory::Kept kept,
             const std::function<SystemError()>& unreadBody) {
    const std::optional<HeldForm> form = outputForm(image, output);
    if (!form) {
        return unreadBody();
    }
    kept.outputForm = *form;
    Result<PendingFile> file = outputs.create(output.name, output.name, &kept);
    if (!file.ok()) {
        return file.error();
    }
    return file.value().commitProduced([&](const std::function<bool(ByteView)>& take) -> Status {
        if (!joinedOutputPieces(image, output, take)) {
            return unreadBody();
        }
        return {};
    });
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
    const CommandLine& asked = commandLine.value();
    const Arguments& arguments = asked.operands();
    if (const std::optional<std::string> misfit = report::formatValueLine(asked)) {
        console.errorLine(*misfit);
        return endRun(console, program, commandLineErrorStatus);
    }
    const bool checking = asked.has(report::checkOption);
    const bool toStandardOutput = asked.has(report::toStdoutOption);
    if (toStandardOutput) {
        console.reportOnStandardError();
    }
    // A listing for scripts is the one document on standard output.
    const report::ListingFormat format =
        report::listingFormatNamed(asked.value(report::formatOption))
            .value_or(report::ListingFormat::text);
    if (format != report::ListingFormat::text) {
        console.silenceOutput();
    }

    printBanner(console, report::title);
    const std::string volumeName(arguments.at(1));
    if (volumeName.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }
    // The entries asked for by name; every entry when none is named.
    std::vector<std::string> wanted;
    for (std::size_t n = 2; n <= arguments.count(); ++n) {
        wanted.emplace_back(arguments.at(n));
    }
    std::vector<bool> found(wanted.size(), false);
    std::vector<report::ListedEntry> listed;

    console.write(report::progress(volumeName));
    console.flush();
    if (!fileExists(volumeName)) {
        console.line(report::nonexistent);
        console.silencedErrorLine(aboutLine(program, volumeName, noSuchFile));
        return endRun(console, program, 1);
    }
    Result<ReadVolume> volumeRead = readVolume(volumeName);
    if (!volumeRead.ok()) {
        endProgressOnFailedRead(console, program, report::unreadable, volumeRead.error());
        return endRun(console, program, 1);
    }
    console.line();
    const FileIdentity volumeFile = volumeRead.value().identity;
    const std::shared_ptr<VolumeBodies> bodies = volumeRead.value().bodies;
    OpenedVolume opened =
        bodies ? openVolume(
                     std::move(volumeRead.value().content), volumeRead.value().fileBytes,
                     [bodies](std::uint64_t offset, std::size_t count) {
                         return bodies->read(offset, count);
                     },
                     checking)
               : openVolume(std::move(volumeRead.value().content), volumeName, checking);
    // The first failure to read a body, told where it stops an output and once more at the end.
    const auto bodyFailure = [&]() -> std::optional<SystemError> {
        return bodies ? bodies->failure() : std::nullopt;
    };
    const auto unreadBody = [&]() -> SystemError {
        return bodyFailure().value_or(SystemError{"read", volumeName, "a body could not be read"});
    };
    const std::optional<LoneFileVolume>& lone = opened.lone;
    const std::vector<lif::Finding>& findings = opened.findings;
    const lif::VolumeHeader& volume = opened.volume;
    const lif::ImageBytes walked = opened.walkedImage();

    console.lines(opened.opening);
    console.notes(program, opened.notes);
    if (opened.refusal) {
        console.errorLine(aboutLine(program, volumeName, *opened.refusal));
        return endRun(console, program, 1);
    }
    // An archived image's damaged sectors: the files they hold are written all the same, and
    // the run ends with status 1.
    for (const OpenedVolume::Damage& sector : opened.damage) {
        console.errorLine(report::damageLine(volumeName, sector.text, sector.harmful));
    }
    const bool damaged = opened.damaged();
    console.line();
    if (checking) {
        console.line(report::checking);
        console.line();
        for (const lif::Finding& finding : findings) {
            console.line(report::findingLine(finding));
        }
        if (!findings.empty()) {
            console.line();
        }
        console.line(report::findingCount(findings));
        if (const std::optional<SystemError> failure = bodyFailure()) {
            console.errorLine(cannotLine(program, *failure));
            return endRun(console, program, 1);
        }
        if (lif::hasError(findings)) {
            console.errorLine(report::brokenRulesLine(volumeName, findings));
            return endRun(console, program, 1);
        }
        return endRun(console, program, damaged ? 1 : 0);
    }
    const bool listing = asked.has(report::listOption);
    if (!listing) {
        console.line(report::converting);
        console.line();
    }

    // Standard output takes no name: no directory is opened, and nothing stands in its way.
    std::optional<OutputDirectory> outputs;
    if (!toStandardOutput) {
        Result<OutputDirectory> opened = OutputDirectory::open(
            asked.has(report::directoryOption) ? asked.value(report::directoryOption) : ".");
        if (!opened.ok()) {
            console.errorLine(cannotLine(program, opened.error()));
            return endRun(console, program, 1);
        }
        outputs.emplace(std::move(opened.value()));
    }
    if (listing) {
        console.line(report::listingHead());
    }
    // The listing and the run plan alike, the checks of what stands at each name included.
    const OutputDirectory::Kept kept{
        volumeFile, "it is the volume being read",
        asked.has(report::keepExistingOption) ? std::string(report::keptByOption) : ""};
    // A listing looks only at the names that stand in the output directory, when it can tell
    // them; a run looks at every name, and again as it writes each output.
    std::optional<std::vector<std::string>> standing;
    if (listing && outputs) {
        standing = outputs->standingNames(std::max<std::size_t>(
            listingSurveyMost, static_cast<std::size_t>(volume.directoryBlocks) *
                                   (lif::blockSize / lif::entry::size)));
        if (standing) {
            std::sort(standing->begin(), standing->end());
        }
    }
    const auto standsThere = [&](const std::string& name) {
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return !standing || !ascii ||
               std::binary_search(standing->begin(), standing->end(), upperCase(name));
    };
    ExtractionRun run(
        walked.size(), hostNameRules,
        [&](const PlannedOutput& output) -> std::optional<std::string> {
            const std::string& name = output.name;
            if (!outputs || !standsThere(name)) {
                return std::nullopt;
            }
            // What stands there is weighed against the output's own form, as store() does.
            OutputDirectory::Kept planned = kept;
            planned.outputForm = outputForm(walked, output).value_or(HeldForm::other);
            const Status admitted = outputs->check(name, name, &planned);
            return admitted.ok() ? std::nullopt : std::optional(admitted.error().reason);
        },
        fileNameKey,
        asked.has(report::lifFilesOption) ? OutputForms::lifFiles : OutputForms::byType,
        opened.heldBytes());
    bool allStored = true;
    // The slot is one the command line asks for: every slot when no NAME is given.
    const auto slotNumber = [&](const lif::DirectorySlot& slot) -> std::uint64_t {
        return lone ? 0 : (slot.offset - volume.directoryOffset()) / lif::entry::size;
    };
    // A NAME@SLOT that a file holds as its own name names that file alone, as diskpack takes it.
    std::vector<bool> heldAsTyped(wanted.size(), false);
    if (!lone && !wanted.empty()) {
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(opened.image, volume)) {
            for (std::size_t n = 0; n < wanted.size(); ++n) {
                heldAsTyped[n] = heldAsTyped[n] || lif::namesFile(wanted[n], slot.entry);
            }
        }
    }
    const auto isWanted = [&](const lif::DirectorySlot& slot) {
        bool named = wanted.empty();
        for (std::size_t n = 0; n < wanted.size(); ++n) {
            if (lif::namesFileInSlot(wanted[n], slotNumber(slot), slot.entry, heldAsTyped[n])) {
                found[n] = true;
                named = true;
            }
        }
        return named;
    };
    // The long listing: the LEX tables of every LEX and ROM entry, and the clashes at the end
    // between the live ones (a deleted file behind the end marker clashes with nothing).
    const bool longListing = listing && asked.has(report::longOption);
    std::vector<lif::CataloguedFile> catalogued;
    lif::VolumeCatalogue catalogues(walked);
    const auto noteCutRecord = [&](const PlannedOutput& output) {
        if (textRecordCut(walked, output)) {
            console.note(program, report::recordCutNote(output.name));
        }
    };
    const auto unpack = [&](const lif::DirectorySlot& slot) {
        if (!isWanted(slot)) {
            return;
        }
        const SlotStep step = unpackStep(run, slot);
        const Result<PlannedOutput, OutputRefusal>& output = step.output;
        if (listing) {
            if (output.ok()) {
                run.written(output.value());
            }
            listed.push_back(report::listedEntry(slot, output));
            console.line(report::listingLine(listed.back()));
            if (longListing || format == report::ListingFormat::json) {
                listed.back().lex = catalogues.entry(slot.entry);
            }
            if (longListing && listed.back().lex) {
                console.lines(report::lexCatalogueLines(*listed.back().lex));
            }
            if (longListing && listed.back().lex && !slot.pastEndMarker) {
                catalogued.push_back(
                    {std::string(trimControls(slot.entry.fileName)), *listed.back().lex});
            }
            return;
        }
        console.line(step.entryLine);
        if (!output.ok()) {
            console.errorLine(*step.errorLine);
            allStored = false;
            return;
        }
        if (toStandardOutput) {
            if (!joinedOutputPieces(walked, output.value(), [&](ByteView piece) {
                    console.data(piece);
                    return true;
                })) {
                console.errorLine(cannotLine(program, unreadBody()));
                allStored = false;
                return;
            }
            run.written(output.value());
            noteCutRecord(output.value());
            return;
        }
        if (step.errorLine) {
            console.errorLine(*step.errorLine);
        }
        const Status stored = store(*outputs, walked, output.value(), kept, unreadBody);
        if (stored.ok()) {
            run.written(output.value());
            noteCutRecord(output.value());
        } else {
            console.errorLine(cannotLine(program, stored.error()));
            allStored = false;
        }
    };
    // Standard output takes one file: a name held by several entries names none of them, and
    // the run says how to pick one before it writes anything.
    if (toStandardOutput && !lone) {
        std::vector<std::uint64_t> holding;
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(opened.image, volume)) {
            if (lif::namesFile(wanted.front(), slot.entry)) {
                holding.push_back(slotNumber(slot));
            }
        }
        if (holding.size() > 1) {
            console.errorLine(
                aboutLine(program, wanted.front(), lif::heldBySeveral(wanted.front(), holding)));
            return endRun(console, program, 1);
        }
    }
    if (lone) {
        unpack(lone->slot);
    } else {
        const bool toEndMarker = stopsAtEndMarker(asked.has(report::toEndMarkerOption),
                                                  asked.has(report::lifFilesOption));
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(opened.image, volume)) {
            if (interruption() != 0 || (toEndMarker && slot.pastEndMarker) ||
                (toStandardOutput && found.front())) {
                break;
            }
            unpack(slot);
        }
    }
    for (const lif::LexClash& clash : lif::findLexClashes(catalogued)) {
        console.line(report::lexClashLine(clash));
    }
    // A listing tells a body it could not read (its LEX tables) once, at the end.
    if (const std::optional<SystemError> failure = bodyFailure(); failure && listing) {
        console.errorLine(cannotLine(program, *failure));
        allStored = false;
    }
    for (std::size_t n = 0; n < wanted.size(); ++n) {
        if (!found[n]) {
            console.errorLine(aboutLine(program, wanted[n], report::noSuchEntry));
            allStored = false;
        }
    }
    if (listing) {
        // The walk is done: the image is the layout's now.
        const bool wasLone = lone.has_value();
        const std::optional<lif::VolumeUsage> usage = volumeUsage(std::move(opened));
        if (usage) {
            console.line(report::usageLine(*usage));
        }
        if (format == report::ListingFormat::csv) {
            console.data(bytesOf(report::listingCsv(listed)));
        } else if (format == report::ListingFormat::json) {
            console.data(bytesOf(report::listingJson(wasLone ? std::nullopt : std::optional(volume),
                                                     listed, usage)));
        }
    }
    return endRun(console, program, allStored && !damaged ? 0 : 1);
}
