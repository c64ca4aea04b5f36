// The name of the file a directory entry becomes when it is written as a file of its own: the
// trimmed entry name made plain, followed by the extension of its type. The volume extractor
// writes under it, and the card converter takes a lone LIF text file's card name from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/names.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

// A FileName without its leading and trailing bytes of code 0x20 or less, made a plain file
// name under `rules`; on Windows a stem whose device name part names a device gets "_" after
// that part (CON -> CON_, CON.X -> CON_.X, NUL .A -> NUL_ .A). Under the portable rules the
// dots it starts with become "_" too: a browser drops them from a download's name, and Linux
// and macOS hide such a file (..X -> __X).
std::string outputStem(std::string_view fileName, NameRules rules = hostNameRules);

// The stem followed by the extension of `fileType` (CON.TXT -> CON_.TXT on Windows).
std::string outputName(std::string_view fileName, std::uint16_t fileType,
                       NameRules rules = hostNameRules);

// The same for an entry's FileName and FileType.
inline std::string outputStem(const DirectoryEntry& entry, NameRules rules = hostNameRules) {
    return outputStem(entry.fileName, rules);
}
inline std::string outputName(const DirectoryEntry& entry, NameRules rules = hostNameRules) {
    return outputName(entry.fileName, entry.fileType, rules);
}

}  // namespace lifcard::lif
