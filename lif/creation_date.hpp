// The CreationDate of a directory entry: six bytes of binary-coded decimal, two digits each
// for the year, month, day, hour, minute and second (YY MM DD hh mm ss).
//
// The year has two digits; 70 to 99 stand for 1970 to 1999 and 00 to 69 for 2000 to 2069, so
// every disk of the HP-71's time reads as written. A field holds a date only when each of
// its twelve digits is a decimal digit and together they name a day of the calendar and a
// time of that day; a tool that keeps no clock writes six zero bytes, which are no date.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "lif/formats.hpp"

namespace lifcard::lif {

struct CreationDate {
    int year = 0;  // four digits, by the rule above
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

using CreationDateBytes = std::array<std::uint8_t, entry::creationDateWidth>;

// The date the six bytes hold, or nothing when they hold none.
std::optional<CreationDate> decodeCreationDate(const CreationDateBytes& bytes);

// The six bytes of `date`; six zero bytes (no date) for a date the two-digit year cannot
// hold (before 1970 or after 2069) or one that is no day and time of the calendar.
CreationDateBytes encodeCreationDate(const CreationDate& date);

// The calendar date and time of `seconds` after 1970-01-01 00:00:00, counted as UTC counts
// them (every day 86,400 seconds); a local time is the same count with the zone's offset added.
CreationDate civilTime(std::int64_t seconds);

}  // namespace lifcard::lif
