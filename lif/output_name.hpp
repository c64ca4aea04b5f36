// The name of the file a directory entry becomes when it is written as a file of its own: the
// trimmed entry name made plain, followed by the extension of its type. The volume extractor
// writes under it, and the card converter takes a lone LIF text file's card name from it. And
// the way back: the FileName the card converter gives the card of a text file by its name.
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
// and macOS hide such a file (..X -> __X). A name of blanks and control bytes alone is "_",
// so that its output is no hidden ".TXT" that a "*" misses.
std::string outputStem(std::string_view fileName, NameRules rules = hostNameRules);

// The stem followed by the extension of `fileType` (CON.TXT -> CON_.TXT on Windows).
std::string outputName(std::string_view fileName, std::uint16_t fileType,
                       NameRules rules = hostNameRules);

// The extension of a file written as a LIF file (the entry, then the body) whatever its type:
// the type's own, except for the text types, whose own ".TXT" would send the LIF file down the
// text input; their LIF file is ".DAT".
std::string_view lifFileExtension(std::uint16_t fileType);

// The stem followed by lifFileExtension(fileType).
std::string lifFileName(std::string_view fileName, std::uint16_t fileType,
                        NameRules rules = hostNameRules);

// The FileName the card of a text file named `inputName` carries: the file-name part,
// upper-cased, cut before its last ".", padded with blanks to at least 10 characters (a longer
// name stays whole).
std::string textFileNameFor(std::string_view inputName);

// The same for an entry's FileName and FileType.
inline std::string outputStem(const DirectoryEntry& entry, NameRules rules = hostNameRules) {
    return outputStem(entry.fileName, rules);
}
inline std::string outputName(const DirectoryEntry& entry, NameRules rules = hostNameRules) {
    return outputName(entry.fileName, entry.fileType, rules);
}

}  // namespace lifcard::lif
