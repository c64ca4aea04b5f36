// The file a card carries, rebuilt: names, the rebuilt LIF file byte for byte, and the text
// and ROM types written as the volume extractor writes them.
#include "card/carried_file.hpp"

#include <gtest/gtest.h>

#include "tests/card/worked_example.hpp"

namespace lifcard::testing {
namespace {

using card::CardContent;

// Builds a card as the reader would give it. BodyBytes is set from the body's size, so the two
// always agree.
CardContent cardOf(std::string fileName, std::uint16_t fileType, ByteBuffer body,
                   std::array<std::uint8_t, 4> implementationBytes = {}) {
    CardContent card;
    card.objectHeader = "HPHP48-R";
    card.fileName = std::move(fileName);
    card.fileType = fileType;
    card.implementationBytes.bytes = implementationBytes;
    card.bodyBytes = static_cast<std::uint32_t>(body.size());
    card.body = std::move(body);
    return card;
}

ByteBuffer bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(CarriedFile, TheWorkedExampleBecomesALifFileOfOneBlock) {
    const CardContent card = cardOf("DEMO    ", 0xE214, workedExampleBody, {0x10, 0, 0, 0});
    // An empty typed output means the name is made from FileName and FileType: DEMO and E214 give
    // DEMO.BAS.
    const card::PlannedOutput output = card::planOutput(card, "");
    EXPECT_EQ(output.name, "DEMO.BAS");
    ByteBuffer want = bytes("DEMO      ");
    // The 32-byte entry is the name padded to ten characters followed by these 22 bytes.
    // Multi-byte fields store the most significant byte first, so FileType E214 is E2 14.
    const ByteBuffer fields{0xE2, 0x14,                          // FileType
                            0x00, 0x00, 0x00, 0x00,              // StartRecord
                            0x00, 0x00, 0x00, 0x01,              // FileLength: one block
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // CreationDate
                            0x80, 0x01,                          // VolumeNumber
                            0x10, 0x00, 0x00, 0x00};             // ImplementationBytes
    want.insert(want.end(), fields.begin(), fields.end());
    want.insert(want.end(), workedExampleBody.begin(), workedExampleBody.end());
    // After the 32-byte entry, the 8 body bytes are padded with zeros to one whole 256-byte block.
    want.resize(32 + 256, 0);
    EXPECT_EQ(card::outputBytes(card, output), want);
}

// FileLength counts the whole blocks that hold BodyBytes, and the file holds all of them.
TEST(CarriedFile, TheBodyFillsWholeBlocks) {
    struct Case {
        std::uint32_t bodyBytes;
        std::uint32_t fileLength;
    };
    // FileLength rounds up to whole blocks. 260 bytes need 2 blocks and 65532 need 256. An empty
    // body needs none, leaving a file of the entry alone.
    for (const Case c : {Case{0, 0}, Case{4, 1}, Case{256, 1}, Case{260, 2}, Case{65532, 256}}) {
        SCOPED_TRACE(c.bodyBytes);
        const CardContent card = cardOf("BIG     ", 0xE208, ByteBuffer(c.bodyBytes, 0xA5));
        EXPECT_EQ(card::rebuiltEntry(card).fileLength, c.fileLength);
        const ByteBuffer file = card::outputBytes(card, card::planOutput(card, ""));
        ASSERT_EQ(file.size(), 32 + 256 * std::size_t{c.fileLength});
        // Filling the body with A5 lets every body byte be counted apart from the zero padding
        // after it.
        EXPECT_EQ(std::count(file.begin() + 32, file.end(), 0xA5), c.bodyBytes);
        EXPECT_EQ(std::count(file.begin() + 32, file.end(), 0x00), file.size() - 32 - c.bodyBytes);
    }
}

TEST(CarriedFile, NamesAndContentByTheTypeTable) {
    struct Case {
        std::string_view name;
        CardContent card;
        std::string typedOutput;
        std::string wantName;
        ByteBuffer wantBytes;
    };
    // Each record is a big-endian length followed by its bytes: 00 02 "AB", then 00 01 "C" with
    // the pad byte 7F to reach an even length. Then come the FF FF end marker and two zeros. Each
    // record becomes one line ending in CR LF.
    const ByteBuffer textBody{0x00, 0x02, 'A', 'B', 0x00, 0x01, 'C', 0x7F, 0xFF, 0xFF, 0x00, 0x00};
    const ByteBuffer rom{0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00};
    // Types 0001 and E0D5 give .TXT, and E21C to E21F give .ROM. A typed name is used as it
    // stands. Leading and trailing blanks and control bytes are trimmed. An inner 7F or slash
    // becomes '_', and a name of only blanks becomes "_". A text body holding only the end marker
    // gives an empty file.
    const Case cases[] = {
        {"TEXT type: lines with CR LF, a pad byte skipped whatever it holds",
         cardOf("NOTES   ", 0x0001, textBody), "", "NOTES.TXT", bytes("AB\r\nC\r\n")},
        {"another text type", cardOf("NOTES   ", 0xE0D5, textBody), "", "NOTES.TXT",
         bytes("AB\r\nC\r\n")},
        {"ROM type: the bare body", cardOf("SYSROM  ", 0xE21C, rom), "", "SYSROM.ROM", rom},
        {"an output name as typed", cardOf("SYSROM  ", 0xE21F, rom), "sub/rom.bin", "sub/rom.bin",
         rom},
        {"a name with an inner blank", cardOf("MY FILE ", 0xE21D, rom), "", "MY FILE.ROM", rom},
        {"blanks and control bytes trimmed", cardOf(" \x01X\x7F\t  \x02", 0xE21E, rom), "",
         "X_.ROM", rom},
        {"a name of blanks", cardOf("        ", 0x0001, {0xFF, 0xFF, 0, 0}), "", "_.TXT", {}},
        {"a separator made plain", cardOf("../UP   ", 0xE21C, rom), "", ".._UP.ROM", rom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const card::PlannedOutput output = card::planOutput(c.card, c.typedOutput);
        EXPECT_EQ(output.name, c.wantName);
        EXPECT_EQ(card::outputBytes(c.card, output), c.wantBytes);
    }
}

}  // namespace
}  // namespace lifcard::testing
