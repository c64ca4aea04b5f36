// The lines of diskpack's report.
#include "diskpack/report.hpp"

#include "common/format.hpp"
#include "lif/header_report.hpp"

namespace lifcard::diskpack::report {

namespace {

// Every kind but compacted is the entry's line with a word after it; compacted leaves the switch
// and gives a line that shows no entry, since compaction moves many files rather than one.
std::string changeLine(const Change& change) {
    const std::string entry = lif::report::entryLine(change.entry);
    switch (change.kind) {
        case Change::Kind::added:
            return entry + " added";
        case Change::Kind::replaced:
            return entry + " replaced";
        case Change::Kind::unchanged:
            return entry + " unchanged (the volume holds these bytes already)";
        case Change::Kind::removed:
            return entry + " removed";
        case Change::Kind::renamed:
            return entry + " renamed from " + std::string(trimControls(change.oldName));
        case Change::Kind::compacted:
            break;
    }
    return "Volume compacted";
}

// Only a value of exactly 1 takes the singular: count(0, "file", "files") gives "0 files",
// count(1, ...) gives "1 file".
std::string count(std::uint64_t value, std::string_view one, std::string_view many) {
    return decimal(static_cast<std::int64_t>(value)) + " " + std::string(value == 1 ? one : many);
}

}  // namespace

std::string progress(std::string_view volumeName, bool exists) {
    return std::string(exists ? "Reading volume " : "Creating volume ") + std::string(volumeName) +
           " ... ";
}

// Lines come in a fixed order: the header report, a blank line, the packing line, a blank line,
// the change lines, the cleared-slots line, a blank line, then the usage line.
std::vector<std::string> finishedLines(const lif::VolumeLayout& volume,
                                       const std::vector<Change>& changes,
                                       std::uint64_t clearedSlots) {
    std::vector<std::string> lines = lif::report::headerLines(volume.header());
    lines.emplace_back();
    lines.emplace_back(packing);
    lines.emplace_back();
    for (const Change& change : changes) {
        lines.push_back(changeLine(change));
    }
    // The caller passes 0 when the volume is not written, so this line then never appears.
    if (clearedSlots > 0) {
        lines.push_back(count(clearedSlots, "slot", "slots") +
                        " behind the end marker cleared (deleted files)");
    }
    // The blank line before the usage line is added only when change or cleared-slot lines were
    // printed; with neither, the blank after the packing line already separates it, and two blanks
    // in a row are avoided.
    if (!changes.empty() || clearedSlots > 0) {
        lines.emplace_back();
    }
    // The usage is taken from the volume as it stands after the edits, not as it was read.
    const lif::VolumeUsage usage = volume.usage();
    lines.push_back(count(usage.files, "file", "files") + ", " +
                    count(usage.usedBlocks, "block", "blocks") + " used, " +
                    count(usage.freeBlocks, "block", "blocks") + " free");
    return lines;
}

// Each text carries its own leading separator (a space and parenthesis, a semicolon or a comma),
// so problemLine can append it straight after the message; Remedy::none gives an empty string and
// adds nothing.
std::string remedyWords(Remedy remedy, std::string_view subject) {
    switch (remedy) {
        case Remedy::replace:
            return " (--replace replaces it)";
        case Remedy::replaceLater:
            return " (--replace lets the later replace the earlier)";
        case Remedy::name:
            return "; --name gives one";
        case Remedy::compact:
            return " (--compact joins them)";
        case Remedy::compactInOrder:
            return " (--compact puts the files in order)";
        case Remedy::typeCode:
            return ", or a raw body with --type CODE";
        case Remedy::rebuild:
            return "; diskpeel --check lists every error; no edit is made on such a volume: unpack "
                   "its files with diskpeel and pack them onto a new volume";
        case Remedy::removeOneFirst:
            return "; --remove NAME@SLOT takes one off first";
        case Remedy::withoutTypeCode:
            return "; a text file goes onto the volume as text without --type";
        case Remedy::fromArchive:
            // The refused file's own name goes into the suggested command, so the line can be run
            // as shown with only NEW.LIF and the FILEs changed.
            return "; diskpack --from " + shownName(subject) +
                   " NEW.LIF [FILE...] makes a LIF volume of it";
        case Remedy::none:
            break;
    }
    return {};
}

std::string problemLine(const Problem& problem) {
    return aboutLine("diskpack", problem.subject,
                     problem.message + remedyWords(problem.remedy, problem.subject));
}

// The result begins with "; " so that it reads as a tail to another message; the other operands
// follow in the order given.
std::string volumeFirst(std::string_view volumeFile, const std::vector<std::string>& others) {
    std::string order = "; the volume comes first: diskpack " + shownName(volumeFile);
    for (const std::string& other : others) {
        order += " " + shownName(other);
    }
    return order;
}

// The "diskpack: " prefix matches problemLine's, so every refusal the run prints starts alike.
std::string valueErrorLine(std::string_view message) {
    return "diskpack: " + std::string(message) + " (try --help)";
}

std::vector<std::string> help() {
    return helpLines({
        "diskpack",
        "[OPTIONS] [--] VOLUME [FILE...]",
        {"Puts HP-71 files onto the LIF volume image VOLUME, creating it when it does",
         "not exist. A FILE may be a LIF file (kept byte for byte), a card image, a",
         ".TXT text file, a .ROM body, or a raw body with --type. The new image is",
         "written (in place, or over VOLUME whole) only when every FILE and edit is", "taken."},
        operands,
        options,
        {"  0  the volume written; also the usage line",
         "  1  a FILE or an edit refused, or VOLUME unreadable, not a LIF volume or",
         "     not written (it is then left as it was)"},
        {"  diskpack GAMES.LIF GAME.BAS NOTES.TXT   adds two files to GAMES.LIF",
         "  SOURCE_DATE_EPOCH sets every date the run writes (reproducible images)"},
    });
}

// The article is "an" only for ImageDisk; every other archive kind gets "a", as in "a TeleDisk
// image is not rewritten".
Refusal archiveNotEdited(lif::ArchiveKind kind) {
    return {std::string(kind == lif::ArchiveKind::imageDisk ? "an " : "a ") +
                std::string(lif::archiveKindName(kind)) + " image is not rewritten",
            Remedy::fromArchive};
}

std::string notChangedInPlace(std::string_view volumeName) {
    return shownName(volumeName) + ": not a regular file, so it is not changed in place";
}

// The damage text comes last, after the colon, because it may be several sector reports joined
// with "; ".
std::string damagedSource(std::string_view damage) {
    return "damaged, so its volume is not copied (diskpeel writes the files it holds): " +
           std::string(damage);
}

std::string sourceNote(std::string_view sourceName, std::string_view text) {
    return shownName(sourceName) + ": " + std::string(text);
}

}  // namespace lifcard::diskpack::report
