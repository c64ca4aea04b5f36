// cardpeel's console text: every line the run prints, and the one home of the report width.
#pragma once

#include <array>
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
inline constexpr std::array options{lifFileOption, quietOption, helpOption, versionOption};

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// "Reading card NAME ... ", written without a line end before the card is looked at.
std::string progress(std::string_view cardName);

// The card's report: ObjectHeader, FileName, FileType, BodyBytes and TrackCount.
std::vector<std::string> cardLines(const card::CardContent& card);

// "OutputName      = NAME": the file the run writes.
std::string outputLine(std::string_view outputName);

// "cardpeel: NAME: FAULT", the standard error line of a card that is refused.
std::string refusalLine(std::string_view cardName, const Refusal& refusal);

}  // namespace lifcard::cardpeel::report
