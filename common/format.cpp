// Number formatting and report labels.
#include "common/format.hpp"

#include <array>

#include "lifcard/version.hpp"

namespace lifcard {

std::string hexadecimal(std::uint32_t value, int minimumDigits) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    // The digits laid out from the last one back, then the string made once: a listing asks
    // for one on every line.
    std::array<char, 8> shown{};
    std::size_t start = shown.size();
    do {
        shown[--start] = digits[value & 0xFU];
        value >>= 4U;
    } while (value != 0);
    const std::size_t count = shown.size() - start;
    std::string text;
    if (minimumDigits > 0 && static_cast<std::size_t>(minimumDigits) > count) {
        text.assign(static_cast<std::size_t>(minimumDigits) - count, '0');
    }
    return text.append(shown.data() + start, count);
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string fileSizeText(std::uint32_t nibbles) {
    return hexadecimal(nibbles, 5) + " nibbles (" + decimal(nibbles / 2) + " bytes)";
}

std::string reportLabel(std::string_view fieldName, std::size_t width) {
    std::string label(fieldName);
    if (label.size() + 2 < width) {
        label.append(width - 2 - label.size(), ' ');
    }
    return label.append("= ");
}

std::vector<std::string> bannerLines(std::string_view title) {
    // The notice line names the suite and its version.
    std::string notice = "lifcard ";
    notice.append(lifcardVersion).append(" - HP-71 files between LIF volumes and cards");
    return {"", std::string(title), notice, ""};
}

std::string shownName(std::string_view name) {
    std::string shown;
    for (const char character : name) {
        const auto code = static_cast<unsigned char>(character);
        // C0 controls, DEL and the C1 controls (0x9B is CSI on an 8-bit terminal).
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            shown.append("\\x").append(hexadecimal(code, 2));
        } else {
            shown.push_back(character);
        }
    }
    return shown;
}

std::string cannotLine(std::string_view program, const SystemError& error) {
    std::string line(program);
    line.append(": cannot ").append(error.action).append(" ").append(shownName(error.name));
    return line.append(": ").append(error.reason);
}

std::string aboutLine(std::string_view program, std::string_view name, std::string_view message) {
    std::string line(program);
    return line.append(": ").append(shownName(name)).append(": ").append(message);
}

std::string noteLine(std::string_view program, std::string_view text) {
    return std::string(program).append(": note: ").append(text);
}

}  // namespace lifcard
