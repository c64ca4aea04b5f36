// The object header: the 8 ASCII bytes that open an HP 48/49 binary object file, "HPHP48-"
// or "HPHP49-" followed by one letter. The card writer writes it; the header swap rewrites it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lifcard {

inline constexpr std::size_t objectHeaderSize = 8;
inline constexpr std::size_t objectHeaderPrefixSize = 7;  // the letter after it is not examined

inline constexpr std::string_view hp48Header = "HPHP48-R";
inline constexpr std::string_view hp49Header = "HPHP49-B";

// The header the suite writes for an HP 49 target or an HP 48 one.
constexpr std::string_view objectHeaderFor(bool hp49Target) {
    return hp49Target ? hp49Header : hp48Header;
}

// The target a header names by its first 7 bytes: true for "HPHP49-", false for "HPHP48-",
// nothing for any other header (the letter after the prefix is not examined, case counts).
constexpr std::optional<bool> hp49TargetOf(std::string_view header) {
    const std::string_view prefix = header.substr(0, objectHeaderPrefixSize);
    if (prefix == hp49Header.substr(0, objectHeaderPrefixSize)) {
        return true;
    }
    if (prefix == hp48Header.substr(0, objectHeaderPrefixSize)) {
        return false;
    }
    return std::nullopt;
}

// True when `text` begins with the prefix of either header, "HPHP48-" or "HPHP49-": an HP 48/49
// object such as a card image.
constexpr bool isObjectHeader(std::string_view text) {
    return hp49TargetOf(text).has_value();
}

// The header that replaces `current`: an HP 48 prefix becomes "HPHP49-B", an HP 49 prefix
// "HPHP48-R"; anything else gives empty text. Only the first 7 bytes decide, case counting.
constexpr std::string_view swappedObjectHeader(std::string_view current) {
    const std::string_view prefix = current.substr(0, objectHeaderPrefixSize);
    if (prefix == hp48Header.substr(0, objectHeaderPrefixSize)) {
        return hp49Header;
    }
    if (prefix == hp49Header.substr(0, objectHeaderPrefixSize)) {
        return hp48Header;
    }
    return {};
}

}  // namespace lifcard
