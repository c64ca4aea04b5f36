// magstrip's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.hpp"
#include "magstrip/converter.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip::report {

inline constexpr std::string_view title = "ZARVO LIF to CRD File Converter";
inline constexpr std::string_view usage =
    "Usage: MAGSTRIP [</49>|<-49>] <FILENAME.LIF> [<FILENAME.CRD>]";
inline constexpr std::string_view nonexistent = "Nonexistent!";

inline constexpr OptionSpec lifTextOption{"--lif-text", "-t", "",
                                          "INPUT is a LIF file of a text type: convert its lines"};
inline constexpr OptionSpec textOption{
    "--text", "", "", "INPUT is a text file, whatever its name: convert its lines"};
inline constexpr std::array options{lifTextOption, textOption, quietOption, helpOption,
                                    versionOption};
// Which options go together: --text and --lif-text are two readings of one file.
inline constexpr std::array optionRules{
    excludes(textOption, lifTextOption,
             "--text and --lif-text ask for two readings of one file (try --help)"),
};
// The switch /49 or -49 comes first when given, so up to three names.
inline constexpr OperandForm operands{"[/49 | -49] INPUT [OUTPUT]", "the names", 3};

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// The line that refuses the switch `argument` ("/49" or "-49") as operand `place`: it goes
// first, and a card of that very name is written as "./-49".
std::string misplacedSwitchLine(std::string_view argument, std::size_t place);

// What the abort path of a refusal writes to standard error.
inline constexpr std::string_view abortReport =
    "Exception EAbort in module MAGSTRIP.EXE at 0040A7D4.\r\n"
    "Operation aborted.\r\n"
    "\r\n";

// "Converting INPUT -> OUTPUT ... ", written without a line end before the input is looked at.
std::string progress(const ConversionNames& names);

// The report lines of the input path: a LIF file's entry fields (with NumberOfRecords and
// RecordSize for the record types), or a text file's FileName and FileType.
std::vector<std::string> inputLines(const InputReading& reading);

// The refusal line: one blank, the message, "!".
std::string refusalLine(const Refusal& refusal);

// "FileSize        = " with FileSize in at least 5 hexadecimal digits and in bytes.
std::string fileSizeLine(const card::CardSource& source);

// One "Track #n/T done." line for each track of the card.
std::vector<std::string> trackLines(std::uint32_t trackCount);

// "the body ends N bytes before its announced length; padded with zeros".
std::string bodyShortBy(const InputReading& reading);

}  // namespace lifcard::magstrip::report
