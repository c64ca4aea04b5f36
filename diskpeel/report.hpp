// diskpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.hpp"
#include "diskpeel/extraction.hpp"
#include "lif/formats.hpp"
#include "lif/lex_catalogue.hpp"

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
inline constexpr OptionSpec longOption{"--long", "", "",
                                       "with --list: LEX tables and keywords, and clashes"};
inline constexpr std::array options{listOption, directoryOption, toEndMarkerOption, lifFilesOption,
                                    longOption, quietOption,     helpOption,        versionOption};

// What the report shows instead of the volume header for a lone LIF file.
inline constexpr std::string_view loneLifFile = "A lone LIF file, read as a volume of one entry";

// The listing's mark of an entry that lies past the directory's end marker.
inline constexpr std::string_view pastEndMarkerMark = "(past the end marker)";

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// "Reading volume NAME ... ", written without a line end before the volume is looked at.
std::string progress(std::string_view volumeName);

// The nine lines of the volume header report.
std::vector<std::string> headerLines(const lif::VolumeHeader& volume);

// The entry line: the 10 name characters as they stand, then the type in 4 hex digits.
std::string entryLine(const lif::DirectoryEntry& entry);

// The entry's creation date as YYYY-MM-DD hh:mm:ss, or "-" when it holds none.
std::string creationDateText(const lif::DirectoryEntry& entry);

// The column heads of the listing (--list).
std::string listingHead();

// One line of the listing: the 10 name characters as they stand, the type in 4 hex digits,
// the body bytes (FileLength blocks) in decimal, the creation date or "-", and the name a run
// would write the entry under, or that name followed by "(not written: REASON)"; then, for an
// entry past the directory's end marker, the mark "(past the end marker)".
std::string listingLine(const lif::DirectorySlot& slot,
                        const Result<PlannedOutput, OutputRefusal>& output);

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

// The standard-error line for an output a run does not write: "diskpeel: cannot write NAME:
// REASON".
std::string notWrittenLine(const OutputRefusal& refusal);

// Why a volume is not taken: "not a LIF volume (VolumeID XXXX, expected 8000)".
std::string notLifVolume(const lif::VolumeHeader& volume);

// The standard-error line for an output written under another name than its own:
// "diskpeel: NAME already written in this run; this entry written as NEWNAME".
std::string renamedLine(const PlannedOutput& output);

}  // namespace lifcard::diskpeel::report
