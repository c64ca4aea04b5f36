// diskpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/options.hpp"
#include "diskpeel/extraction.hpp"
#include "lif/formats.hpp"
#include "lif/header_report.hpp"
#include "lif/lex_catalogue.hpp"
#include "lif/volume.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::diskpeel::report {

inline constexpr std::string_view title = "ZARVO LIF Volume-to-File Converter";
inline constexpr std::string_view usage = "Usage: DISKPEEL <VOLUME.LIF>";
inline constexpr std::string_view nonexistent = "Nonexistent!";
inline constexpr std::string_view unreadable = "Unreadable!";
inline constexpr std::string_view converting = "Converting files ...";

inline constexpr OptionSpec listOption{"--list", "-l", "",
                                       "list the files and their output names; write nothing"};
inline constexpr OptionSpec directoryOption{"--directory", "-d", "DIR",
                                            "write the files into DIR, an existing directory"};
inline constexpr OptionSpec toEndMarkerOption{
    "--to-end-marker", "", "", "stop at the directory's end marker (a slot of type FFFF)"};
inline constexpr OptionSpec lifFilesOption{"--lif-files", "", "",
                                           "write every entry as a LIF file (text types as .DAT)"};
inline constexpr OptionSpec toStdoutOption{"--to-stdout", "-O", "",
                                           "write the one entry NAME to standard output"};
inline constexpr OptionSpec keepExistingOption{"--keep-existing", "-k", "",
                                               "keep every file that stands at an output name"};
// The forms of the listing, by the names --format takes, the default first.
enum class ListingFormat { text, csv, json };
inline constexpr std::array<std::string_view, 3> listingFormatNames{"text", "csv", "json"};
static_assert(static_cast<std::size_t>(ListingFormat::json) + 1 == listingFormatNames.size());
inline constexpr OptionSpec formatOption{
    "--format", "", "FORMAT", "with --list, the listing's form", "", listingFormatNames};
inline constexpr OptionSpec longOption{"--long", "", "",
                                       "with --list: LEX tables and keywords, and clashes"};
inline constexpr OptionSpec checkOption{"--check", "", "",
                                        "check the volume against the LIF rules; write nothing"};
inline constexpr std::array options{listOption,      longOption,         formatOption,
                                    directoryOption, toEndMarkerOption,  lifFilesOption,
                                    toStdoutOption,  keepExistingOption, checkOption,
                                    quietOption,     helpOption,         versionOption};
inline constexpr OperandForm operands{"VOLUME [NAME...]", "VOLUME"};

// A NAME that names no entry, and an output kept by --keep-existing.
inline constexpr std::string_view noSuchEntry = "no such file on the volume";
inline constexpr std::string_view keptByOption = "it exists, and --keep-existing keeps it";

// -O's refusal of an option that writes files or lists them.
inline constexpr std::string_view notIntoFiles =
    "{other} and -O do not go together: -O writes to standard output, not into files";

// Which options go together: --check takes a volume alone and no option but --quiet; --long
// and --format go only with --list, and --long lengthens only the text listing (the JSON
// document carries the LEX tables anyway, the CSV rows none); --lif-files stops at the end
// marker itself; --to-stdout writes one entry (one NAME) to standard output, and neither lists
// nor writes files. Each refusal says how to ask.
inline constexpr std::array optionRules{
    goesAlone(checkOption, "--check takes no other option but --quiet (try --help)"),
    takesNames(checkOption, 0, 0,
               "--check checks a whole volume; name it alone: diskpeel --check VOLUME"),
    needs(longOption, listOption,
          "--long lengthens the listing; add --list: diskpeel --list --long VOLUME"),
    needs(formatOption, listOption,
          "--format is the form of the listing; add --list: diskpeel --list --format FORMAT "
          "VOLUME"),
    excludes(longOption, formatOption,
             "--long lengthens the text listing; --format json carries the LEX tables without "
             "it, and csv has no place for them (try --help)",
             listingFormatNames[0]),
    excludes(toEndMarkerOption, lifFilesOption,
             "--lif-files stops at the end marker itself; leave out --to-end-marker (try "
             "--help)"),
    excludes(toStdoutOption, listOption, notIntoFiles),
    excludes(toStdoutOption, directoryOption, notIntoFiles),
    excludes(toStdoutOption, keepExistingOption, notIntoFiles),
    takesNames(toStdoutOption, 1, 1,
               "-O writes one file to standard output; name its entry: diskpeel -O VOLUME NAME"),
};

