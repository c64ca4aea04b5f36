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

std::optional<CreationDate> decodeCreationDate(const CreationDateBytes& bytes) {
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

CreationDateBytes encodeCreationDate(const CreationDate& date) {
    if (date.year < 1900 + centuryPivot || date.year >= 2000 + centuryPivot) {
        return {};
    }
    const std::array<int, entry::creationDateWidth> values{
        date.year % 100, date.month, date.day, date.hour, date.minute, date.second};
    CreationDateBytes bytes{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0 || values[i] > 99) {
            return {};
        }
        bytes[i] = static_cast<std::uint8_t>(values[i] / 10 * 16 + values[i] % 10);
    }
    // Only a date the decoder reads back as itself is written.
    return decodeCreationDate(bytes) ? bytes : CreationDateBytes{};
}

CreationDate civilTime(std::int64_t seconds) {
    constexpr std::int64_t secondsPerDay = 86400;
    std::int64_t days = seconds / secondsPerDay;
    std::int64_t rest = seconds % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    // Days since 1970-01-01 to a civil date, in eras of 400 years (146,097 days), each taken
    // from 1 March so that the leap day falls at the end of its year.
    constexpr std::int64_t daysPerEra = 146097;
    const std::int64_t shifted = days + 719468;  // days from 0000-03-01
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - daysPerEra + 1) / daysPerEra;
    const std::int64_t dayOfEra = shifted - era * daysPerEra;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year),
            static_cast<int>(month),
            static_cast<int>(day),
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

}  // namespace lifcard::lif
