// The name of the file a directory entry becomes when it is written as a file of its own: the
// trimmed entry name made plain, followed by the extension of its type. The volume extractor
// writes under it, and the card converter takes a lone LIF text file's card name from it.
#pragma once

#include <string>

#include "common/names.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

// The entry name without leading and trailing bytes of code 0x20 or less, made a plain file
// name under `rules`; on Windows a stem that names a device gets "_" appended (CON -> CON_).
std::string outputStem(const DirectoryEntry& entry, NameRules rules = hostNameRules);

// The stem followed by the extension of the entry's type (CON.TXT -> CON_.TXT on Windows).
std::string outputName(const DirectoryEntry& entry, NameRules rules = hostNameRules);

}  // namespace lifcard::lif
