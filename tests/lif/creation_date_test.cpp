// The BCD CreationDate of a directory entry.
#include "lif/creation_date.hpp"

#include <gtest/gtest.h>

namespace lifcard::lif {
namespace {

// Each case holds six packed-decimal bytes, year first, and either the expected date or nullopt. A
// two-digit year from 70 to 99 goes to the 1900s and one from 00 to 69 to the 2000s, so 0x86 gives
// 1986 and 0x69 gives 2069. Impossible dates, fields out of range, a nibble above 9 and an
// all-zero stamp give no date at all. In the binary case, decimal 14 is byte 0x0E, and its low
// nibble E rejects it.
TEST(CreationDate, DecodesBcdOrFindsNoDate) {
    struct Case {
        std::string_view name;
        std::array<std::uint8_t, 6> bytes;
        std::optional<std::array<int, 6>> want;  // year, month, day, hour, minute, second
    };
    using Date = std::array<int, 6>;
    const Case cases[] = {
        {"an HP-71 date", {0x86, 0x03, 0x14, 0x10, 0x05, 0x42}, Date{1986, 3, 14, 10, 5, 42}},
        {"the last moment of a year",
         {0x99, 0x12, 0x31, 0x23, 0x59, 0x59},
         Date{1999, 12, 31, 23, 59, 59}},
        {"70 is the first year of the 1900s",
         {0x70, 0x01, 0x01, 0x00, 0x00, 0x00},
         Date{1970, 1, 1, 0, 0, 0}},
        {"69 is the last year of the 2000s",
         {0x69, 0x12, 0x31, 0x00, 0x00, 0x00},
         Date{2069, 12, 31, 0, 0, 0}},
        {"29 February of a leap year",
         {0x88, 0x02, 0x29, 0x12, 0x00, 0x00},
         Date{1988, 2, 29, 12, 0, 0}},
        {"29 February 2000, a leap year",
         {0x00, 0x02, 0x29, 0x00, 0x00, 0x00},
         Date{2000, 2, 29, 0, 0, 0}},
        {"no clock: all zeros", {0, 0, 0, 0, 0, 0}, std::nullopt},
        {"29 February of another year", {0x89, 0x02, 0x29, 0x00, 0x00, 0x00}, std::nullopt},
        {"31 April", {0x86, 0x04, 0x31, 0x00, 0x00, 0x00}, std::nullopt},
        {"month 0", {0x86, 0x00, 0x01, 0x00, 0x00, 0x00}, std::nullopt},
        {"month 13", {0x86, 0x13, 0x01, 0x00, 0x00, 0x00}, std::nullopt},
        {"day 0", {0x86, 0x01, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        {"hour 24", {0x86, 0x01, 0x01, 0x24, 0x00, 0x00}, std::nullopt},
        {"minute 60", {0x86, 0x01, 0x01, 0x00, 0x60, 0x00}, std::nullopt},
        {"second 60", {0x86, 0x01, 0x01, 0x00, 0x00, 0x60}, std::nullopt},
        {"a nibble above 9", {0x8A, 0x01, 0x01, 0x00, 0x00, 0x00}, std::nullopt},
        {"binary, not BCD", {86, 3, 14, 10, 5, 42}, std::nullopt},  // 0x56 0x03 0x0E: day 0E
        {"all bits set", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CreationDate> date = decodeCreationDate(c.bytes);
        // The ASSERT stops the case when presence differs, so *c.want below is read only when a
        // date was expected.
        ASSERT_EQ(date.has_value(), c.want.has_value());
        if (date) {
            EXPECT_EQ(
                (Date{date->year, date->month, date->day, date->hour, date->minute, date->second}),
                *c.want);
        }
    }
}

}  // namespace
}  // namespace lifcard::lif
