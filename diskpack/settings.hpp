// What the command line asks of a run, checked before anything is read: the edits, the names
// and type given, and the shape of a new volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/options.hpp"
#include "common/result.hpp"
#include "diskpack/packing.hpp"
#include "lif/volume.hpp"

namespace lifcard::diskpack {

struct Settings {
    Edits edits;
    std::optional<std::string> name;       // --name, upper-cased
    std::optional<std::uint16_t> rawType;  // --type
    lif::Medium medium = lif::media[0];
    std::uint32_t directoryBlocks = 0;
    bool newVolumeAsked = false;        // --medium, --blocks or --entries given
    std::optional<std::string> source;  // --from: the volume a new VOLUME starts as
};

// The settings of `commandLine`, or what is wrong with the value of one of its options; which
// options go together is report::optionRules's to say, asked before.
Result<Settings, std::string> settingsFrom(const CommandLine& commandLine);

// The seconds SOURCE_DATE_EPOCH holds: decimal digits, at most 2^40 (the year 36812).
std::optional<std::int64_t> sourceDateEpochFrom(std::string_view text);

// What keeps the upper-cased `label` from being a volume label (1 to 6 letters and digits, the
// first a letter, as an HP-71 labels a volume), in words ("has 9 characters", "holds \" \"");
// nothing when it is one. The console and the page both ask it.
std::optional<std::string> labelFault(std::string_view label);

}  // namespace lifcard::diskpack
