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

// Writes one output of the form `form` (outputForm's answer) into `outputs`, unless the file at
// its name is `kept` (the volume). A body that cannot be read fails the output, which then takes
// no name.
Result<PendingFile::Committed> store(const OutputDirectory& outputs, const lif::ImageBytes& image,
                                     const PlannedOutput& output,
                                     const std::optional<HeldForm>& form,
                                     OutputDirectory::Kept kept,
                                     const std::function<SystemError()>& unreadBody) {
    if (!form) {
        return unreadBody();
    }
    kept.outputForm = *form;
    Result<PendingFile> file = outputs.create(output.name, output.name, &kept);
    if (!file.ok()) {
        return file.error();
    }
    const Status committed =
        file.value().commitProduced([&](const std::function<bool(ByteView)>& take) -> Status {
            if (!joinedOutputPieces(image, output, take)) {
                return unreadBody();
            }
            return {};
        });
    if (!committed.ok()) {
        return committed.error();
    }
    return file.value().committed();
}

// What the command line asks of the run.
struct Asked {
    std::string volumeName;
    SlotSelection selection;
    bool checking = false;
    bool listing = false;
    bool longListing = false;
    bool toStandardOutput = false;
    bool lifFiles = false;
    bool keepExisting = false;
    std::optional<std::string> directory;
    report::ListingFormat format = report::ListingFormat::text;
};

Asked askedOf(const CommandLine& line) {
    Asked asked;
    const Arguments& arguments = line.operands();
    asked.volumeName = std::string(arguments.at(1));
    for (std::size_t n = 2; n <= arguments.count(); ++n) {
        asked.selection.names.emplace_back(arguments.at(n));
    }
    asked.checking = line.has(report::checkOption);
    asked.listing = line.has(report::listOption);
    asked.longListing = asked.listing && line.has(report::longOption);
    asked.toStandardOutput = line.has(report::toStdoutOption);
    asked.lifFiles = line.has(report::lifFilesOption);
    asked.keepExisting = line.has(report::keepExistingOption);
    if (line.has(report::directoryOption)) {
        asked.directory = std::string(line.value(report::directoryOption));
    }
    asked.format =
        report::listingFormatNamed(line.value(report::formatOption)).value_or(asked.format);
    asked.selection.toEndMarker =
        stopsAtEndMarker(line.has(report::toEndMarkerOption), asked.lifFiles);
    asked.selection.firstNamed = asked.toStandardOutput;
    return asked;
}

// The volume file opened, read and taken as a volume, with what reads its bodies by pieces.
struct VolumeOpened {
    OpenedVolume volume;
    FileIdentity file;
    std::shared_ptr<VolumeBodies> bodies;
};

VolumeOpened openVolumeFile(ReadVolume read, const Asked& asked) {
    std::shared_ptr<VolumeBodies> bodies = read.bodies;
    OpenedVolume volume =
        bodies ? openVolume(
                     std::move(read.content), read.fileBytes,
                     [bodies](std::uint64_t offset, std::size_t count) {
                         return bodies->read(offset, count);
                     },
                     asked.checking)
               : openVolume(std::move(read.content), asked.volumeName, asked.checking);
    return {std::move(volume), read.identity, std::move(bodies)};
}

// The volume's check (--check): its findings and their count; the exit status.
int checkRun(Console& console, const Asked& asked, const OpenedVolume& opened,
             const std::optional<SystemError>& bodyFailure) {
    console.line(report::checking);
    console.line();
    for (const lif::Finding& finding : opened.findings) {
        console.line(report::findingLine(finding));
    }
    if (!opened.findings.empty()) {
        console.line();
    }
    console.line(report::findingCount(opened.findings));
    if (bodyFailure) {
        console.errorLine(cannotLine(program, *bodyFailure));
        return 1;
    }
    if (lif::hasError(opened.findings)) {
        console.errorLine(report::brokenRulesLine(asked.volumeName, opened.findings));
        return 1;
    }
    return opened.damaged() ? 1 : 0;
}

