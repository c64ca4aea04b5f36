// diskpack's console text: every line the run prints. The header report and the entry lines
// are the LIF library's (lif/header_report.hpp), so that every program shows a volume alike.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.hpp"
#include "diskpack/packing.hpp"
#include "lif/archived_image.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"
#include "lif/volume.hpp"

namespace lifcard::diskpack::report {

inline constexpr std::string_view title = "ZARVO File-to-Volume Converter";
inline constexpr std::string_view usage = "Usage: DISKPACK <VOLUME.LIF> [<FILE>...]";
inline constexpr std::string_view unreadable = "Unreadable!";
inline constexpr std::string_view packing = "Packing files ...";

inline constexpr OptionSpec nameOption{"--name", "-n", "NAME",
                                       "the FileName of the one FILE given"};
inline constexpr OptionSpec typeOption{"--type", "", "CODE",
                                       "take other FILEs as raw bodies of type CODE (hex)"};
inline constexpr OptionSpec replaceOption{"--replace", "-r", "", "replace files of the same name"};
inline constexpr OptionSpec removeOption{
    "--remove", "", "NAME", "remove the file NAME (may be repeated)", "", {}, true};
inline constexpr OptionSpec renameOption{
    "--rename", "", "OLD=NEW", "rename the file OLD to NEW (may be repeated)", "", {}, true};
inline constexpr OptionSpec labelOption{"--label", "", "TEXT",
                                        "set the volume label (up to 6 characters)"};
inline constexpr OptionSpec compactOption{"--compact", "", "",
                                          "move the files together, free space in one piece"};
inline constexpr OptionSpec mediumOption{
    "--medium", "-m", "MEDIUM", "a new volume's medium", "", lif::mediumNames};
inline constexpr OptionSpec blocksOption{"--blocks", "", "N", "a new volume of N blocks instead"};
inline constexpr OptionSpec entriesOption{"--entries", "", "N",
                                          "a new volume's directory size in entries"};
inline constexpr OptionSpec fromOption{"--from", "", "SOURCE",
                                       "a new VOLUME holding SOURCE's volume (LIF, IMD, TD0)"};
inline constexpr std::array options{nameOption,   typeOption,    replaceOption, removeOption,
                                    renameOption, labelOption,   compactOption, mediumOption,
                                    blocksOption, entriesOption, fromOption,    quietOption,
                                    helpOption,   versionOption};
inline constexpr OperandForm operands{"VOLUME [FILE...]", "VOLUME"};

// --from's refusal of an option that gives a new volume's shape.
inline constexpr std::string_view fromGivesTheMedium =
    "--from takes the medium of its SOURCE: no --medium, --blocks or --entries with it (try "
    "--help)";

// Which options and FILEs go together: --name names exactly one FILE, --replace and --type
// act on FILEs and do nothing without one; --medium and --blocks both size a new volume, and
// --from takes SOURCE's.
inline constexpr std::array optionRules{
    takesNames(nameOption, 1, 1,
               "--name names the one FILE of a run, and {count} are given (try --help)"),
    takesNames(replaceOption, 1, OperandForm::anyNumber,
               "--replace puts FILEs in place of the files of their names, and no FILE is given "
               "(try --help)"),
    takesNames(typeOption, 1, OperandForm::anyNumber,
               "--type takes FILEs as raw bodies, and no FILE is given (try --help)"),
    excludes(mediumOption, blocksOption,
             "--medium and --blocks both give the size of a new volume (try --help)"),
    excludes(fromOption, mediumOption, fromGivesTheMedium),
    excludes(fromOption, blocksOption, fromGivesTheMedium),
    excludes(fromOption, entriesOption, fromGivesTheMedium),
};

// Why an ImageDisk or TeleDisk image given as VOLUME is not edited: "an ImageDisk image is
// not rewritten", and the way out, a LIF volume made of it (Remedy::fromArchive).
Refusal archiveNotEdited(lif::ArchiveKind kind);

// Why --from is refused when VOLUME already exists.
inline constexpr std::string_view fromMakesNew = "exists; --from makes a new volume";

// The note for a volume the edit would change in place that is not a regular file, which is
// then replaced whole as ever: "NAME: not a regular file, so it is not changed in place".
std::string notChangedInPlace(std::string_view volumeName);

// Why an archived SOURCE with damaged sectors in its volume is not copied.
std::string damagedSource(std::string_view damage);

// A note on what reading an archived SOURCE found outside the volume's files (damage in free
// blocks, sectors set aside): "SOURCE: TEXT", as diskpeel notes it.
std::string sourceNote(std::string_view sourceName, std::string_view text);

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// "Reading volume NAME ... " or "Creating volume NAME ... ", written without a line end.
std::string progress(std::string_view volumeName, bool exists);

// The report of the finished volume: its header in the extractor's report, then one line per
// change in the extractor's entry-line format, the count of slots behind the end marker that
// held deleted files and were cleared (`clearedSlots`, when there were any), then the files,
// used blocks and free blocks.
std::vector<std::string> finishedLines(const lif::VolumeLayout& volume,
                                       const std::vector<Change>& changes,
                                       std::uint64_t clearedSlots);

// Why a volume is not taken, in the LIF library's words: "not a LIF volume (VolumeID XXXX,
// expected 8000)".
using lif::report::notLifVolume;

// The console's words for the way out of a refusal of `subject`: the option that takes it.
std::string remedyWords(Remedy remedy, std::string_view subject);

// "diskpack: SUBJECT: MESSAGE" on standard error, the remedy in the console's words after it.
std::string problemLine(const Problem& problem);

// The operands in the order diskpack takes them, for a VOLUME that holds no volume while the FILE
// `volumeFile` does: "; the volume comes first: diskpack DEV.LIF JPCROM.LEX".
std::string volumeFirst(std::string_view volumeFile, const std::vector<std::string>& others);

// "diskpack: MESSAGE (try --help)": a value the command line gives that the run cannot take.
std::string valueErrorLine(std::string_view message);

}  // namespace lifcard::diskpack::report
