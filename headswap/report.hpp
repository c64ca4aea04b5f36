// headswap's console text: every line the run prints besides the new header itself.
#pragma once

#include <array>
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

inline constexpr std::array options{quietOption, helpOption, versionOption};
// Which options go together: every one with every other (--help and --version are answered
// first).
inline constexpr std::array<OptionRule, 0> optionRules{};
inline constexpr OperandForm operands{"FILE", "FILE", 1};

// What --help prints: the synopsis, the options, the exit statuses and an example.
std::vector<std::string> help();

}  // namespace lifcard::headswap::report
