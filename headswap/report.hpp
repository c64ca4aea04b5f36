// headswap's console text: every line the run prints besides the new header itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.hpp"

namespace lifcard::headswap::report {

inline constexpr std::string_view title = "HP-48GX to HP-49G File Converter";
inline constexpr std::string_view usage = "Usage: HEADSWAP <FILENAME>";
inline constexpr std::string_view notAnObject = "not an HP 48/49 object; left unchanged";

// The same, saying what the file is instead (`form`, lif::report::formAndTaker) when that is
// known: "not an HP 48/49 object but a LIF volume, which ...; left unchanged".
std::string notAnObjectAs(std::string_view form);

// The note of a header that already names the model asked for: "GAME.CRD has the HP 49 header
// already; left unchanged".
std::string alreadyThat(std::string_view fileName, bool hp49Target);

inline constexpr std::array<std::string_view, 2> modelNames{"48", "49"};
inline constexpr OptionSpec toOption{
    "--to", "", "MODEL", "give FILE the header of MODEL instead", "", modelNames, false, false};
inline constexpr std::array options{toOption, quietOption, helpOption, versionOption};
// Which options go together: every one with every other (--help and --version are answered
// first).
inline constexpr std::array<OptionRule, 0> optionRules{};
inline constexpr OperandForm operands{"FILE", "FILE", 1};

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

// The model --to names: true for 49, false for 48; nothing for any other word.
std::optional<bool> modelNamed(std::string_view word);

// The error line for a --to value that names no model, or nothing.
std::optional<std::string> modelValueLine(const CommandLine& commandLine);

}  // namespace lifcard::headswap::report
