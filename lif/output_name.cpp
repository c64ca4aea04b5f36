// Output names of directory entries.
#include "lif/output_name.hpp"

namespace lifcard::lif {

std::string outputStem(std::string_view fileName, NameRules rules) {
    std::string stem = plainFileName(trimControls(fileName), rules);
    if (stem.empty()) {
        stem = "_";  // a name of blanks and control bytes alone: a visible file, not ".TXT"
    }
    if (rules == NameRules::portable) {
        for (char& character : stem) {
            if (character != '.') {
                break;
            }
            character = '_';
        }
    }
    if (holdsWindowsRules(rules)) {
        // The extension comes after a ".", so the stem's device name part is the whole name's.
        const std::string_view device = deviceNamePart(stem);
        if (isReservedDeviceName(device)) {
            stem.insert(device.size(), "_");
        }
    }
    return stem;
}

std::string outputName(std::string_view fileName, std::uint16_t fileType, NameRules rules) {
    return outputStem(fileName, rules) + std::string(ruleForFileType(fileType).extension);
}

std::string_view lifFileExtension(std::uint16_t fileType) {
    const FileTypeRule rule = ruleForFileType(fileType);
    return rule.mode == ExtractionMode::text ? ".DAT" : rule.extension;
}

std::string lifFileName(std::string_view fileName, std::uint16_t fileType, NameRules rules) {
    return outputStem(fileName, rules) + std::string(lifFileExtension(fileType));
}

std::string textFileNameFor(std::string_view inputName) {
    constexpr std::size_t shortestFileName = 10;
    std::string name = upperCase(fileNamePart(inputName));
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        name.resize(dot);
    }
    if (name.size() < shortestFileName) {
        name.resize(shortestFileName, ' ');
    }
    return name;
}

}  // namespace lifcard::lif
