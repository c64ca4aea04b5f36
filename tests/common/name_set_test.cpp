// The keyed hash against its published test values, and the set of names over a growing table.
#include "common/name_set.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lifcard {
namespace {

TEST(SipHash24, GivesThePublishedValues) {
    // The key 00 01 .. 0F; the messages empty and 00 01 .. 0E.
    const std::array<std::uint64_t, 2> key{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
    std::string fifteen;
    for (char byte = 0; byte < 15; ++byte) {
        fifteen.push_back(byte);
    }
    EXPECT_EQ(sipHash24(key, ""), 0x726FDB47DD0E0E31ULL);
    EXPECT_EQ(sipHash24(key, fifteen), 0xA129CA6149BE45E5ULL);
}

TEST(NameSet, FindsEveryNameAddedAndNoOther) {
    // A fixed key and a key of its own; enough names to grow the table many times over, names that
    // differ in one byte or by a byte at the end, and the empty name.
    for (NameSet names : {NameSet(std::array<std::uint64_t, 2>{}), NameSet()}) {
        EXPECT_FALSE(names.contains("FILE0"));
        for (int i = 0; i < 5000; ++i) {
            const std::string name = "FILE" + std::to_string(i) + ".TXT";
            ASSERT_TRUE(names.insert(name));
            ASSERT_FALSE(names.insert(name));
        }
        EXPECT_TRUE(names.insert(""));
        EXPECT_TRUE(names.insert(std::string("FILE0.TXT\0", 10)));
        EXPECT_EQ(names.size(), 5002U);
        for (int i = 0; i < 5000; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(names.contains("FILE" + std::to_string(i) + ".TXT"));
            ASSERT_FALSE(names.contains("FILE" + std::to_string(i) + ".TXU"));
            ASSERT_FALSE(names.contains("FILE" + std::to_string(i) + ".TX"));
        }
        EXPECT_TRUE(names.contains(""));
        EXPECT_FALSE(names.contains(std::string("FILE0.TXT\0\0", 11)));
    }
}

}  // namespace
}  // namespace lifcard