// Why the value of --format is none the listing has: "diskpeel: --format takes text, csv or
// json, not XML (try --help)"; nothing when it is one.
std::optional<std::string> formatValueLine(const CommandLine& commandLine);

// The last line of the listing: "N files, N blocks used, N blocks free, the largest free gap
// N blocks".
std::string usageLine(const lif::VolumeUsage& usage);

// What --check prints before its findings.
inline constexpr std::string_view checking = "Checking volume ...";

// What the report shows instead of the volume header for a lone LIF file.
inline constexpr std::string_view loneLifFile = "A lone LIF file, read as a volume of one entry";

// The note on a text output whose last record ran past its body's blocks and was cut there.
std::string recordCutNote(std::string_view outputName);

// The note on an output that replaced what stood at its name (a file of other bytes, a link):
// "JPCROM.LEX: replaced what stood there (-k keeps what stands at the names)".
std::string replacedOtherNote(std::string_view outputName);

// The note on a lone LIF file whose body ends `paddedBytes` before its FileLength blocks.
std::string paddedBodyNote(std::uint64_t paddedBytes);

// The listing's mark of an entry that lies past the directory's end marker.
inline constexpr std::string_view pastEndMarkerMark = "(past the end marker)";

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// "Reading volume NAME ... ", written without a line end before the volume is looked at.
std::string progress(std::string_view volumeName);

// The volume header report, the entry line and why a volume is not taken: the LIF library's
// report, which every program that shows a volume prints alike.
using lif::report::entryLine;
using lif::report::headerLines;
using lif::report::notLifVolume;

// Why a volume whose directory runs past the end of its image (of `imageBytes` bytes, the file
// padded to the minimum size) is not walked: no directory is longer than the file holding it.
std::string directoryPastImage(const lif::VolumeHeader& volume, std::uint64_t imageBytes);

// Why an ImageDisk or TeleDisk image is not read: "not read as a TeleDisk image: REASON".
std::string unreadableArchive(lif::ArchiveKind kind, const Refusal& refusal);

// The standard-error line of a damaged sector of an archived image: "diskpeel: NAME: TEXT" when
// it holds part of the volume, else the note "diskpeel: note: NAME: TEXT".
std::string damageLine(std::string_view volumeName, std::string_view text, bool harmful);

// The entry's creation date as YYYY-MM-DD hh:mm:ss, or "-" when it holds none.
std::string creationDateText(const lif::DirectoryEntry& entry);

// The format `name` names (one of listingFormatNames, in any case): the report's columns, or
// one document for scripts.
std::optional<ListingFormat> listingFormatNamed(std::string_view name);

// One entry of the listing, as every format shows it.
struct ListedEntry {
    lif::DirectoryEntry entry;
    bool pastEndMarker = false;
    std::string output;                    // the name a run writes it under
    std::string notWritten;                // why a run would not write it; empty when it would
    std::optional<lif::LexCatalogue> lex;  // the LEX tables of a LEX or ROM entry
    bool replacesOther = false;            // a file of other bytes stands at the output's name
};

// What the listing adds after an output that would replace a file of other bytes.
inline constexpr std::string_view replacesOtherMark = "(replaces a file of other bytes)";

ListedEntry listedEntry(const lif::DirectorySlot& slot,
                        const Result<PlannedOutput, OutputRefusal>& output);

// A field of a listed entry, by its name in both formats for scripts: text, a number, a
// truth, or nothing (null in JSON, empty in CSV).
struct ListedField {
    using Value = std::variant<std::monostate, std::string, std::uint64_t, bool>;
    std::string_view key;
    Value value;
};

