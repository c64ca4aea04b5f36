// The card reader over the worked example and over cards with one field changed: what a valid
// card carries, and the first faulty field named exactly.
#include "card/card_reader.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/card/test_cards.hpp"
#include "tests/card/worked_example.hpp"

namespace lifcard::testing {
namespace {

using card::CardContent;
using card::readCard;

// Builds a card of a LIF file named HELLO of type E214 whose body holds `bodyBytes` bytes, so that
// only the body length varies between cases.
ByteBuffer helloCard(std::uint32_t bodyBytes) {
    return cardOfLifFile("HELLO", 0xE214, bodyBytes);
}

// Both object headers are checked. The carried name comes back padded with blanks to 8 characters,
// and the 8-byte body fits one track.
TEST(CardReader, ReadsWhatTheWorkedExampleCarries) {
    for (const bool hp49 : {false, true}) {
        SCOPED_TRACE(hp49 ? "HP 49" : "HP 48");
        const auto card = readCard(workedExampleCard(hp49));
        ASSERT_TRUE(card.ok()) << card.error().message;
        const CardContent& content = card.value();
        EXPECT_EQ(content.objectHeader, hp49 ? "HPHP49-B" : "HPHP48-R");
        EXPECT_EQ(content.hp49Target, hp49);
        EXPECT_EQ(content.fileName, "DEMO    ");
        EXPECT_EQ(content.fileType, 0xE214);
        EXPECT_EQ(content.implementationBytes.bytes, (std::array<std::uint8_t, 4>{0x10, 0, 0, 0}));
        EXPECT_EQ(content.bodyBytes, 8U);
        EXPECT_EQ(content.trackCount, 1U);
        EXPECT_EQ(content.body, workedExampleBody);
    }
}

// Layouts as the writer makes them at the edges: no body at all, a body that fills whole
// tracks (the writer adds a track without data), and a header letter that is not looked at.
TEST(CardReader, AcceptsTheWritersLayouts) {
    // Each case gives the card and the track count and body length the reader must find in it.
    struct Case {
        std::string_view name;
        ByteBuffer card;
        std::uint32_t trackCount;
        std::uint32_t bodyBytes;
    };
    // Byte 7 is the letter after "HPHP48-"; the reader does not check it but returns it as part of
    // objectHeader.
    ByteBuffer otherLetter = workedExampleCard(false);
    otherLetter[7] = 'X';
    // A track holds 650 body bytes. So 1300 bytes fill two tracks and get a third without data,
    // 1304 spill 4 bytes into a third, and 65532 take 100 full tracks and 532 bytes in the 101st.
    const Case cases[] = {
        {"no body: one track without data", helloCard(0), 1, 0},
        {"two full tracks and one without data", helloCard(1300), 3, 1300},
        {"one byte past two full tracks", helloCard(1304), 3, 1304},
        {"the largest body", helloCard(65532), 101, 65532},
        {"another letter after HPHP48-", otherLetter, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = readCard(c.card);
        ASSERT_TRUE(card.ok()) << card.error().message;
        EXPECT_EQ(card.value().trackCount, c.trackCount);
        EXPECT_EQ(card.value().bodyBytes, c.bodyBytes);
        EXPECT_EQ(card.value().body.size(), c.bodyBytes);
    }
    EXPECT_EQ(readCard(otherLetter).value().objectHeader, "HPHP48-X");
}

// No card is longer than 69,546 bytes (BodyBytes 0xFFFF and its 101 tracks): a longer file is
// refused by its size, also when only its first bytes have been read.
TEST(CardReader, RefusesAFileLongerThanAnyCard) {
    // cardReadLimit is one byte more than the longest card (69546), so reading that many bytes is
    // enough to tell that a file is too long.
    const std::string tooLong = " bytes, too long for a card (at most 69546 bytes)";
    const ByteBuffer prefix(card::cardReadLimit, 'x');
    EXPECT_EQ(card::cardReadLimit, 69547U);
    EXPECT_EQ(readCard(prefix).error().message, "file of 69547" + tooLong);
    // When the whole size is known, the message names it. Without it (nullopt), only "more than
    // 69546" can be said.
    EXPECT_EQ(card::readCardFile(prefix, 2000261).error().message, "file of 2000261" + tooLong);
    EXPECT_EQ(card::readCardFile(prefix, std::nullopt).error().message,
              "file of more than 69546" + tooLong);
    // One byte shorter is no longer too long: the card's own fields decide.
    EXPECT_EQ(readCard(ByteView(prefix).first(69546)).error().message,
              R"(object header "xxxxxxx", expected "HPHP48-" or "HPHP49-")");
    // The largest body's card is under the limit, so it reads even without a known file size.
    EXPECT_TRUE(card::readCardFile(helloCard(65532), std::nullopt).ok());
}

TEST(CardReader, NamesTheFirstFaultyField) {
    struct Case {
        std::string_view name;
        ByteBuffer base;
        std::function<void(ByteBuffer&)> change;
        std::string want;
    };
    // 137 nibbles round up to 69 bytes, so the last nibble is padding.
    const ByteBuffer demo = workedExampleCard(false);  // 137 nibbles: one pad nibble
    // 1304 bytes: tracks of 650, 650 and 4 bytes, starting at nibbles 42, 1421 and 2800.
    const ByteBuffer three = helloCard(1304);
    // set writes `value` into `count` nibbles starting at nibble `position`. Track 1 begins at
    // nibble 42, so its fields sit at 42 plus a fixed offset; for example, TrackNumber is at 47,
    // TrackCount at 49 and FileType at 59.
    const auto set = [](std::size_t position, std::size_t count, std::uint32_t value) {
        return [=](ByteBuffer& card) { setNibbles(card, position, count, value); };
    };
    // keep leaves the base card unchanged, for a base that is already faulty, such as the empty
    // file.
    const auto keep = [](ByteBuffer&) {};
    // Each case spoils one field, so the message names that field. Cutting or adding one byte
    // moves the expected StringLength by 2 nibbles, and the two values allow for a pad nibble: 68
    // bytes give 114 or 115, 70 bytes give 118 or 119.
    const Case cases[] = {
        {"empty file", {}, keep, "card of 0 bytes, expected at least 21"},
        {"shorter than the frame", demo, [](ByteBuffer& card) { card.resize(20); },
         "card of 20 bytes, expected at least 21"},
        {"another object", demo, [](ByteBuffer& card) { card[5] = '7'; },
         R"(object header "HPHP47-", expected "HPHP48-" or "HPHP49-")"},
        {"object header in lower case", demo, [](ByteBuffer& card) { card[0] = 'h'; },
         R"(object header "hPHP48-", expected "HPHP48-" or "HPHP49-")"},
        {"control bytes in the header are shown", demo, [](ByteBuffer& card) { card[2] = 0x0A; },
         R"(object header "HP\x0AP48-", expected "HPHP48-" or "HPHP49-")"},
        {"prolog", demo, set(16, 1, 0xD), "prolog 02A2D, expected 02A2C"},
        {"cut short by a byte", demo, [](ByteBuffer& card) { card.pop_back(); },
         "StringLength 116, expected 114 or 115 for a card of 68 bytes"},
        {"extended by a byte", demo, [](ByteBuffer& card) { card.push_back(0); },
         "StringLength 116, expected 118 or 119 for a card of 70 bytes"},
        {"pad nibble", demo, set(137, 1, 1), "pad nibble 1, expected 0"},
        {"card magic", demo, [](ByteBuffer& card) { card[20] = 'X'; },
         R"(card magic "ZARVOCRX", expected "ZARVOCRD")"},
        {"no room for a track", demo, [](ByteBuffer& card) { card.resize(21); },
         "StringLength 116, expected 20 or 21 for a card of 21 bytes"},
        {"StringLength of a card without tracks", demo,
         [](ByteBuffer& card) {
             // At 21 bytes only the frame is left. With StringLength set to 21 it describes that
             // frame consistently, so the next check, room for a track, fails.
             card.resize(21);
             setNibbles(card, 21, 5, 21);
         },
         "StringLength 21, expected at least 100 for one track"},
        {"BodyBytes of the first track", demo, set(55, 1, 9),
         "StringLength 116, expected 118 for BodyBytes 9"},
        {"TrackLength", demo, set(42, 1, 0xD), "track 1: TrackLength 93, expected 92"},
        {"FixedOne", demo, set(45, 1, 2), "track 1: FixedOne 2, expected 1"},
        {"TrackNumber", demo, set(47, 1, 0), "track 1: TrackNumber 0, expected 1"},
        {"TrackCount", demo, set(49, 1, 2), "track 1: TrackCount 2, expected 1"},
        {"TrackBytes", demo, set(51, 1, 9), "track 1: TrackBytes 9, expected 8"},
        {"zero field after FileType", demo, set(70, 1, 5),
         "track 1: zero field after FileType 50000000, expected 00000000"},
        {"a zero field after ImplementationBytes", demo, set(101, 1, 1),
         "track 1: zero field 3 after ImplementationBytes 0001, expected 0000"},
        {"the last zero field of the header", demo, set(116, 1, 3),
         "track 1: zero field 7 after ImplementationBytes 30, expected 00"},
        {"closing zero field", demo, set(133, 1, 7),
         "track 1: closing zero field 0007, expected 0000"},
        {"the last nibble of the closing zero field", demo, set(136, 1, 7),
         "track 1: closing zero field 7000, expected 0000"},
        {"ImplementationBytes announce another body", demo, set(87, 1, 8),
         "BodyBytes 8, expected 12 for FileType E214 and ImplementationBytes 18000000"},
        {"a type whose body length is a record count", demo, set(59, 4, 0xE0D0),
         "BodyBytes 8, expected 32768 for FileType E0D0 and ImplementationBytes 10000000"},
        {"TrackNumber of the third track", three, set(2805, 1, 5),
         "track 3: TrackNumber 5, expected 3"},
        {"TrackBytes of a track that must be full", three, set(1430, 1, 9),
         "track 2: TrackBytes 649, expected 650"},
        {"BodyBytes of the second track", three, set(1434, 1, 9),
         "track 2: BodyBytes 1305, expected 1304"},
        {"FileName of the second track", three, set(1450, 2, 'h'),
         R"(track 2: FileName "hELLO   ", expected "HELLO   ")"},
        {"ImplementationBytes of the second track", three, set(1472, 2, 1),
         "track 2: ImplementationBytes 300A0001, expected 300A0000"},
        {"FileType of the third track", three, set(2817, 1, 5),
         "track 3: FileType E215, expected E214"},
        {"a zero field of the second track's header", three, set(1421 + 63, 1, 1),
         "track 2: zero field 4 after ImplementationBytes 0001, expected 0000"},
        {"closing zero field of the third track", three, set(2800 + 75 + 8, 1, 1),
         "track 3: closing zero field 0001, expected 0000"},
        // Two full tracks without the track that carries no data: StringLength 2779 and
        // TrackCount 2 describe the card consistently, but the writer lays it out otherwise.
        {"whole tracks without the track that carries no data", helloCard(1300),
         [](ByteBuffer& card) {
             // Two tracks take 42 frame nibbles, 2 × 79 header nibbles and 2600 data nibbles, 2800
             // in all. Adding 1 before halving rounds up: 1400 bytes.
             card.resize((42 + 2 * 79 + 2600 + 1) / 2);
             // StringLength, five nibbles at nibble 21, becomes 21 + 158 + 2600 = 2779. The
             // writer's layout adds a third track of 79 nibbles, hence the expected 2858.
             setNibbles(card, 21, 5, 21 + 2 * 79 + 2600);
             // TrackCount sits 7 nibbles into each track header, and the second track begins 1379
             // nibbles (79 header and 1300 data) after the first.
             setNibbles(card, 42 + 7, 2, 2);
             setNibbles(card, 42 + 1379 + 7, 2, 2);
         },
         "StringLength 2779, expected 2858 for BodyBytes 1300"},
    };
    // Each case changes its own copy of the base card, so no change carries over into a later
    // case. ASSERT_FALSE stops the case before error() is read on a card that was accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer card = c.base;
        c.change(card);
        const auto read = readCard(card);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, c.want);
    }
}

}  // namespace
}  // namespace lifcard::testing