// The unpacking or listing of the slots the walk takes: each slot's entry line (or listing
// line) and its output, written, listed or sent to standard output.
class Unpacking {
  public:
    Unpacking(Console& console, const Asked& asked, const VolumeOpened& opened,
              const std::optional<OutputDirectory>& outputs)
        : console_(console),
          asked_(asked),
          opened_(opened),
          outputs_(outputs),
          image_(opened.volume.walkedImage()),
          kept_{opened.file, "it is the volume being read",
                asked.keepExisting ? std::string(report::keptByOption) : ""},
          standing_(surveyed()),
          run_(
              image_.size(), hostNameRules,
              [this](const PlannedOutput& output) { return standsInTheWay(output); }, fileNameKey,
              asked.lifFiles ? OutputForms::lifFiles : OutputForms::byType,
              opened.volume.heldBytes()),
          catalogues_(image_) {}

    void take(const WalkedSlot& walked) {
        // A listing shows the planned output alone: no entry line, no standard-error line.
        if (asked_.listing) {
            list(walked.slot, run_.plan(walked.slot));
        } else {
            write(unpackStep(run_, walked.slot));
        }
    }

    // The first failure to read a body, told where it stops an output and once more at the end.
    [[nodiscard]] std::optional<SystemError> bodyFailure() const {
        return opened_.bodies ? opened_.bodies->failure() : std::nullopt;
    }

    // The listing's end: the clashes between the live LEX files, a body it could not read, and
    // the usage line.
    void endListing() {
        for (const lif::LexClash& clash : lif::findLexClashes(catalogued_)) {
            console_.line(report::lexClashLine(clash));
        }
        for (const lif::KeywordClash& clash : lif::findKeywordClashes(catalogued_)) {
            console_.line(report::keywordClashLine(clash));
        }
        if (const std::optional<SystemError> failure = bodyFailure()) {
            console_.errorLine(cannotLine(program, *failure));
            allStored_ = false;
        }
    }

    [[nodiscard]] const std::vector<report::ListedEntry>& listed() const { return listed_; }
    [[nodiscard]] bool allStored() const { return allStored_; }
    void failed() { allStored_ = false; }

  private:
    // A listing looks only at the names that stand in the output directory, when it can tell
    // them; a run looks at every name, and again as it writes each output.
    std::optional<std::vector<std::string>> surveyed() const {
        if (!asked_.listing || !outputs_) {
            return std::nullopt;
        }
        std::optional<std::vector<std::string>> names =
            outputs_->standingNames(std::max<std::size_t>(
                listingSurveyMost, static_cast<std::size_t>(opened_.volume.volume.directoryBlocks) *
                                       lif::entriesPerBlock));
        if (names) {
            std::sort(names->begin(), names->end());
        }
        return names;
    }

    // False when nothing can stand at `name`: no directory, or a survey that does not hold it.
    // The answer for the last name asked is kept: the output being planned asks twice.
    bool mayStand(const std::string& name) const {
        if (!outputs_) {
            return false;
        }
        if (!standing_) {
            return true;
        }
        if (standing_->empty()) {
            return false;
        }
        if (!lastStanding_ || lastStanding_->first != name) {
            const bool ascii = std::all_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            lastStanding_.emplace(
                name, !ascii || std::binary_search(standing_->begin(), standing_->end(),
                                                   std::string_view(name), upperCaseLess));
        }
        return lastStanding_->second;
    }

    std::optional<std::string> standsInTheWay(const PlannedOutput& output) const {
        const std::string& name = output.name;
        if (!mayStand(name)) {
            return std::nullopt;
        }
        OutputDirectory::Kept kept = kept_;
        kept.outputForm = formOf(output).value_or(HeldForm{});
        const Status admitted = outputs_->check(name, name, &kept);
        return admitted.ok() ? std::nullopt : std::optional(admitted.error().reason);
    }

    // The form of `output` (outputForm, which reads its first bytes): told once for the output
    // being planned, and taken again when it is written.
    std::optional<HeldForm> formOf(const PlannedOutput& output) const {
        if (!formFound_ || formFound_->first != output.slot.offset) {
            formFound_.emplace(output.slot.offset, outputForm(image_, output));
        }
        return formFound_->second;
    }

