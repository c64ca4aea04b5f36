// Checking what the command line asks.
#include "diskpack/settings.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/names.hpp"
#include "diskpack/report.hpp"

namespace lifcard::diskpack {

namespace {

constexpr std::size_t longestLabel = lif::header::volumeLabelWidth;

// Takes only 1 to 12 ASCII digits, with no sign, space or separator, so "007" gives 7 while "",
// "+5" and "1 2" give nothing. Twelve digits stay below 10^12, so the running value cannot
// overflow 64 bits before it is checked against `largest`.
std::optional<std::uint64_t> decimalNumber(std::string_view text, std::uint64_t largest) {
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(character - '0');
    }
    return value <= largest ? std::optional(value) : std::nullopt;
}

bool isAsciiLetter(char character) {
    return character >= 'A' && character <= 'Z';
}

bool isAsciiDigit(char character) {
    return character >= '0' && character <= '9';
}

}  // namespace

// The checks run in order: length first, then every character that is not an upper-case letter or
// digit, then the first character. Lower-case letters fail, so callers upper-case first. An empty
// label passes. For "A-B-" the result is holds "-", with the dash named once.
std::optional<std::string> labelFault(std::string_view label) {
    if (label.size() > longestLabel) {
        return "has " + decimal(static_cast<std::int64_t>(label.size())) + " characters";
    }
    std::string others;  // each character a label cannot hold, once
    for (const char character : label) {
        const std::string shown = shownName(std::string(1, character));
        if (!isAsciiLetter(character) && !isAsciiDigit(character) &&
            others.find("\"" + shown + "\"") == std::string::npos) {
            others.append(others.empty() ? "" : ", ").append("\"" + shown + "\"");
        }
    }
    if (!others.empty()) {
        return "holds " + others;
    }
    // By this point every character is a letter or digit, so a first character that is not a
    // letter must be a digit.
    if (!label.empty() && !isAsciiLetter(label.front())) {
        return std::string("begins with a digit");
    }
    return std::nullopt;
}

std::optional<std::int64_t> sourceDateEpochFrom(std::string_view text) {
    // Text of 1 to 12 digits passes, since twelve digits stay below 2^40. The cast to a signed
    // value therefore stays positive.
    const std::optional<std::uint64_t> seconds = decimalNumber(text, std::uint64_t{1} << 40U);
    return seconds ? std::optional(static_cast<std::int64_t>(*seconds)) : std::nullopt;
}

// Reads the options in a fixed order and returns the first fault found as its message. That order
// matters: --blocks, read after --medium, replaces the medium it set. The default directory size
// is taken from the medium only once the medium is settled. --entries then replaces that size, and
// the fit check sees the final medium and directory.
Result<Settings, std::string> settingsFrom(const CommandLine& commandLine) {
    using namespace report;
    Settings settings;
    settings.edits.removals = commandLine.values(removeOption);
    for (const std::string& rename : commandLine.values(renameOption)) {
        const std::size_t equals = rename.find('=');
        // Rejects text with no '=', an empty OLD ("=X") or an empty NEW ("X="). The split is at
        // the first '=', so "A=B=C" renames A to "B=C".
        if (equals == std::string::npos || equals == 0 || equals + 1 == rename.size()) {
            return "--rename takes OLD=NEW, not " + shownName(rename);
        }
        settings.edits.renames.emplace_back(rename.substr(0, equals), rename.substr(equals + 1));
    }
    settings.edits.compact = commandLine.has(compactOption);
    settings.edits.replace = commandLine.has(replaceOption);
    if (commandLine.has(labelOption)) {
        // The value is upper-cased before the check, so "vol1" is taken as VOL1. The message still
        // shows the value as typed.
        const std::string label = upperCase(commandLine.value(labelOption));
        if (const std::optional<std::string> fault = labelFault(label)) {
            return "--label takes 1 to 6 letters and digits, the first a letter, as an HP-71 "
                   "labels a volume; " +
                   shownName(commandLine.value(labelOption)) + " " + *fault;
        }
        settings.edits.label = label;
    }
    if (commandLine.has(nameOption)) {
        settings.name = hp71Name(commandLine.value(nameOption));
    }
    if (commandLine.has(typeOption)) {
        settings.rawType = typeCodeFrom(commandLine.value(typeOption));
        if (!settings.rawType) {
            return "--type takes a type code of 1 to 4 hexadecimal digits other than 0 and "
                   "FFFF, not " +
                   shownName(commandLine.value(typeOption));
        }
    }
    if (commandLine.has(mediumOption)) {
        const lif::Medium* medium = lif::mediumNamed(commandLine.value(mediumOption));
        if (medium == nullptr) {
            return "--medium takes " + valueWords(mediumOption) + ", not " +
                   shownName(commandLine.value(mediumOption));
        }
        settings.medium = *medium;
    }
    if (commandLine.has(blocksOption)) {
        const std::optional<std::uint64_t> blocks =
            decimalNumber(commandLine.value(blocksOption), lif::largestVolumeBlocks);
        if (!blocks || *blocks == 0) {
            return "--blocks takes a number of blocks from 1 to " +
                   decimal(lif::largestVolumeBlocks) + ", not " +
                   shownName(commandLine.value(blocksOption));
        }
        settings.medium = lif::mediumOfBlocks(static_cast<std::uint32_t>(*blocks));
    }
    // Without --medium or --blocks, this uses the medium Settings starts with.
    settings.directoryBlocks = lif::defaultDirectoryBlocks(settings.medium);
    if (commandLine.has(entriesOption)) {
        const std::optional<std::uint64_t> entries =
            decimalNumber(commandLine.value(entriesOption), lif::largestVolumeBlocks);
        if (!entries || *entries == 0) {
            return "--entries takes a number of directory entries, not " +
                   shownName(commandLine.value(entriesOption));
        }
        settings.directoryBlocks = static_cast<std::uint32_t>(lif::directoryBlocksFor(*entries));
    }
    // Widened to 64 bits before the add, so a large directory cannot wrap the sum and slip past
    // the check.
    if (std::uint64_t{lif::firstDirectoryBlock} + settings.directoryBlocks >
        settings.medium.blocks()) {
        return "a directory of " + decimal(settings.directoryBlocks) +
               " blocks does not fit a volume of " + decimal(settings.medium.blocks()) + " blocks";
    }
    // Only the options that shape a volume mark a new one as asked; --label and --from do not.
    settings.newVolumeAsked = commandLine.has(mediumOption) || commandLine.has(blocksOption) ||
                              commandLine.has(entriesOption);
    if (commandLine.has(fromOption)) {
        settings.source = commandLine.value(fromOption);
    }
    return settings;
}

}  // namespace lifcard::diskpack
