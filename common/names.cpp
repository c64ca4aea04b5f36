// File-name and text helpers in the suite's rules.
#include "common/names.hpp"

#include <algorithm>

namespace lifcard {

// Bytes outside a to z, those from 0x80 up included, pass unchanged, so Roman-8 and UTF-8 bytes
// are never altered.
std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& character : result) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return result;
}

bool upperCaseLess(std::string_view a, std::string_view b) {
    const auto upper = [](char character) {
        // Bytes compare as unsigned, as std::string compares them, so a byte from 0x80 up sorts
        // after every ASCII byte.
        const auto byte = static_cast<unsigned char>(character);
        return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
    };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](char left, char right) { return upper(left) < upper(right); });
}

std::string_view trimControls(std::string_view text) {
    const auto isControl = [](char character) {
        // The blank 0x20 counts as well; the cast keeps bytes from 0x80 up from being taken as
        // controls.
        return static_cast<unsigned char>(character) <= 0x20;
    };
    while (!text.empty() && isControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isControl(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isNameSeparator(char character) {
    return character == '\\' || character == ':' || character == '/';
}

namespace {

std::size_t fileNameStart(std::string_view name) {
    const auto last = std::find_if(name.rbegin(), name.rend(), isNameSeparator);
    // The index just after the last separator, or 0 when there is none: "A:B/C.TXT" gives 4.
    return static_cast<std::size_t>(name.rend() - last);
}

}  // namespace

std::string_view directoryPart(std::string_view name) {
    return name.substr(0, fileNameStart(name));
}

std::string_view fileNamePart(std::string_view name) {
    return name.substr(fileNameStart(name));
}

std::string_view extensionOf(std::string_view name) {
    const std::string_view part = fileNamePart(name);
    const auto dot = part.rfind('.');
    // The dot is sought only in the file-name part, so "X.D/NAME" has no extension, while "NAME."
    // has the extension ".".
    return dot == std::string_view::npos ? std::string_view() : part.substr(dot);
}

std::string withExtension(std::string_view name, std::string_view extension) {
    const std::string_view current = extensionOf(name);
    // For example "A/B.TXT" with ".LIF" gives "A/B.LIF", and "A.B/C" with ".LIF" gives
    // "A.B/C.LIF".
    std::string result(name.substr(0, name.size() - current.size()));
    return result.append(extension);
}

bool isForbiddenInFileName(char character, NameRules rules) {
    const auto code = static_cast<unsigned char>(character);
    if (character == '/' || code < 0x20 || code == 0x7F) {
        return true;
    }
    if (rules == NameRules::portable && code >= 0x80) {
        return true;
    }
    // Only the POSIX rules let the Windows punctuation through.
    return rules != NameRules::posix &&
           std::string_view("\\:*?\"<>|").find(character) != std::string_view::npos;
}

bool isReservedDeviceName(std::string_view word) {
    const std::string name = upperCase(word);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$") {
        return true;
    }
    // Exactly one digit 1 to 9 after COM or LPT: "com1" counts, "COM0" and "COM10" do not.
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '1' && name[3] <= '9';
}

std::string_view deviceNamePart(std::string_view name) {
    // A name with no dot is kept whole before its trailing blanks are cut.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.remove_suffix(1);
    }
    return name;
}

std::string plainFileName(std::string_view name, NameRules rules) {
    std::string result(name);
    for (char& character : result) {
        if (isForbiddenInFileName(character, rules)) {
            // Each byte is replaced one for one, so the length stays, and names that differ only
            // in forbidden bytes, such as "A:B" and "A*B" under Windows rules, come out alike.
            character = '_';
        }
    }
    return result;
}

}  // namespace lifcard