    // True when a file of other bytes stands at `output`'s name, which a run would replace (a
    // file that holds the output's bytes already is left as it stands).
    bool replacesOther(const PlannedOutput& output) const {
        if (!mayStand(output.name)) {
            return false;
        }
        std::uint64_t size = 0;
        if (!joinedOutputPieces(image_, output, [&](ByteView piece) {
                size += piece.size();
                return true;
            })) {
            return false;  // the run would not write it: its line says so
        }
        const Result<std::optional<ByteBuffer>> standing = outputs_->existingPrefix(
            output.name, static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, SIZE_MAX)));
        if (!standing.ok() || !standing.value()) {
            return false;
        }
        const ByteBuffer& held = *standing.value();
        if (held.size() != size) {
            return true;
        }
        std::uint64_t at = 0;
        bool alike = true;
        static_cast<void>(joinedOutputPieces(image_, output, [&](ByteView piece) {
            alike = std::equal(piece.begin(), piece.end(),
                               held.begin() + static_cast<std::ptrdiff_t>(at));
            at += piece.size();
            return alike;
        }));
        return !alike;
    }

    SystemError unreadBody() const {
        return bodyFailure().value_or(
            SystemError{"read", asked_.volumeName, "a body could not be read"});
    }

    // The listing line, and under it with --long the LEX tables of a LEX or ROM entry; the live
    // ones are kept for the clashes at the end (a deleted file clashes with nothing).
    void list(const lif::DirectorySlot& slot, const Result<PlannedOutput, OutputRefusal>& output) {
        if (output.ok()) {
            run_.written(output.value());
        }
        report::ListedEntry entry = report::listedEntry(slot, output);
        entry.replacesOther = output.ok() && replacesOther(output.value());
        line_.clear();
        report::appendListingLine(line_, entry);
        console_.line(line_);
        if (asked_.longListing || asked_.format == report::ListingFormat::json) {
            entry.lex = catalogues_.entry(slot.entry);
        }
        if (asked_.longListing && entry.lex) {
            console_.lines(report::lexCatalogueLines(*entry.lex));
            if (!slot.pastEndMarker) {
                catalogued_.push_back({std::string(trimControls(slot.entry.fileName)), *entry.lex});
            }
        }
        // The documents for scripts are written at the end, of every entry listed.
        if (asked_.format != report::ListingFormat::text) {
            listed_.push_back(std::move(entry));
        }
    }

    // A text whose last record runs past its blocks is written cut at their end, and says so.
    void noteCutRecord(const PlannedOutput& output) {
        if (textRecordCut(image_, output)) {
            console_.note(program, report::recordCutNote(output.name));
        }
    }

    void write(const SlotStep& step) {
        console_.line(step.entryLine);
        if (!step.output.ok()) {
            console_.errorLine(*step.errorLine);
            allStored_ = false;
            return;
        }
        const PlannedOutput& output = step.output.value();
        if (asked_.toStandardOutput) {
            console_.data({});  // the file is handed over, even when it is empty
            if (!joinedOutputPieces(image_, output, [&](ByteView piece) {
                    console_.data(piece);
                    return true;
                })) {
                console_.errorLine(cannotLine(program, unreadBody()));
                allStored_ = false;
                return;
            }
            run_.written(output);
            noteCutRecord(output);
            return;
        }
        if (step.errorLine) {
            console_.errorLine(*step.errorLine);
        }
        const Result<PendingFile::Committed> stored = store(
            *outputs_, image_, output, formOf(output), kept_, [this] { return unreadBody(); });
        if (stored.ok()) {
            run_.written(output);
            // A file of other bytes at the name (a newer build, an edited copy) is replaced as
            // cp replaces it, and said, so that it is not lost without a word.
            if (stored.value() == PendingFile::Committed::replaced) {
                console_.note(program, report::replacedOtherNote(output.name));
            }
            noteCutRecord(output);
        } else {
            console_.errorLine(cannotLine(program, stored.error()));
            allStored_ = false;
        }
    }

    Console& console_;
    const Asked& asked_;
    const VolumeOpened& opened_;
    const std::optional<OutputDirectory>& outputs_;
    lif::ImageBytes image_;
    OutputDirectory::Kept kept_;
    std::optional<std::vector<std::string>> standing_;
    ExtractionRun run_;
    lif::VolumeCatalogue catalogues_;
    // The slot whose output's form was last told, and that form.
    mutable std::optional<std::pair<std::uint64_t, std::optional<HeldForm>>> formFound_;
    std::vector<lif::CataloguedFile> catalogued_;
    std::vector<report::ListedEntry> listed_;
    std::string line_;  // the listing line being laid out, its room kept from line to line
    mutable std::optional<std::pair<std::string, bool>> lastStanding_;  // mayStand's last answer
    bool allStored_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, report::options, report::optionRules,
                 report::operands, report::help);
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    if (const std::optional<std::string> misfit = report::formatValueLine(commandLine.value())) {
        console.errorLine(*misfit);
        return endRun(console, program, commandLineErrorStatus);
    }
    const Asked asked = askedOf(commandLine.value());
    if (asked.toStandardOutput) {
        console.reportOnStandardError();
    }
    if (asked.format != report::ListingFormat::text) {
        console.silenceOutput();  // a listing for scripts is the one document on standard output
    }

    printBanner(console, report::title);
    if (asked.volumeName.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }
    console.write(report::progress(asked.volumeName));
    console.flush();
    if (!fileExists(asked.volumeName)) {
        console.line(report::nonexistent);
        console.silencedErrorLine(aboutLine(program, asked.volumeName, noSuchFile));
        return endRun(console, program, 1);
    }
    Result<ReadVolume> read = readVolume(asked.volumeName);
    if (!read.ok()) {
        endProgressOnFailedRead(console, program, report::unreadable, read.error());
        return endRun(console, program, 1);
    }
    console.line();
    VolumeOpened opened = openVolumeFile(std::move(read.value()), asked);

    console.lines(opened.volume.opening);
    console.notes(program, opened.volume.notes);
    if (opened.volume.refusal) {
        console.errorLine(aboutLine(program, asked.volumeName, *opened.volume.refusal));
        return endRun(console, program, 1);
    }
    // An archived image's damaged sectors: the files they hold are written all the same, and
    // the run ends with status 1.
    for (const OpenedVolume::Damage& sector : opened.volume.damage) {
        console.errorLine(report::damageLine(asked.volumeName, sector.text, sector.harmful));
    }
    console.line();
    if (asked.checking) {
        return endRun(console, program,
                      checkRun(console, asked, opened.volume,
                               opened.bodies ? opened.bodies->failure() : std::nullopt));
    }
    if (!asked.listing) {
        console.line(report::converting);
        console.line();
    }

    // Standard output takes no name: no directory is opened, and nothing stands in its way.
    std::optional<OutputDirectory> outputs;
    if (!asked.toStandardOutput) {
        Result<OutputDirectory> directory = OutputDirectory::open(asked.directory.value_or("."));
        if (!directory.ok()) {
            console.errorLine(cannotLine(program, directory.error()));
            return endRun(console, program, 1);
        }
        outputs.emplace(std::move(directory.value()));
    }
    // Standard output takes one file: a name held by several entries names none of them, and
    // the run says how to pick one before it writes anything.
    if (asked.toStandardOutput) {
        if (const std::optional<std::string> several =
                severalHolding(opened.volume, asked.selection.names.front())) {
            console.errorLine(aboutLine(program, asked.selection.names.front(), *several));
            return endRun(console, program, 1);
        }
    }
    // A listing ends with how full the volume is: counted before the walk, whose memory then
    // takes up what the count let go.
    const std::optional<lif::VolumeUsage> usage =
        asked.listing ? openedVolumeUsage(opened.volume) : std::nullopt;
    if (asked.listing) {
        console.line(report::listingHead());
    }
    Unpacking unpacking(console, asked, opened, outputs);
    SlotWalk walk(opened.volume, asked.selection);
    while (interruption() == 0) {
        const std::optional<WalkedSlot> slot = walk.next();
        if (!slot) {
            break;
        }
        unpacking.take(*slot);
    }
    if (asked.listing) {
        unpacking.endListing();
    }
    for (const std::string& name : walk.unfound()) {
        console.errorLine(aboutLine(program, name, report::noSuchEntry));
        unpacking.failed();
    }
    if (asked.listing) {
        const bool lone = opened.volume.lone.has_value();
        const lif::VolumeHeader& header = opened.volume.volume;
        if (usage) {
            console.line(report::usageLine(*usage));
        }
        if (asked.format == report::ListingFormat::csv) {
            console.data(bytesOf(report::listingCsv(unpacking.listed())));
        } else if (asked.format == report::ListingFormat::json) {
            console.data(bytesOf(report::listingJson(lone ? std::nullopt : std::optional(header),
                                                     unpacking.listed(), usage)));
        }
    }
    return endRun(console, program, unpacking.allStored() && !opened.volume.damaged() ? 0 : 1);
}
