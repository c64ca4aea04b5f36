// Output names of directory entries.
#include "lif/output_name.hpp"

namespace lifcard::lif {

std::string outputStem(const DirectoryEntry& entry, NameRules rules) {
    std::string stem = plainFileName(trimControls(entry.fileName), rules);
    if (rules == NameRules::windows && isReservedDeviceName(stem)) {
        stem.push_back('_');
    }
    return stem;
}

std::string outputName(const DirectoryEntry& entry, NameRules rules) {
    return outputStem(entry, rules) + std::string(ruleForFileType(entry.fileType).extension);
}

}  // namespace lifcard::lif
