// The page's bridge to the program cores: each run takes the bytes and the name of the file the
// user dropped and hands back what the console program would have printed and written.
//
// Every run is the one its program's main calls (diskpeel/run.hpp, magstrip/run.hpp,
// headswap/run.hpp, cardpeel/run.hpp, diskpack/run.hpp), so the page shows what the program
// prints. Only the file access is left out: the input is already in memory, and the outputs go
// back to the page instead of into a directory. Every run returns one object: { stdout, stderr,
// status, files: [{ name, bytes }] (diskpeel's without their bytes, which peeledFiles makes),
// outcome, detail }, texts and names as bytes, exactly as the program would write them;
// `outcome` says what the run came to, for the page to put in words ("written", "warning",
// "renamed", "refused", "notLifVolume", "someNotWritten", "noFiles"), and `detail` the message
// or the count that goes with it.
//
// Every file is offered under the name the program writes on Windows, in ASCII (the portable
// name rules): a download lands on whatever system the user has, often through a .zip, and such
// a name comes out the same on every one of them.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_format.hpp"
#include "card/card_reader.hpp"
#include "card/card_writer.hpp"
#include "card/carried_file.hpp"
#include "cardpeel/report.hpp"
#include "cardpeel/run.hpp"
#include "common/bytes.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/options.hpp"
#include "common/signatures.hpp"
#include "diskpack/report.hpp"
#include "diskpack/run.hpp"
#include "diskpack/settings.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"
#include "diskpeel/run.hpp"
#include "headswap/header_swap.hpp"
#include "headswap/report.hpp"
#include "headswap/run.hpp"
#include "lif/archived_image.hpp"
#include "lif/creation_date.hpp"
#include "lif/file_form.hpp"
#include "lif/formats.hpp"
#include "lif/image_bytes.hpp"
#include "lif/lex_catalogue.hpp"
#include "lif/lif_file.hpp"
#include "lif/output_name.hpp"
#include "lif/volume.hpp"
#include "magstrip/converter.hpp"
#include "magstrip/report.hpp"
#include "magstrip/run.hpp"

namespace {

using namespace lifcard;
using emscripten::val;

struct OutputFile {
    std::string name;
    ByteBuffer bytes;
};

// What one run leaves behind: the text of both streams, lines ending in CR LF as the console
// writes them, the exit status and the files.
struct Run {
    std::string output;
    std::string error;
    int status = 0;
    std::vector<OutputFile> files;
    std::string outcome = "written";
    std::string detail;
    // Where the card's track lines lie in `output` (byte offsets, from and to): the page shows
    // them folded into one line that opens on request. Empty for a run that has none.
    std::size_t tracksFrom = 0;
    std::size_t tracksTo = 0;

    void write(std::string_view text) { output.append(text); }
    void line(std::string_view text = {}) { output.append(text).append("\r\n"); }
    void lines(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            line(text);
        }
    }
    void errorLine(std::string_view text) { error.append(text).append("\r\n"); }
};

// The name a file a program writes under `name` is offered under.
std::string offeredName(const std::string& name) {
    return lif::outputStem(name, NameRules::portable);
}

ByteBuffer bytesFromPage(const val& array) {
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// The size of the page's array `content`, in bytes.
std::uint64_t pageSize(const val& content) {
    return static_cast<std::uint64_t>(content["length"].as<double>());
}

// The bytes of the page's array `content` from `start`, as many of the `count` asked for as it
// holds.
ByteBuffer bytesFromPage(const val& content, std::uint64_t start, std::uint64_t count) {
    const std::uint64_t size = pageSize(content);
    const std::uint64_t from = std::min(start, size);
    return bytesFromPage(
        content.call<val>("subarray", static_cast<double>(from),
                          static_cast<double>(from + std::min(count, size - from))));
}

// The reader of a volume the page holds (`content`): its bytes copied out of the page's array a
// range at a time, so that the module never holds more of it than a run reads.
diskpack::ReadVolume readFromPage(const val& content) {
    return [content](std::uint64_t offset, std::span<std::uint8_t> into) {
        const std::uint64_t size = pageSize(content);
        if (offset >= size) {
            return std::size_t{0};
        }
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size - offset));
        const val part = content.call<val>("subarray", static_cast<double>(offset),
                                           static_cast<double>(offset + count));
        val(emscripten::typed_memory_view(count, into.data())).call<void>("set", part);
        return count;
    };
}

