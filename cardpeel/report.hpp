// cardpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_reader.hpp"
#include "common/options.hpp"
#include "common/result.hpp"

namespace lifcard::cardpeel::report {

inline constexpr std::string_view title = "ZARVO Card-to-File Converter";
inline constexpr std::string_view usage = "Usage: CARDPEEL <FILENAME.CRD> [<FILENAME>]";
inline constexpr std::string_view nonexistent = "Nonexistent!";
inline constexpr std::string_view unreadable = "Unreadable!";

inline constexpr OptionSpec lifFileOption{"--lif-file", "", "",
                                          "write a LIF file whatever the type (text: .DAT)"};
inline constexpr OptionSpec toStdoutOption{"--to-stdout", "-O", "",
                                           "write the file to standard output"};
inline constexpr OptionSpec keepExistingOption{"--keep-existing", "-k", "",
                                               "keep a file that stands at the output name"};
inline constexpr std::array options{lifFileOption, toStdoutOption, keepExistingOption,
                                    quietOption,   helpOption,     versionOption};
inline constexpr OperandForm operands{"CARD [OUTPUT]", "CARD", 2};

// What the OutputName line shows with --to-stdout, and why --keep-existing keeps a file.
inline constexpr std::string_view standardOutputName = "(standard output)";
inline constexpr std::string_view keptByOption = "it exists, and --keep-existing keeps it";

// Which options and names go together: --to-stdout writes no file, so it takes no OUTPUT and
// no --keep-existing.
inline constexpr std::array optionRules{
    excludes(toStdoutOption, keepExistingOption,
             "{other} and -O do not go together: -O writes to standard output, not into a file"),
    takesNames(toStdoutOption, 0, 0,
               "-O writes to standard output and takes no OUTPUT ({name}): cardpeel -O CARD"),
};

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// "Reading card NAME ... ", written without a line end before the card is looked at.
std::string progress(std::string_view cardName);

// The card's report: ObjectHeader, FileName, FileType, FileSize (the file's size, as magstrip
// reports it), BodyBytes (the card's field) and TrackCount.
std::vector<std::string> cardLines(const card::CardContent& card);

// "OutputName      = NAME": the file the run writes.
std::string outputLine(std::string_view outputName);

// "cardpeel: NAME: FAULT", the standard error line of a card that is refused.
std::string refusalLine(std::string_view cardName, const Refusal& refusal);

}  // namespace lifcard::cardpeel::report
