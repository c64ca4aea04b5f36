// Number formatting, report labels and the failed-operation line.
#include "common/format.hpp"

#include <gtest/gtest.h>

namespace lifcard {
namespace {

TEST(Format, Numbers) {
    struct Case {
        std::uint32_t value;
        int digits;
        std::string_view want;
    };
    // The digit count is a least width: a value needing more hex digits prints in full, as 0x12345
    // gives five digits and 0xFFFFFFFF eight, and the digits are upper case.
    const Case cases[] = {
        {0, 4, "0000"},
        {2, 4, "0002"},
        {0x12345, 4, "12345"},
        {0xE214, 4, "E214"},
        {0xFFFFFFFF, 4, "FFFFFFFF"},
        {500, 5, "001F4"},
        {0x100000, 5, "100000"},
        {0x0A, 2, "0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(hexadecimal(c.value, c.digits), c.want);
    }
    // decimal takes a signed value and shows a minus sign with no padding.
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(-12), "-12");
    EXPECT_EQ(decimal(65532), "65532");
}

TEST(Format, PadsReportLabels) {
    // The width is the whole result's length, which ends in "= ": VolumeID (8 characters) takes
    // nine blanks and TracksPerSurface (16) one, both making 19.
    EXPECT_EQ(reportLabel("VolumeID", 19), "VolumeID         = ");
    EXPECT_EQ(reportLabel("TracksPerSurface", 19), "TracksPerSurface = ");
    EXPECT_EQ(reportLabel("NumberOfRecords", 18), "NumberOfRecords = ");
    EXPECT_EQ(reportLabel("FileSize", 18), "FileSize        = ");
}

TEST(Format, ShownNamesEscapeEveryControlByte) {
    using namespace std::string_literals;
    // C0 controls, DEL and the C1 controls 0x80 to 0x9F are escaped; 0xA0 on stays.
    EXPECT_EQ(shownName("A\x00\x1F \x7F\x80\x9B[2J\x9F\xA0\xE9\xFF~"s),
              "A\\x00\\x1F \\x7F\\x80\\x9B[2J\\x9F\xA0\xE9\xFF~");
}

TEST(Format, CannotLineKeepsTheSystemsReason) {
    // The reason is copied after the name's colon as given, with no text of the suite's own added
    // to it.
    EXPECT_EQ(cannotLine("diskpeel", {"write", "A.BAS", "Is a directory"}),
              "diskpeel: cannot write A.BAS: Is a directory");
}

}  // namespace
}  // namespace lifcard