// The reader of the bodies of a volume the page holds (`content`) for diskpeel's walk: exactly
// the bytes asked for, zeros past the end of the page's array (the image is read padded).
lif::ImageBytes::Reader bodiesFromPage(const val& content) {
    return [read = readFromPage(content)](std::uint64_t offset, std::size_t count) {
        ByteBuffer bytes(count, 0);
        read(offset, bytes);
        return std::optional(std::move(bytes));
    };
}

// The volume file the page holds (`content`, named `name`) as diskpeel opens a volume file it can
// read again: a file that begins as a volume as far as its header and directory, its bodies read
// from the page's array when a file's bytes are asked for, so that the module holds no copy of
// them; any other file whole.
diskpeel::OpenedVolume openFromPage(const val& content, const std::string& name) {
    const std::uint64_t size = pageSize(content);
    if (size > 0) {
        if (const std::optional<std::uint64_t> wanted =
                diskpeel::volumeBeginningBytes(bytesFromPage(content, 0, lif::blockSize), size)) {
            return diskpeel::openVolume(bytesFromPage(content, 0, *wanted), size,
                                        bodiesFromPage(content), false);
        }
    }
    return diskpeel::openVolume(bytesFromPage(content), name, false);
}

// A Uint8Array of its own, copied out of the module's memory.
val bytesForPage(ByteView bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

val resultForPage(const Run& run) {
    val files = val::array();
    for (const OutputFile& file : run.files) {
        val entry = val::object();
        entry.set("name", bytesForPage(bytesOf(file.name)));
        entry.set("bytes", bytesForPage(file.bytes));
        files.call<void>("push", entry);
    }
    val result = val::object();
    result.set("stdout", bytesForPage(bytesOf(run.output)));
    result.set("stderr", bytesForPage(bytesOf(run.error)));
    result.set("status", run.status);
    result.set("files", files);
    result.set("outcome", run.outcome);
    result.set("detail", run.detail);
    if (run.tracksTo > run.tracksFrom) {
        val tracks = val::object();
        tracks.set("from", static_cast<double>(run.tracksFrom));
        tracks.set("to", static_cast<double>(run.tracksTo));
        result.set("tracks", tracks);
    }
    return result;
}

// What the page shows of one directory entry, beside the file it became: { slot (its place in
// the directory, from 0), name, type, extension, date, start, blocks, file (the index of its
// file, or -1), refusal, bytes (the body's bytes as the entry announces them, the size
// diskpeel --list shows), hasLex (a LEX file or ROM image, whose LEX tables lexCatalogue reads),
// pastEndMarker (behind the directory's end marker: a deleted file or disk-format fill, which
// holds no file of the volume and takes no edit) }.
val entryForPage(const diskpeel::WalkedSlot& walked, int file, std::string_view refusal) {
    const lif::DirectoryEntry& entry = walked.slot.entry;
    val shown = val::object();
    shown.set("slot", static_cast<double>(walked.place));
    shown.set("pastEndMarker", walked.slot.pastEndMarker);
    shown.set("name", bytesForPage(bytesOf(trimControls(entry.fileName))));
    shown.set("type", entry.fileType);
    shown.set("extension", std::string(lif::ruleForFileType(entry.fileType).extension));
    shown.set("date", diskpeel::report::creationDateText(entry));
    shown.set("start", entry.startRecord);
    shown.set("blocks", entry.fileLength);
    shown.set("bytes", static_cast<double>(lif::announcedBodyBytes(entry)));
    shown.set("file", file);
    shown.set("refusal", std::string(refusal));
    shown.set("hasLex", lif::isLexFileType(entry.fileType) || lif::isRomImageType(entry.fileType));
    return shown;
}

// Where a volume's parts lie, for its block map, from the usage the console's listing counts:
// { blocks, directoryStart, directoryBlocks, files, usedBlocks, freeBlocks, largestGap, free
// (the free runs, each [start, blocks]) }. Nothing when no layout takes the directory.
val layoutForPage(const lif::VolumeHeader& volume, const std::optional<lif::VolumeUsage>& usage) {
    if (!usage) {
        return val::undefined();
    }
    val layout = val::object();
    layout.set("blocks", static_cast<double>(usage->totalBlocks));
    layout.set("directoryStart", volume.directoryStart);
    layout.set("directoryBlocks", volume.directoryBlocks);
    layout.set("files", static_cast<double>(usage->files));
    layout.set("usedBlocks", static_cast<double>(usage->usedBlocks));
    layout.set("freeBlocks", static_cast<double>(usage->freeBlocks));
    layout.set("largestGap", static_cast<double>(usage->largestGap));
    val free = val::array();
    for (const lif::BlockRange& run : usage->freeRuns) {
        val pair = val::array();
        pair.call<void>("push", static_cast<double>(run.start));
        pair.call<void>("push", static_cast<double>(run.length));
        free.call<void>("push", pair);
    }
    layout.set("free", free);
    return layout;
}

// diskpeel's steps over the slots of an opened volume, by diskpeel's own walk, as far as the
// first `mostEntries`: each planned as the console plans it, handed to `take(step, walked)`, and
// its output noted as written when it has one. Returns how many more slots the directory lists.
template <typename Take>
std::uint64_t peelSlots(const diskpeel::OpenedVolume& opened, double mostEntries, Take take) {
    diskpeel::ExtractionRun extraction(opened.walkedImage().size(), NameRules::portable, {}, {},
                                       diskpeel::OutputForms::byType, opened.heldBytes());
    diskpeel::SlotWalk walk(opened, {});
    std::uint64_t shown = 0;
    std::uint64_t left = 0;
    for (std::optional<diskpeel::WalkedSlot> walked = walk.next(); walked; walked = walk.next()) {
        if (static_cast<double>(shown) >= mostEntries) {
            ++left;
            continue;
        }
        ++shown;
        const diskpeel::SlotStep step = diskpeel::unpackStep(extraction, walked->slot);
        take(step, *walked);
        if (step.output.ok()) {
            extraction.written(step.output.value());
        }
    }
    return left;
}

// diskpeel VOLUME, by diskpeel's own run: the header report, one line per file, and the name of
// every file it would write. The page holds no earlier files, so only what the run itself decides
// can keep an output back. The files' bytes are made when the page asks for them (peeledFiles), so
// that a volume opened holds no second copy of its bodies. Beside them, each entry
// the walk met and, for a volume, its layout (a lone LIF file is read as a volume of one entry,
// and has none). A hostile directory may list millions of files: the run goes no further than the
// first `mostEntries`, and tells in `entriesLeft` how many more the directory lists. No LEX table
// is read here: lexCatalogue reads them when the page opens a row.
val runDiskpeel(const val& content, const std::string& volumeName, double mostEntries) {
    using namespace diskpeel;
    Run run;
    run.lines(bannerLines(report::title));
    run.write(report::progress(volumeName));
    run.line();
    OpenedVolume opened = openFromPage(content, volumeName);
    run.lines(opened.opening);
    for (const std::string& note : opened.notes) {
        run.errorLine(noteLine("diskpeel", note));
    }
    if (opened.refusal) {
        run.errorLine(aboutLine("diskpeel", volumeName, *opened.refusal));
        run.status = 1;
        run.outcome = "notLifVolume";
        run.detail = *opened.refusal;
        return resultForPage(run);
    }
    // An archived image's damaged sectors: the files they hold are offered all the same.
    for (const OpenedVolume::Damage& sector : opened.damage) {
        run.errorLine(report::damageLine(volumeName, sector.text, sector.harmful));
    }
    if (opened.damaged()) {
        run.status = 1;
    }
    run.line();
    run.line(report::converting);
    run.line();
    std::int64_t notWritten = 0;
    std::int64_t renamed = 0;
    val entries = val::array();
    val files = val::array();
    int written = 0;
    const std::uint64_t left =
        peelSlots(opened, mostEntries, [&](const SlotStep& step, const WalkedSlot& walked) {
            const Result<PlannedOutput, OutputRefusal>& output = step.output;
            run.line(step.entryLine);
            entries.call<void>("push", entryForPage(walked, output.ok() ? written : -1,
                                                    output.ok() ? "" : output.error().message));
            if (step.errorLine) {
                run.errorLine(*step.errorLine);
            }
            if (!output.ok()) {
                run.status = 1;
                ++notWritten;
                return;
            }
            if (step.errorLine) {
                ++renamed;
            }
            val file = val::object();
            file.set("name", bytesForPage(bytesOf(output.value().name)));
            files.call<void>("push", file);
            ++written;
        });
    if (notWritten > 0) {
        run.outcome = "someNotWritten";
        run.detail = decimal(notWritten);
    } else if (renamed > 0) {
        run.outcome = "renamed";
        run.detail = decimal(renamed);
    } else if (written == 0) {
        run.outcome = "noFiles";
    }
    val result = resultForPage(run);
    result.set("files", files);
    result.set("entries", entries);
    result.set("entriesLeft", static_cast<double>(left));
    if (opened.archive) {
        result.set("archive", std::string(lif::archiveKindName(*opened.archive)));
    }
    result.set("layout", layoutForPage(opened.volume, openedVolumeUsage(opened)));
    return result;
}

// The bytes of the files diskpeel VOLUME writes, as runDiskpeel names them: the one at `index`
// in its list (a Uint8Array), or every one (an array of them) when `index` is negative.
val peeledFiles(const val& content, const std::string& volumeName, double mostEntries,
                double index) {
    const diskpeel::OpenedVolume opened = openFromPage(content, volumeName);
    val all = val::array();
    val one = val::null();
    if (opened.refusal) {
        return index < 0 ? all : one;
    }
    const lif::ImageBytes image = opened.walkedImage();
    double written = 0;
    peelSlots(opened, mostEntries,
              [&](const diskpeel::SlotStep& step, const diskpeel::WalkedSlot&) {
                  if (!step.output.ok()) {
                      return;
                  }
                  if (index < 0 || written == index) {
                      ByteBuffer file;
                      diskpeel::outputPieces(image, step.output.value(), [&](ByteView piece) {
                          file.insert(file.end(), piece.begin(), piece.end());
                          return true;
                      });
                      const val bytes = bytesForPage(file);
                      if (index < 0) {
                          all.call<void>("push", bytes);
                      } else {
                          one = bytes;
                      }
                  }
                  ++written;
              });
    return index < 0 ? all : one;
}

// What the LEX or ROM entry in `slot` (its place in the directory, from 0) of the volume file
// `content` adds to the HP-71, as diskpeel --list --long shows it under the entry, and the
// clashes it is in: { lex (the lines, as bytes), lexTables (the catalogue as the JSON listing
// carries it), lexNotes (how many of the lines say what could not be read), clashes (the clash
// lines the listing ends with that name this entry, as bytes), clashesWith (the name of the
// other entry of each, as bytes; empty for a clash between two tables of the entry itself) };
// null for a slot that holds no LEX file or ROM image. The page asks for it when a row is
// opened, so that opening a volume reads no LEX table. The entries are catalogued in directory
// order within the volume's bounds, as the listing catalogues them, so that the entry's tables
// and notes are those the console shows, and the clashes those among every live entry.
val lexCatalogue(const val& content, const std::string& volumeName, double slot) {
    const diskpeel::OpenedVolume opened = openFromPage(content, volumeName);
    if (opened.refusal) {
        return val::null();
    }
    const auto wanted = static_cast<std::uint64_t>(slot);
    lif::VolumeCatalogue catalogues(opened.walkedImage());
    // Each catalogued file named by its place in `names`, so that two entries of one name stay
    // apart until the lines are worded.
    std::vector<lif::CataloguedFile> catalogued;
    std::vector<std::string> names;
    std::optional<lif::LexCatalogue> asked;
    std::string askedName;
    const auto visit = [&](const lif::DirectorySlot& entry, std::uint64_t place) {
        std::optional<lif::LexCatalogue> catalogue = catalogues.entry(entry.entry);
        if (!catalogue) {
            return;
        }
        const std::string name(trimControls(entry.entry.fileName));
        if (place == wanted) {
            asked = *catalogue;
            askedName = decimal(static_cast<std::int64_t>(names.size()));
        }
        if (!entry.pastEndMarker) {  // a deleted file clashes with nothing
            catalogued.push_back(
                {decimal(static_cast<std::int64_t>(names.size())), std::move(*catalogue)});
        }
        names.push_back(name);
    };
    diskpeel::SlotWalk walk(opened, {});
    for (std::optional<diskpeel::WalkedSlot> walked = walk.next(); walked; walked = walk.next()) {
        visit(walked->slot, walked->place);
    }
    if (!asked) {
        return val::null();
    }
    std::string lines;
    for (const std::string& line : diskpeel::report::lexCatalogueLines(*asked)) {
        lines.append(line).append("\r\n");
    }
    const auto nameOf = [&](const std::string& place) {
        std::size_t at = 0;
        std::from_chars(place.data(), place.data() + place.size(), at);
        return names.at(at);
    };
    std::string clashes;
    val with = val::array();
    for (lif::LexClash clash : lif::findLexClashes(catalogued)) {
        if (clash.firstFile != askedName && clash.secondFile != askedName) {
            continue;
        }
        const bool itself = clash.firstFile == clash.secondFile;
        const std::string other = clash.firstFile == askedName ? clash.secondFile : clash.firstFile;
        clash.firstFile = nameOf(clash.firstFile);
        clash.secondFile = nameOf(clash.secondFile);
        clashes.append(diskpeel::report::lexClashLine(clash)).append("\r\n");
        with.call<void>("push", bytesForPage(bytesOf(itself ? std::string() : nameOf(other))));
    }
    val result = val::object();
    result.set("lex", bytesForPage(bytesOf(lines)));
    result.set("lexTables", diskpeel::report::lexCatalogueJson(*asked));
    result.set("lexNotes", static_cast<double>(asked->notes.size()));
    result.set("clashes", bytesForPage(bytesOf(clashes)));
    result.set("clashesWith", with);
    return result;
}

// magstrip [-49] FILE: the conversion report and the card image, or the refusal. `asText` takes
// the text path whatever the file's extension.
val runMagstrip(const val& content, const std::string& typedInput, bool hp49Target, bool asText) {
    using namespace magstrip;
    Run run;
    run.lines(bannerLines(report::title));
    const ConversionNames names = conversionNames(typedInput, {});
    run.write(report::progress(names));
    run.line();
    run.line();

    const InputReading reading =
        asText ? readInput(bytesFromPage(content), names.inputName, InputPath::text)
               : readInput(bytesFromPage(content), names.inputName);
    const Conversion conversion = convert(reading, hp49Target);
    // A card made closes its report with one line per track; their place is told to the page.
    const std::size_t trackCount =
        conversion.refusal ? 0 : card::trackCountFor(reading.source.roundedSize());
    const std::size_t beforeTracks =
        conversion.report.size() - std::min(trackCount, conversion.report.size());
    for (std::size_t n = 0; n < conversion.report.size(); ++n) {
        if (n == beforeTracks) {
            run.tracksFrom = run.output.size();
        }
        run.line(conversion.report[n]);
    }
    run.tracksTo = trackCount > 0 ? run.output.size() : 0;
    if (conversion.refusal) {
        run.line(report::refusalLine(*conversion.refusal));
        run.error.append(report::abortReport);
        for (const std::string& note : reading.notes) {
            run.errorLine(noteLine("magstrip", note));
        }
        run.status = 1;
        run.outcome = "refused";
        run.detail = conversion.refusal->message;
        return resultForPage(run);
    }
    run.files.push_back({offeredName(names.outputPath), conversion.cardImage});
    for (const std::string& note : reading.notes) {
        run.errorLine(noteLine("magstrip", note));
    }
    if (conversion.warning) {
        run.errorLine(aboutLine("magstrip", names.inputName, *conversion.warning));
        run.status = 1;
        run.outcome = "warning";
        run.detail = *conversion.warning;
    }
    return resultForPage(run);
}

// headswap CARD, by headswap's own run: the new header line, and the file with it, when the file
// starts with one of the two object headers; otherwise an empty line, the reason, and no output
// (the file stays as it was).
val runHeadswap(const val& content, const std::string& fileName) {
    Run run;
    run.lines(bannerLines(headswap::report::title));
    const ByteBuffer bytes = bytesFromPage(content);
    const headswap::Swap swap = headswap::swapRun(fileName, bytes);
    run.line(swap.headerLine);
    if (swap.refusal) {
        run.errorLine(*swap.refusal);
        run.status = 1;
        run.outcome = "refused";
        run.detail = swap.refusalMessage;
    } else {
        run.detail = swap.headerLine;
        run.files.push_back({offeredName(fileName), headswap::swappedContent(bytes)});
    }
    return resultForPage(run);
}

// cardpeel CARD, by cardpeel's own run: the card's report and the file it carries, or the check
// it fails. The run reads no more of the card than cardpeel reads of a card file.
val runCardpeel(const val& content, const std::string& cardName) {
    using namespace cardpeel;
    Run run;
    run.lines(bannerLines(report::title));
    run.write(report::progress(cardName));
    run.line();
    const ByteBuffer bytes = bytesFromPage(content);
    const Peeled peeled =
        peelCard(cardName, ByteView(bytes).first(std::min(bytes.size(), card::cardReadLimit)),
                 bytes.size(), "", false, NameRules::portable);
    if (peeled.refusal) {
        run.errorLine(*peeled.refusal);
        if (peeled.note) {
            run.errorLine(noteLine("cardpeel", *peeled.note));
        }
        run.status = 1;
        run.outcome = "refused";
        run.detail = peeled.refusalMessage;
        return resultForPage(run);
    }
    run.lines(peeled.report);
    run.line(report::outputLine(peeled.output->name));
    run.files.push_back({peeled.output->name, card::outputBytes(*peeled.card, *peeled.output)});
    return resultForPage(run);
}

// The name the page gives each way out of a refusal, for it to word with its own controls.
std::string remedyName(Remedy remedy) {
    switch (remedy) {
        case Remedy::replace:
            return "replace";
        case Remedy::replaceLater:
            return "replaceLater";
        case Remedy::name:
            return "name";
        case Remedy::compact:
            return "compact";
        case Remedy::compactInOrder:
            return "compactInOrder";
        case Remedy::typeCode:
            return "typeCode";
        case Remedy::withoutTypeCode:
            return "withoutTypeCode";
        case Remedy::removeOneFirst:
            return "removeOneFirst";
        case Remedy::rebuild:
            return "rebuild";
        case Remedy::fromArchive:
            return "fromArchive";
        case Remedy::none:
            break;
    }
    return "";
}

// A refusal's line as the page shows it among the run's messages: "diskpack: SUBJECT: MESSAGE",
// without the console's way out, which the page words with its own controls (remedyName).
std::string pageLine(const diskpack::Problem& problem) {
    return aboutLine("diskpack", problem.subject, problem.message);
}

// diskpack's refusals as data: [{ subject, message, remedy }], subject and message as bytes, the
// remedy by remedyName; the page words the way out itself, never by a console option.
val problemsForPage(const std::vector<diskpack::Problem>& problems) {
    val shown = val::array();
    for (const diskpack::Problem& problem : problems) {
        val entry = val::object();
        entry.set("subject", bytesForPage(bytesOf(problem.subject)));
        entry.set("message", bytesForPage(bytesOf(problem.message)));
        entry.set("remedy", remedyName(problem.remedy));
        shown.call<void>("push", entry);
    }
    return shown;
}

// The date a run writes for a moment given in seconds of the local time (the page reads the
// clock and the files' times in the user's zone, or takes one fixed moment for every date, as
// SOURCE_DATE_EPOCH gives the console program); none gives no date.
lif::CreationDateBytes dateAt(const val& seconds) {
    if (!seconds.isNumber()) {
        return {};
    }
    return lif::encodeCreationDate(lif::civilTime(static_cast<std::int64_t>(seconds.as<double>())));
}

// The volume the page holds (`content`, named `volumeName`) as a run of diskpack with `settings`
// takes it: its header and directory alone (`headOnly`) when the edit can go without the bodies
// (diskpack::headBytesForEdit, as for a volume file on the console; the run reads a body from
// the page when it must compare one), else every byte.
struct PageVolume {
    ByteBuffer bytes;
    bool headOnly = false;
};
PageVolume volumeFromPage(const val& content, const std::string& volumeName,
                          const diskpack::Settings& settings) {
    const std::uint64_t size = pageSize(content);
    if (const std::optional<std::uint64_t> headEnd = diskpack::headBytesForEdit(
            bytesFromPage(content, 0, lif::blockSize), volumeName, size, settings)) {
        return {bytesFromPage(content, 0, *headEnd), true};
    }
    return {bytesFromPage(content), false};
}

// What an edit changed of the volume the page holds (`content`, whose first bytes `head` are, the
// header and directory the run took), for the page to make the new volume of: { size (the new
// image's, in bytes), changes: [{ offset, bytes }] }, each run of blocks that differs with its
// new bytes, in order. No body the edit leaves alone is read or handed back.
val changesForPage(const val& content, ByteView head, const lif::VolumeLayout& after) {
    const std::uint64_t size = pageSize(content);
    const diskpack::ReadVolume read = readFromPage(content);
    // The page's array is read whole by `read`: it never falls short, and every run is found.
    const std::vector<diskpack::ByteRange> runs =
        after.holdsBodies() ? diskpack::changedBlocks({}, size, read, after.image()).value()
                            : diskpack::changedBlocks(head, size, after);
    val changes = val::array();
    for (const diskpack::ByteRange& range : runs) {
        val change = val::object();
        change.set("offset", static_cast<double>(range.start));
        if (after.holdsBodies()) {
            change.set("bytes", bytesForPage(after.image().subspan(
                                    static_cast<std::size_t>(range.start),
                                    static_cast<std::size_t>(range.end - range.start))));
        } else {
            change.set("bytes",
                       bytesForPage(diskpack::editedBytes(range, read, size, after).value()));
        }
        changes.call<void>("push", change);
    }
    val edit = val::object();
    edit.set("size", static_cast<double>(after.imageBytes()));
    edit.set("changes", changes);
    return edit;
}

// diskpack ARGUMENTS, by diskpack's own run: the options and operands as typed on the console
// (VOLUME first, then the FILEs); `volumeContent` the volume's bytes (with --from SOURCE, the
// bytes of SOURCE, of which a new VOLUME is made), or null when there is none
// yet; `inputs` one { bytes, time } per FILE, in order; `now` the time a new volume is initialised
// at; `bySlot` { remove: [SLOT], rename: [[SLOT, NEW]] }, the edits of the volume's table rows,
// each on the entry of its row. On success the one file is the finished volume: its bytes for a
// new volume; for an edit of the volume given, `edit` tells what changed of it (changesForPage),
// and the file has no bytes.
val runDiskpack(const val& arguments, const val& volumeContent, const val& inputs, const val& now,
                const val& bySlot) {
    using namespace diskpack;
    Run run;
    const Result<CommandLine, OptionError> commandLine = splitCommandLine(
        emscripten::vecFromJSArray<std::string>(arguments), report::options, report::operands);
    if (!commandLine.ok()) {
        run.errorLine(optionErrorLine("diskpack", commandLine.error(), report::operands));
        run.status = commandLineErrorStatus;
        run.outcome = "refused";
        run.detail = optionErrorLine("diskpack", commandLine.error(), report::operands);
        return resultForPage(run);
    }
    if (const std::optional<std::string> misfit =
            misfitLine("diskpack", commandLine.value(), report::optionRules)) {
        run.errorLine(*misfit);
        run.status = commandLineErrorStatus;
        run.outcome = "refused";
        run.detail = *misfit;
        return resultForPage(run);
    }
    const Arguments& operands = commandLine.value().operands();
    const std::size_t fileCount = operands.count() > 0 ? operands.count() - 1 : 0;
    const Result<Settings, std::string> settings = settingsFrom(commandLine.value());
    if (!settings.ok()) {
        run.errorLine(report::valueErrorLine(settings.error()));
        run.status = commandLineErrorStatus;
        run.outcome = "refused";
        run.detail = settings.error();
        return resultForPage(run);
    }
    Edits edits = settings.value().edits;
    if (!bySlot.isUndefined() && !bySlot.isNull()) {
        const val removals = bySlot["remove"];
        for (unsigned n = 0; !removals.isUndefined() && n < removals["length"].as<unsigned>();
             ++n) {
            edits.slotRemovals.push_back(static_cast<std::uint64_t>(removals[n].as<double>()));
        }
        const val renames = bySlot["rename"];
        for (unsigned n = 0; !renames.isUndefined() && n < renames["length"].as<unsigned>(); ++n) {
            edits.slotRenames.emplace_back(static_cast<std::uint64_t>(renames[n][0].as<double>()),
                                           renames[n][1].as<std::string>());
        }
    }
    run.lines(bannerLines(report::title));
    const std::string volumeName(operands.at(1));
    const bool exists = !volumeContent.isNull();
    run.write(report::progress(volumeName, exists));
    run.line();

    Settings asked = settings.value();
    asked.edits = std::move(edits);
    std::optional<PackRun> packing;
    const bool editing = exists && !asked.source;
    // The header and directory an edit took, which what it changed is told against.
    ByteBuffer head;
    if (exists) {
        // The content is the volume edited, or with --from the volume a new one is made of.
        const std::optional<std::string> source = asked.source;
        PageVolume volume = source ? PageVolume{bytesFromPage(volumeContent), false}
                                   : volumeFromPage(volumeContent, volumeName, asked);
        if (volume.headOnly) {
            head = volume.bytes;
        }
        Result<PackRun, Refusal> opened =
            source ? PackRun::fromVolume(*source, std::move(volume.bytes), std::move(asked))
            : volume.headOnly
                ? PackRun::onVolume(volumeName, std::move(volume.bytes), pageSize(volumeContent),
                                    std::move(asked), false, readFromPage(volumeContent))
                : PackRun::onVolume(volumeName, std::move(volume.bytes), std::move(asked));
        if (!opened.ok()) {
            const Problem problem{source.value_or(volumeName), opened.error().message,
                                  opened.error().remedy};
            run.errorLine(pageLine(problem));
            run.status = 1;
            run.outcome = "refused";
            run.detail = opened.error().message;
            val result = resultForPage(run);
            result.set("problems", problemsForPage({problem}));
            return result;
        }
        packing.emplace(std::move(opened.value()));
    } else {
        packing.emplace(PackRun::onNewVolume(std::move(asked), dateAt(now)));
    }
    for (std::size_t n = 0; n < fileCount; ++n) {
        const std::string name(operands.at(n + 2));
        const val input = inputs[n];
        for (const std::string& note : packing->add(name, bytesFromPage(input["bytes"]),
                                                    [&] { return dateAt(input["time"]); })) {
            run.errorLine(noteLine("diskpack", note));
        }
    }
    const PackRun::Finished finished = packing->finish();
    if (!finished.errors.empty()) {
        // Every refusal of the page's own inputs is a problem; a FILE that could not be read
        // (never one the page holds) is a console line alone.
        for (const Problem& problem : finished.problems) {
            run.errorLine(pageLine(problem));
        }
        if (finished.problems.empty()) {
            for (const std::string& error : finished.errors) {
                run.errorLine(error);
            }
        }
        run.status = 1;
        run.outcome = "refused";
        run.detail = decimal(static_cast<std::int64_t>(finished.errors.size()));
        val result = resultForPage(run);
        result.set("problems", problemsForPage(finished.problems));
        return result;
    }
    run.lines(finished.report);
    if (editing) {
        run.files.push_back({offeredName(volumeName), {}});
        val result = resultForPage(run);
        result["files"][0].set("bytes", val::undefined());
        if (finished.write) {
            result.set("edit", changesForPage(volumeContent, head, packing->volume()));
        } else {
            // Nothing to write (every FILE held already): the volume stays as it stands.
            val edit = val::object();
            edit.set("size", static_cast<double>(pageSize(volumeContent)));
            edit.set("changes", val::array());
            result.set("edit", edit);
        }
        return result;
    }
    run.files.push_back(
        {offeredName(volumeName), ByteBuffer(packing->image().begin(), packing->image().end())});
    return resultForPage(run);
}

// What the suite's one recogniser of forms makes of the file the page holds (`content`, named
// `fileName`): told by its first bytes and its size, so that no more of it is copied.
lif::RecognisedFile recognisedFromPage(const val& content, const std::string& fileName) {
    return lif::recogniseFile(bytesFromPage(content, 0, recognisedPrefixBytes), fileName,
                              pageSize(content));
}

// Which programs the page runs first for a file, by what the suite's one recogniser of forms
// makes of it (lif::recogniseFile): "volume" (a LIF volume), "card" (an HP 48/49 object, or a
// .CRD file whose header is damaged: the run says what it found), "file" (a lone LIF file, also
// one cut short: magstrip says what it lacks), "rom" (a ROM body or a hex dump of one), "text"
// (plain text, or a .TXT file), "foreign" (a file of another kind, formWords says which) or
// "unknown".
std::string kindOf(const val& content, const std::string& fileName) {
    const lif::RecognisedFile seen = recognisedFromPage(content, fileName);
    switch (seen.form) {
        case lif::FileForm::volume:
        case lif::FileForm::archivedVolume:  // opened as the volume it holds
            return "volume";
        case lif::FileForm::card:
            return "card";
        case lif::FileForm::lifFile:
        case lif::FileForm::cutShortLifFile:
        case lif::FileForm::hp71HexFile:  // taken as the LIF file it spells
            return "file";
        case lif::FileForm::romBody:
        case lif::FileForm::romHexDump:  // taken as the ROM body it spells
            return "rom";
        case lif::FileForm::text:
            return "text";
        case lif::FileForm::foreign:
            return "foreign";
        case lif::FileForm::unknown:
            break;
    }
    if (upperCase(extensionOf(fileName)) == magstrip::cardExtension) {
        return "card";
    }
    return "unknown";
}

// The label diskpack gives a volume for `typed` (upper-cased), and what keeps it from being one,
// in words, as diskpack --label judges it: { label, fault } (fault empty when it is one).
val volumeLabelFor(const std::string& typed) {
    const std::string label = upperCase(typed);
    val result = val::object();
    result.set("label", label);
    result.set("fault", diskpack::labelFault(label).value_or(""));
    return result;
}

// What a file is, in words: "a PDF document", "a card image".
std::string formWordsOf(const val& content, const std::string& fileName) {
    return lif::formWords(recognisedFromPage(content, fileName));
}

}  // namespace

EMSCRIPTEN_BINDINGS(lifcard) {
    // The mark of an entry behind the directory's end marker, as the console's listing shows it.
    emscripten::constant("pastEndMarkerMark", std::string(diskpeel::report::pastEndMarkerMark));
    emscripten::function("kindOf", &kindOf);
    emscripten::function("formWords", &formWordsOf);
    emscripten::function("volumeLabelFor", &volumeLabelFor);
    emscripten::function("offeredName", &offeredName);
    emscripten::function("diskpeel", &runDiskpeel);
    emscripten::function("peeledFiles", &peeledFiles);
    emscripten::function("lexCatalogue", &lexCatalogue);
    emscripten::function("magstrip", &runMagstrip);
    emscripten::function("headswap", &runHeadswap);
    emscripten::function("cardpeel", &runCardpeel);
    emscripten::function("diskpack", &runDiskpack);
}
