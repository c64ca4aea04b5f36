// The card image writer: the worked example byte for byte, and the track split for the body
// lengths where it changes.
#include "card/card_writer.hpp"

#include <gtest/gtest.h>

#include "magstrip/report.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/card_decoder.hpp"

namespace lifcard::card {
namespace {

using testing::decodeCard;

// A body whose bytes differ from their neighbours, so a shifted or repeated byte shows.
CardSource sourceWithBody(std::uint32_t roundedSize) {
    // The source claims `roundedSize` nibbles of body, so it holds `roundedSize / 2` bytes. For
    // example, 1304 nibbles give 652 bytes.
    CardSource source;
    // FileName has ten characters, but the card carries only the first eight. The decoded tracks
    // must therefore show "BODY    ".
    source.fileName = "BODY      ";
    source.fileType = 0xE214;
    source.implementationBytes = {0x12, 0x34, 0x56, 0x78};
    source.fileSize = roundedSize;
    source.body.resize(roundedSize / 2);
    for (std::size_t i = 0; i < source.body.size(); ++i) {
        // The pattern repeats every 251 bytes. 251 does not divide the 650-byte track, so a later
        // track whose data began at the wrong body offset would not match.
        source.body[i] = static_cast<std::uint8_t>(i % 251);
    }
    return source;
}

// Trace: 0xE214 gives the nibbles 4, 1, 2, E, which pack as 0x14, 0xE2. 0xABC keeps C, B, which
// pack as 0xBC. A count of 0 adds nothing. "A" adds 0x41. That makes 8 nibbles.
TEST(NibbleStream, StoresNumbersLowNibbleFirstAndPacksLowHalfFirst) {
    NibbleStream stream;
    stream.appendNibbles(0xE214, 4);
    stream.appendNibbles(0xABC, 2);  // keeps only its low nibbles
    stream.appendNibbles(0xF, 0);
    stream.appendString("A");
    EXPECT_EQ(stream.nibbleCount(), 8U);
    EXPECT_EQ(stream.packed(), (ByteBuffer{0x14, 0xE2, 0xBC, 0x41}));
    stream.appendNibbles(0x7, 1);  // an odd count leaves 0 in the last high half
    EXPECT_EQ(stream.packed(), (ByteBuffer{0x14, 0xE2, 0xBC, 0x41, 0x07}));
}

TEST(WriteCardImage, WorkedExampleByteForByte) {
    CardSource source;
    source.fileName = "DEMO      ";
    source.fileType = 0xE214;
    source.implementationBytes = {0x10, 0x00, 0x00, 0x00};
    // A FileSize of 16 nibbles is the 8 body bytes.
    source.fileSize = 16;
    source.body = testing::workedExampleBody;
    for (const bool hp49 : {false, true}) {
        SCOPED_TRACE(hp49 ? "HP 49 header" : "HP 48 header");
        EXPECT_EQ(writeCardImage(source, hp49), testing::workedExampleCard(hp49));
    }
    // A 16-nibble body fits in a single track.
    EXPECT_EQ(magstrip::report::trackLines(card::trackCountFor(source.roundedSize())),
              std::vector<std::string>{"Track #1/1 done."});
}

TEST(WriteCardImage, CutsTheBodyIntoTracks) {
    struct Case {
        std::string_view name;
        std::uint32_t roundedSize;
        std::vector<std::uint32_t> trackBytes;
        std::size_t fileBytes;
    };
    // A track holds at most 650 bytes, and the track count is body bytes / 650 + 1. So 0 bytes
    // give one empty track, and 1300 bytes give two full tracks plus an empty third. A fileBytes
    // of 0 skips the exact size check. Example: 16 nibbles in one track give (42 + 79 + 16 + 1) /
    // 2 = 69 bytes.
    const Case cases[] = {
        {"empty body: one track without data", 0, {0}, 61},
        {"one short track", 16, {8}, 69},
        {"one track just under full", 1296, {648}, 709},
        {"a full track and a short one", 1304, {650, 2}, 752},
        {"two full tracks and an empty one", 2600, {650, 650, 0}, 1440},
        {"largest card", card::largestRoundedSize, std::vector<std::uint32_t>(100, 650), 0},
    };
    // Each case is taken by copy, not by reference, so that the largest card's last track can be
    // appended to it.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.roundedSize == card::largestRoundedSize) {
            // The largest card's last track is the remainder after 100 full tracks.
            c.trackBytes.push_back(card::largestBodyBytes - 100 * 650);
        }
        const auto trackCount = static_cast<std::uint32_t>(c.trackBytes.size());
        const CardSource source = sourceWithBody(c.roundedSize);
        const ByteBuffer image = writeCardImage(source, false);

        const auto card = decodeCard(image);
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->objectHeader, "HPHP48-R");
        EXPECT_EQ(card->prolog, 0x02A2CU);
        EXPECT_EQ(card->magic, "ZARVOCRD");
        // StringLength counts nibbles: 21 for its own fixed fields, 79 for each track and all of
        // the body.
        EXPECT_EQ(card->stringLength, 21 + 79 * trackCount + c.roundedSize);
        // The image holds 21 nibbles more than StringLength. The +1 rounds an odd nibble total up
        // to a whole byte: 61 + 16 = 137 nibbles give 69 bytes.
        EXPECT_EQ(image.size(), (42 + 79 * trackCount + c.roundedSize + 1) / 2);
        if (c.fileBytes != 0) {
            EXPECT_EQ(image.size(), c.fileBytes);
        }
        std::vector<std::string> wantLines;
        ASSERT_EQ(card->tracks.size(), c.trackBytes.size());
        for (std::uint32_t n = 1; n <= trackCount; ++n) {
            const testing::DecodedTrack& track = card->tracks[n - 1];
            SCOPED_TRACE(n);
            EXPECT_EQ(track.trackBytes, c.trackBytes[n - 1]);
            EXPECT_EQ(track.trackLength, 2 * c.trackBytes[n - 1] + 76);
            EXPECT_EQ(track.fixedOne, 1U);
            EXPECT_EQ(track.trackNumber, n);
            EXPECT_EQ(track.trackCount, trackCount);
            EXPECT_EQ(track.bodyBytes, c.roundedSize / 2);
            EXPECT_EQ(track.fileType, 0xE214U);
            EXPECT_EQ(track.fileName, "BODY    ");
            EXPECT_EQ(track.implementationBytes, source.implementationBytes);
            EXPECT_TRUE(track.zeroFieldsClear);
            wantLines.push_back("Track #" + std::to_string(n) + "/" + std::to_string(trackCount) +
                                " done.");
        }
        // The body index runs on across tracks: the data of all tracks is the body.
        EXPECT_EQ(testing::trackDataOf(*card), source.body);
        EXPECT_EQ(magstrip::report::trackLines(card::trackCountFor(c.roundedSize)), wantLines);
    }
}

// With the empty source's defaults, a twelve-character name is cut to its first eight.
TEST(WriteCardImage, CarriesTheFirstEightCharactersOfTheName) {
    CardSource source;
    source.fileName = "LONGFILENAME";
    const auto card = decodeCard(writeCardImage(source, false));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->tracks.at(0).fileName, "LONGFILE");
}

}  // namespace
}  // namespace lifcard::card