// The fields of an entry in the listings for scripts, in order: name (trimmed), type (4 hex
// digits), kind (the type's name), bytes (announced), start, blocks (FileLength), created
// (or nothing), output, notWritten (or nothing), pastEndMarker. A new field is one more row
// here, and both formats carry it.
std::vector<ListedField> listedFields(const ListedEntry& listed);

// The column heads of the listing (--list).
std::string listingHead();

// One line of the listing: the 10 name characters as they stand, the type in 4 hex digits,
// the body bytes (as the entry announces them, lif::announcedBodyBytes) in decimal, the
// creation date or "-", the type's name (TEXT, BASIC, ...; "?" for a type the table does not
// list), the start block in decimal, and the name a run would write the entry under, or that
// name followed by "(not written: REASON)"; then, for an entry past the directory's end
// marker, the mark "(past the end marker)".
std::string listingLine(const ListedEntry& listed);
// The same line appended to `line`, so that a listing can lay every line out in one string.
void appendListingLine(std::string& line, const ListedEntry& listed);

// The listing for scripts: a header row, then one row per entry, the fields of
// listedFields in order; RFC 4180: CR LF row ends, a field holding a comma, a double quote, CR
// or LF in double quotes with its double quotes doubled. The name's bytes as they stand.
std::string listingCsv(const std::vector<ListedEntry>& entries);

// The listing as one JSON document: {"volume": the header fields (null for a lone LIF file),
// "entries": an object per entry holding the fields of listedFields, "usage": files, used and
// free blocks and the largest free gap (null for a lone LIF file)}; a LEX or ROM entry whose
// catalogue was read also carries "lex". The document is ASCII: strings escape the bytes below
// 0x20 and from 0x7F up as \u00XX, the characters U+0000 to U+00FF.
std::string listingJson(const std::optional<lif::VolumeHeader>& volume,
                        const std::vector<ListedEntry>& entries,
                        const std::optional<lif::VolumeUsage>& usage);

// The lines under a LEX or ROM entry in the long listing: per LEX table its place, LEX ID,
// tokens and parts, then its keywords with their tokens and kinds; then what could not be read.
std::vector<std::string> lexCatalogueLines(const lif::LexCatalogue& catalogue);

// The catalogue as a JSON array, the value of an entry's "lex" member: per table
// {"id": N, "tokens": [LOW, HIGH], "keywords": [{"name": "...", "token": N, "kind": "..."}],
// "messages": true|false, "poll_handler": true|false}; names as JSON strings, control bytes and
// bytes from 0x80 on escaped as \u00XX.
std::string lexCatalogueJson(const lif::LexCatalogue& catalogue);

// The line that names a clash: "LEX clash: A and B both claim LEX ID 161 (#A1), tokens 10 to
// 20 (the HP-71 uses only one of them)".
std::string lexClashLine(const lif::LexClash& clash);

// The line that names a keyword two LEX IDs add: "Keyword clash: COMB is a keyword of A (LEX ID
// 94, #5E) and of B (LEX ID 95, #5F) (the HP-71 finds only one of them)".
std::string keywordClashLine(const lif::KeywordClash& clash);

// The standard-error line for an output a run does not write: "diskpeel: cannot write NAME:
// REASON".
std::string notWrittenLine(const OutputRefusal& refusal);

// The standard-error line for an output written under another name than its own:
// One finding of --check: "SEVERITY RULE: slot N NAME: MESSAGE", SEVERITY "error" or "note",
// the slot counted from 0 and the trimmed name as standard error shows names; the slot part
// is left out for a finding about the whole volume.
std::string findingLine(const lif::Finding& finding);

// The last line of --check: "N errors, M notes".
std::string findingCount(const std::vector<lif::Finding>& findings);

// The standard-error line of a volume with errors: "diskpeel: NAME: breaks the LIF rules (N
// errors)"; "holds damaged sectors" instead, or as well, where an archived image's damage is
// among them.
std::string brokenRulesLine(std::string_view volumeName, const std::vector<lif::Finding>& findings);

// "diskpeel: NAME already written in this run; this entry written as NEWNAME".
std::string renamedLine(const PlannedOutput& output);

}  // namespace lifcard::diskpeel::report
