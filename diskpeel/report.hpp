// diskpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.hpp"
#include "diskpeel/extraction.hpp"
#include "lif/formats.hpp"
#include "lif/header_report.hpp"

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
inline constexpr std::array options{listOption,  directoryOption, toEndMarkerOption, lifFilesOption,
                                    quietOption, helpOption,      versionOption};

// What the report shows instead of the volume header for a lone LIF file.
inline constexpr std::string_view loneLifFile = "A lone LIF file, read as a volume of one entry";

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

// The standard-error line for an output a run does not write: "diskpeel: cannot write NAME:
// REASON".
std::string notWrittenLine(const OutputRefusal& refusal);

// The standard-error line for an output written under another name than its own:
// "diskpeel: NAME already written in this run; this entry written as NEWNAME".
std::string renamedLine(const PlannedOutput& output);

}  // namespace lifcard::diskpeel::report
