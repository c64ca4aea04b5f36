// Decoding the BCD CreationDate of a directory entry.
#include "lif/creation_date.hpp"

namespace lifcard::lif {

namespace {

// The two decimal digits of a BCD byte, or nothing when either nibble is above 9.
std::optional<int> bcdValue(std::uint8_t byte) {
    const int high = byte / 16;
    const int low = byte % 16;
    if (high > 9 || low > 9) {
        return std::nullopt;
    }
    return high * 10 + low;
}

constexpr int centuryPivot = 70;  // YY at or above it is 19YY, below it 20YY

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<CreationDate> decodeCreationDate(
    const std::array<std::uint8_t, entry::creationDateWidth>& bytes) {
    std::array<int, entry::creationDateWidth> values{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::optional<int> value = bcdValue(bytes[i]);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    CreationDate date{values[0] < centuryPivot ? 2000 + values[0] : 1900 + values[0],
                      values[1],
                      values[2],
                      values[3],
                      values[4],
                      values[5]};
    if (date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > daysInMonth(date.year, date.month) || date.hour > 23 || date.minute > 59 ||
        date.second > 59) {
        return std::nullopt;
    }
    return date;
}

}  // namespace lifcard::lif
