// The LEX catalogue: the tables and keywords of LEX files and ROM images, what it notes on
// hostile bodies, and the clashes between tables.
#include "lif/lex_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::LexTableLayout;
using testing::LexTableSource;
using testing::NibbleWriter;

// Bytes from nibbles written in memory order, two to a byte, low half first.
ByteBuffer fromNibbles(std::string_view digits) {
    NibbleWriter writer;
    // The digits are written in memory order; `bytes()` packs them two to a byte, low half first.
    writer.hex(digits);
    return writer.bytes();
}

// Writes `value` into the `width` nibbles of `bytes` from nibble `position` on, least
// significant first.
void setNibbles(ByteBuffer& bytes, std::size_t position, std::size_t width, std::uint32_t value) {
    // `value` shifts right four bits per nibble, so the least significant nibble lands at
    // `position`.
    for (std::size_t i = 0; i < width; ++i, value >>= 4U) {
        // `at()` throws rather than writing past the buffer if the nibbles run beyond it.
        std::uint8_t& byte = bytes.at((position + i) / 2);
        // An even nibble is the low half (shift 0), an odd one the high half (shift 4). For
        // example, position 0, width 2 and value '1' (0x31) give low half 1 and high half 3: byte
        // 0x31.
        const unsigned shift = 4 * ((position + i) % 2);
        byte = static_cast<std::uint8_t>((byte & ~(0xFU << shift)) | ((value & 0xFU) << shift));
    }
}

std::string allNotes(const LexCatalogue& catalogue) {
    // Each note ends with a newline, so no notes compare equal to "" and one note to "…\n".
    std::string text;
    for (const std::string& note : catalogue.notes) {
        text += note + "\n";
    }
    return text;
}

// A one-keyword LEX file assembled by hand from an HP-71 LEX source: ID #E1, token 1,
// KEYWAIT$ a BASIC function; no speed table, message table or poll handler.
constexpr std::string_view keywaitNibbles =
    "1E"  // ID
    "10"
    "10"                // lowest and highest token
    "00000"             // no next table
    "F"                 // no speed table
    "7100"              // text table: 23 nibbles after this field, less one: nibble 34
    "0000"              // no message table
    "00000"             // no poll handler
    "000"               // main table: the keyword's text at the text table's start,
    "C1000"             // its code 28 nibbles on (at nibble 56),
    "F"                 // a BASIC function
    "F"                 // the text: 8 characters,
    "B454957514944542"  // KEYWAIT$,
    "10"                // token 1
    "1FF"               // the text table's end
    "01";               // the code: RTN

TEST(LexCatalogue, ReadsAHandAssembledTable) {
    const ByteBuffer body = fromNibbles(keywaitNibbles);
    // The body has no announced length, so its whole size bounds the table.
    const LexCatalogue catalogue = catalogueLexBody(body);
    EXPECT_EQ(allNotes(catalogue), "");
    ASSERT_EQ(catalogue.tables.size(), 1U);
    const LexTable& table = catalogue.tables[0];
    EXPECT_EQ(table.id, 0xE1U);
    EXPECT_EQ(table.lowestToken, 1U);
    EXPECT_EQ(table.highestToken, 1U);
    EXPECT_FALSE(table.speedTable || table.messageTable || table.pollHandler);
    EXPECT_FALSE(table.next.has_value());
    // A `LexKeyword` is its text, its token and its characterization nibble.
    EXPECT_EQ(table.keywords, (std::vector<LexKeyword>{{"KEYWAIT$", 1, 0xF}}));
    // The fixture assembler lays the same source out nibble for nibble.
    EXPECT_EQ(testing::lexBody({testing::lexTable(0xE1, 1, {{"KEYWAIT$", 0xF}})}), body);
}

TEST(LexCatalogue, ReadsChainedTablesWithTheirParts) {
    // `lexBody` fills `layout` with where each table's parts were written. `layout[1].start` is
    // where the second table begins.
    std::vector<LexTableLayout> layout;
    const ByteBuffer body = testing::lexBody(
        {testing::lexTable(0x5E, 1, {{"PERM", 0xF}, {"COMB", 0xF}})
             .withMessageTable()
             .withPollHandler(),
         testing::lexTable(0xE1, 8, {{"ATTN", 0xD}, {"KEYWAIT$", 0xF}, {"LEXOFF", 0x9}})
             .withSpeedTable()},
        &layout);
    const LexCatalogue catalogue = catalogueLexBody(body);
    EXPECT_EQ(allNotes(catalogue), "");
    ASSERT_EQ(catalogue.tables.size(), 2U);
    const LexTable& first = catalogue.tables[0];
    EXPECT_EQ(first.offset, 0U);
    EXPECT_EQ(first.id, 0x5EU);
    EXPECT_EQ(first.lowestToken, 1U);
    // Two keywords from token 1: highest is 1 + 2 - 1 = 2.
    EXPECT_EQ(first.highestToken, 2U);
    EXPECT_FALSE(first.speedTable);
    EXPECT_TRUE(first.messageTable);
    EXPECT_TRUE(first.pollHandler);
    // `next` holds the absolute nibble of the chained table, not the relative offset stored in the
    // field.
    EXPECT_EQ(first.next, layout[1].start);
    // Tokens follow the main table's order, not the text table's alphabetical one.
    EXPECT_EQ(first.keywords, (std::vector<LexKeyword>{{"PERM", 1, 0xF}, {"COMB", 2, 0xF}}));
    const LexTable& second = catalogue.tables[1];
    EXPECT_EQ(second.offset, layout[1].start);
    EXPECT_EQ(second.id, 0xE1U);
    EXPECT_EQ(second.lowestToken, 8U);
    // Three keywords from token 8: highest is 10.
    EXPECT_EQ(second.highestToken, 10U);
    EXPECT_TRUE(second.speedTable);
    EXPECT_FALSE(second.messageTable || second.pollHandler);
    EXPECT_FALSE(second.next.has_value());
    EXPECT_EQ(second.keywords, (std::vector<LexKeyword>{
                                   {"ATTN", 8, 0xD}, {"KEYWAIT$", 9, 0xF}, {"LEXOFF", 10, 0x9}}));
}

TEST(LexCatalogue, TellsKeywordKindsInWords) {
    struct Case {
        std::uint8_t characterization;
        std::string_view kind;
    };
    // 0xF is a function and 0 is intermediate. Any other value is a statement whose bits are named
    // in order of value 1, 2, 4, 8. The bit of value 2 has no wording and is named
    // "characterization bit 2", as in 0xE.
    const Case cases[] = {
        {0xF, "BASIC function"},
        {0xD, "statement: legal from the keyboard, legal after THEN/ELSE, programmable"},
        {0x9, "statement: legal from the keyboard, programmable"},
        {0x8, "statement: programmable"},
        {0x1, "statement: legal from the keyboard"},
        {0x4, "statement: legal after THEN/ELSE"},
        {0xE, "statement: characterization bit 2, legal after THEN/ELSE, programmable"},
        {0x0, "intermediate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characterization);
        EXPECT_EQ(keywordKind(c.characterization), c.kind);
    }
}

TEST(LexCatalogue, ReadsTheLexFilesOfARomImage) {
    const std::vector<testing::RomFileSource> files{
        {"ALARMLX", 0xE208, {testing::lexTable(0xAE, 1, {{"ALARM", 0xD}})}},
        {"DEMO", 0xE214, {}},  // a BASIC program: passed over
        {"BEEPLEX",
         0xE20A,
         {testing::lexTable(0x20, 5, {{"BEEP2", 0xD}}),
          testing::lexTable(0xFF, 0).withHighestToken(0).withMessageTable()}},
    };
    // `prefix` is the number of nibbles before the first file header: none, or 8.
    for (const std::size_t prefix : {0, 8}) {
        SCOPED_TRACE(prefix);
        // Each ROM file is a 37-nibble header and a body. Only the LEX files' tables are
        // catalogued; the BASIC program is passed over.
        const LexCatalogue catalogue = catalogueRomImage(testing::romImage(files, prefix));
        EXPECT_EQ(allNotes(catalogue), "");
        ASSERT_EQ(catalogue.tables.size(), 3U);
        // Independently: each file's first table follows its 37-nibble header; DEMO holds 10
        // nibbles.
        NibbleWriter alarmTables;
        // The tables are written into a scratch writer only to measure how long ALARMLX's body is.
        static_cast<void>(testing::writeLexTables(alarmTables, files[0].tables));
        const std::size_t alarm = prefix + 37;
        const std::size_t demo = alarm + alarmTables.position();
        EXPECT_EQ(catalogue.tables[0].file, "ALARMLX");
        EXPECT_EQ(catalogue.tables[0].offset, alarm);
        EXPECT_EQ(catalogue.tables[0].keywords, (std::vector<LexKeyword>{{"ALARM", 1, 0xD}}));
        EXPECT_EQ(catalogue.tables[1].file, "BEEPLEX");
        // BEEPLEX's table lies past DEMO's 37-nibble header and 10-nibble body and then its own
        // 37-nibble header.
        EXPECT_EQ(catalogue.tables[1].offset, demo + 37 + 10 + 37);
        EXPECT_EQ(catalogue.tables[1].keywords, (std::vector<LexKeyword>{{"BEEP2", 5, 0xD}}));
        // A chain inside a ROM file still gives `next` as the chained table's absolute nibble.
        EXPECT_EQ(catalogue.tables[1].next, catalogue.tables[2].offset);
        EXPECT_EQ(catalogue.tables[2].id, 0xFFU);
        EXPECT_TRUE(catalogue.tables[2].messageTable);
        EXPECT_TRUE(catalogue.tables[2].keywords.empty());
    }
}

TEST(LexCatalogue, AnnouncedLengthLimitsTheBody) {
    const ByteBuffer body = fromNibbles(keywaitNibbles);
    // The second argument bounds the body in nibbles. The source above is 58 nibbles long, so the
    // whole table fits.
    EXPECT_EQ(catalogueLexBody(body, 58).tables.size(), 1U);
    // 24 falls short even of the 25 nibbles the table's header fields take in the source, so
    // nothing is read and the cut is noted.
    const LexCatalogue cut = catalogueLexBody(body, 24);
    EXPECT_TRUE(cut.tables.empty());
    EXPECT_EQ(allNotes(cut),
              "the LEX table at nibble 0 does not fit in the body (it ends at "
              "nibble 24)\n");
}

// A body of two tables whose fields the hostile cases change.
struct Hostile {
    // `change` patches the two written tables through their layout. `tables` and `keywords` are
    // the counts still read, and `note` a substring the notes must hold, or "" for none.
    std::string_view name;
    void (*change)(NibbleWriter&, const std::vector<LexTableLayout>&);
    std::size_t tables;
    std::size_t keywords;
    std::string_view note;  // a part of the notes
};

TEST(LexCatalogue, NotesWhatItCannotReadAndStaysInsideTheBody) {
    // After the 2-nibble ID and 4 nibbles of tokens, the chain field starts at nibble 6 of each
    // table.
    constexpr std::size_t nextField = 6;
    // The message table field follows the 4-nibble text table field, and the poll handler field 4
    // nibbles later (+8).
    constexpr std::size_t messageAfterText = 4;
    const Hostile cases[] = {
        {"as assembled", [](NibbleWriter&, const std::vector<LexTableLayout>&) {}, 2, 3, ""},
        {"chain points past the body",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // 0x7FFFF is the largest 5-nibble offset, far past the body. The chain is noted, but
             // both tables were already read.
             w.patch(l[1].start + nextField, 0x7FFFF, 5);
         },
         2, 3, "the chain points outside the body (to nibble"},
        {"chain points before the body",
         [](NibbleWriter& w, const std::vector<LexTableLayout>&) {
             // 0x80000 is negative as a 5-nibble offset, so the first table points before nibble
             // 0. Only it is read: 1 table, 2 keywords.
             w.patch(nextField, 0x80000, 5);
         },
         1, 2, "the chain points outside the body (to nibble -"},
        {"chain loops back to the first table",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // `patchRelative` stores the distance from the field to nibble 0, so the second table
             // chains back to the first. The loop stops with both tables read.
             w.patchRelative(l[1].start + nextField, 0, 5);
         },
         2, 3, "the chain loops back to the LEX table at nibble 0"},
        {"table chains to itself",
         [](NibbleWriter& w, const std::vector<LexTableLayout>&) {
             // The first table chains to itself: read once, then the loop is noted.
             w.patchRelative(nextField, 0, 5);
         },
         1, 2, "the chain loops back to the LEX table at nibble 0"},
        {"text table offset past the body",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // The first table stays, but its two keywords are lost; only THREE remains.
             w.patch(l[0].textTableField, 0x7FFF, 4);
         },
         2, 1, "the LEX table at nibble 0: its text table offset points to nibble"},
        {"text table inside the header",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // An offset of 0 puts the text table inside the table's own fields, before the main
             // table ends.
             w.patch(l[0].textTableField, 0, 4);
         },
         2, 1, "before the main table's end"},
        {"message table past the body",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // A bad message table is only noted; all three keywords are still read.
             w.patch(l[0].textTableField + messageAfterText, 0x7FFF, 4);
         },
         2, 3, "its message table lies outside the body"},
        {"poll handler before the body",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // 0xFFF00 is a negative 5-nibble offset, so the poll handler lies before the body.
             w.patch(l[0].textTableField + 8, 0xFFF00, 5);
         },
         2, 3, "its poll handler lies outside the body (at nibble -"},
        {"keyword text past the text table's end",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // The first main entry's text offset is set 2 nibbles past the text table's end.
             // Token 1 is dropped and the other two keywords kept.
             w.patch(l[0].mainTable, l[0].textTableEnd - l[0].textTable + 2, 3);
         },
         2, 2, "the text of token 1 (at nibble"},
        {"text table without its end marker",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // The second table's 1FF is overwritten with 000. Its keyword is still read, with the
             // missing marker noted.
             w.patch(l[1].textTableEnd, 0x000, 3);
         },
         2, 3, "the text table has no end marker (1FF)"},
        {"more tokens than entries",
         [](NibbleWriter& w, const std::vector<LexTableLayout>&) { w.patch(4, 9, 2); }, 2, 3,
         "the main table holds 2 entries for 9 tokens"},
        {"lowest token above the highest",
         [](NibbleWriter& w, const std::vector<LexTableLayout>&) { w.patch(2, 0x80, 2); }, 2, 1,
         "the main table holds 2 entries for 0 tokens"},
        {"main table not whole entries",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // Moving the text table two nibbles later leaves the main table before it not a whole
             // number of entries.
             w.patchRelative(l[0].textTableField, static_cast<std::int64_t>(l[0].textTable) + 2, 4);
         },
         2, 3, "the main table is 19 nibbles long"},
        {"text gives another token",
         [](NibbleWriter& w, const std::vector<LexTableLayout>& l) {
             // The two nibbles before the second table's 1FF are THREE's token, now 0x44 = 68,
             // which its main table does not give.
             w.patch(l[1].textTableEnd - 2, 0x44, 2);
         },
         2, 3, "the text of token 3 gives token 68"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        NibbleWriter writer;
        const std::vector<LexTableLayout> layout =
            testing::writeLexTables(writer, {testing::lexTable(1, 1, {{"ONE", 0xF}, {"TWO", 0xD}}),
                                             testing::lexTable(2, 3, {{"THREE", 0xF}})});
        c.change(writer, layout);
        const ByteBuffer body = writer.bytes();
        // A copy of exactly the body's size, so that the sanitizers see a read past it.
        const auto heap = std::make_unique<std::uint8_t[]>(body.size());
        std::copy(body.begin(), body.end(), heap.get());
        const LexCatalogue catalogue = catalogueLexBody(ByteView(heap.get(), body.size()));
        EXPECT_EQ(catalogue.tables.size(), c.tables);
        std::size_t keywords = 0;
        for (const LexTable& table : catalogue.tables) {
            keywords += table.keywords.size();
            // Whatever was noted, a table never holds more keywords than its token range, nor a
            // token outside it.
            EXPECT_LE(table.keywords.size(), table.highestToken >= table.lowestToken
                                                 ? table.highestToken - table.lowestToken + 1
                                                 : 0);
            for (const LexKeyword& keyword : table.keywords) {
                EXPECT_GE(keyword.token, table.lowestToken);
                EXPECT_LE(keyword.token, table.highestToken);
            }
        }
        EXPECT_EQ(keywords, c.keywords);
        if (c.note.empty()) {
            EXPECT_EQ(allNotes(catalogue), "");
        } else {
            // A failure prints every note, not just that the substring was missing.
            EXPECT_NE(allNotes(catalogue).find(c.note), std::string::npos) << allNotes(catalogue);
        }
    }
}

TEST(LexCatalogue, StopsALongChainAndNotesHostileRomImages) {
    // Five tables more than the bound, each with one keyword.
    std::vector<LexTableSource> many(mostTablesPerBody + 5, testing::lexTable(9, 1, {{"K", 0xF}}));
    const LexCatalogue chain = catalogueLexBody(testing::lexBody(many));
    EXPECT_EQ(chain.tables.size(), mostTablesPerBody);
    // The note quotes 256, the value of `mostTablesPerBody` that the size check above matches.
    EXPECT_EQ(allNotes(chain), "more than 256 LEX tables: the chain is not followed further\n");

    struct Case {
        std::string_view name;
        ByteBuffer image;
        std::string_view notes;
    };
    // The first file's length 34 nibbles short of where the next header stands, as in a
    // public ROM image: the header is found there and the gap noted.
    NibbleWriter gap;
    for (const char* name : {"ONE     ", "TWO     "}) {
        // Each header is an 8-character name, the type in 4 nibbles, 12 zero nibbles, then a
        // 5-nibble length written as zero for now.
        gap.characters(name).number(0xE208, 4).number(0, 2 + 4 + 6);
        // Where the length field starts, so it can be patched once the tables' end is known.
        const std::size_t length = gap.position();
        gap.number(0, 5);
        static_cast<void>(testing::writeLexTables(gap, {testing::lexTable(1, 1, {{"A", 0xF}})}));
        // The length is the distance from the length field to the tables' end. The 34 zero nibbles
        // written next are not counted in it.
        gap.patchRelative(length, static_cast<std::int64_t>(gap.position()), 5);
        gap.hex(std::string(34, '0'));  // more than the length tells
    }
    ByteBuffer named = testing::romImage({{"NAME", 0xE208, {}}});
    // Writes the character '1' (0x31) into the first two nibbles, the start of the name.
    setNibbles(named, 0, 2, '1');  // a digit first: no HP-71 file name
    ByteBuffer cut =
        testing::romImage({{"CUTLEX", 0xE208, {testing::lexTable(3, 1, {{"CUT", 0xF}})}}});
    // 12 bytes are 24 nibbles, cutting the table's last nibbles and its chain's end.
    cut.resize(cut.size() - 12);  // the file's last nibbles and the chain's end
    // Only ONE is noted for a gap, since TWO's trailing zeros end the image with no header after
    // them.
    const Case cases[] = {
        {"empty", {}, "no HP-71 file header at the start of the ROM image\n"},
        {"a gap after a file", gap.bytes(),
         "ONE: the next file header stands 34 nibbles after the end its length gives\n"},
        {"a name that is no HP-71 file name", named,
         "no HP-71 file header at the start of the ROM image\n"},
        {"zeros", ByteBuffer(64, 0), "no HP-71 file header at the start of the ROM image\n"},
        {"file cut short", cut,
         "CUTLEX: the file runs past the end of the ROM image\n"
         "CUTLEX: the LEX table at nibble 37: the text table has no end marker (1FF) where its "
         "keywords lie\n"
         "CUTLEX: the LEX table at nibble 37: the text of token 1 (at nibble 71) runs past its "
         "table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LexCatalogue catalogue = catalogueRomImage(c.image);
        EXPECT_EQ(allNotes(catalogue), c.notes);
    }
}

std::size_t keywordsIn(const LexCatalogue& catalogue) {
    // Sums the keywords of every table in a catalogue.
    std::size_t count = 0;
    for (const LexTable& table : catalogue.tables) {
        count += table.keywords.size();
    }
    return count;
}

TEST(LexCatalogue, ReadsTablesSharingOneTextTableOnlyToTheBoundsOfABody) {
    // 256 tables of 25 nibbles, each of LEX ID 94 claiming tokens 0 to 255, over one text table
    // of 1,280 five-nibble keywords and its 1FF: 12,803 nibbles, 6,402 bytes. Each table's main
    // table runs over the tables after it, so the first 16 reach the body's 4,096 keywords.
    const ByteBuffer body = testing::tablesOverOneTextTable(256, 0x5E, 1280);
    EXPECT_EQ(body.size(), 6402U);
    const LexCatalogue catalogue = catalogueLexBody(body);
    // All 256 tables are still read; the bound stops keywords, not tables.
    ASSERT_EQ(catalogue.tables.size(), 256U);
    for (const LexTable& table : catalogue.tables) {
        SCOPED_TRACE(table.offset);
        EXPECT_EQ(table.offset % 25, 0U);
        EXPECT_EQ(table.id, 0x5EU);
        EXPECT_EQ(table.lowestToken, 0U);
        EXPECT_EQ(table.highestToken, 255U);
    }
    EXPECT_EQ(catalogue.tables[15].keywords.size(), 256U);
    // 16 × 256 = 4,096 keywords reach the body's bound, so table 16 onward get none.
    EXPECT_TRUE(catalogue.tables[16].keywords.empty());
    EXPECT_EQ(keywordsIn(catalogue), 4096U);
}

TEST(VolumeCatalogue, BoundsTheKeywordsOfEveryEntryTogether) {
    // One body of 8 tables of 256 keywords each, shared by 40 entries: 2,048 keywords an entry,
    // 81,920 in all, past the volume's bound of 65,536.
    std::vector<LexTableSource> tables;
    for (std::uint8_t id = 1; id <= 8; ++id) {
        std::vector<testing::LexKeywordSource> keywords;
        keywords.reserve(256);
        // Tokens 0 to 255, named K0 to K255, make each table's range full.
        for (int token = 0; token < 256; ++token) {
            keywords.push_back({"K" + std::to_string(token), 0xF});
        }
        tables.push_back(testing::lexTable(id, 0, std::move(keywords)));
    }
    const ByteBuffer body = testing::lexBody(tables);
    testing::VolumeAssembler volume;
    volume.addFile("SHARED", 0xE208, body);
    const ByteBuffer image = volume.build();
    // The directory starts at block 2, so its first entry is the one added file.
    const std::optional<DirectoryEntry> shared = parseDirectoryEntry(image, 2 * blockSize);
    ASSERT_TRUE(shared);
    // One `VolumeCatalogue` keeps its keyword count across every `entry()` call, so entries that
    // share a body still add up.
    VolumeCatalogue catalogues(image);
    std::size_t keywords = 0;
    for (std::size_t entry = 0; entry < 40; ++entry) {
        SCOPED_TRACE(entry);
        const std::optional<LexCatalogue> catalogue = catalogues.entry(*shared);
        ASSERT_TRUE(catalogue);
        keywords += keywordsIn(*catalogue);
        // 32 × 2,048 = 65,536, the volume's bound: entries from 32 on are refused whole, with one
        // note.
        if (entry < 32) {
            EXPECT_EQ(keywordsIn(*catalogue), 2048U);
            EXPECT_EQ(catalogue->tables.size(), 8U);
        } else {
            EXPECT_TRUE(catalogue->tables.empty());
            ASSERT_EQ(catalogue->notes.size(), 1U);
            EXPECT_TRUE(
                catalogue->notes[0].starts_with("not read: the volume's LEX tables passed "
                                                "65536 keywords"))
                << catalogue->notes[0];
        }
    }
    // The sum stops exactly at the bound, with no partial catalogue past it.
    EXPECT_EQ(keywords, mostKeywordsPerVolume);
    DirectoryEntry basic = *shared;
    basic.fileType = 0xE214;
    // A BASIC type is no LEX or ROM file, so no catalogue at all, even with the budget spent.
    EXPECT_FALSE(catalogues.entry(basic));
}

TEST(LexCatalogue, TakesTheLexAndRomTypesToTheirLastCode) {
    const ByteBuffer body = testing::lexBody({testing::lexTable(0x52, 1, {{"K", 0xF}})});
    const struct {
        std::uint16_t type;
        bool lex;
        bool rom;
    } cases[] = {{0xE207, false, false}, {0xE208, true, false},  {0xE20B, true, false},
                 {0xE20C, false, false}, {0xE21B, false, false}, {0xE21C, false, true},
                 {0xE21F, false, true},  {0xE220, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(isLexFileType(c.type), c.lex);
        EXPECT_EQ(isRomImageType(c.type), c.rom);
        const std::optional<LexCatalogue> catalogue = catalogueForType(c.type, body);
        // Any other type gives no catalogue rather than an empty one.
        ASSERT_EQ(catalogue.has_value(), c.lex || c.rom);
        if (c.lex) {
            EXPECT_EQ(catalogue->tables.size(), 1U);
        }
    }
}

TEST(LexCatalogue, ReadsARomFilesTablesOnlyInsideThatFile) {
    // The first file's length cut to 5 nibbles after its header: its table does not fit in it,
    // though the image goes on with the table's bytes.
    const std::vector<testing::RomFileSource> files{
        {"CUTLEX", 0xE208, {testing::lexTable(0x52, 1, {{"CUT", 0xF}})}}};
    const ByteBuffer whole = testing::romImage(files);
    ByteBuffer image = whole;
    // The length counts from the length field, so this value ends the file at `romFile::size` + 5,
    // that is 37 + 5 = 42. The table at nibble 37 cannot fit.
    setNibbles(image, romFile::length, romFile::lengthWidth, romFile::size - romFile::length + 5);
    const LexCatalogue catalogue = catalogueRomImage(image);
    EXPECT_TRUE(catalogue.tables.empty());
    ASSERT_FALSE(catalogue.notes.empty());
    EXPECT_EQ(catalogue.notes.front(),
              "CUTLEX: the LEX table at nibble 37 does not fit in the body (it ends at nibble 42)");
}

// An entry of `type` whose body is `length` blocks from block `start`.
DirectoryEntry entryOver(std::uint16_t type, std::uint32_t start, std::uint32_t length) {
    DirectoryEntry entry = testing::makeEntry("BODY", type);
    // The entry's body lies at block `start` for `length` blocks.
    entry.startRecord = start;
    entry.fileLength = length;
    return entry;
}

TEST(VolumeCatalogue, ReadsAnEntrysBodyOnlyAsFarAsTheImageGoes) {
    // A LEX entry of 4 blocks from block 2 in an image that ends 10 bytes into its body.
    ByteBuffer image(2 * blockSize + 10, 0);
    VolumeCatalogue catalogues(image);
    // The entry claims 4 blocks, but only the bytes the image holds are read.
    const std::optional<LexCatalogue> catalogue = catalogues.entry(entryOver(0xE208, 2, 4));
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->notes,
              std::vector<std::string>{
                  "the LEX table at nibble 0 does not fit in the body (it ends at nibble 20)"});
}

TEST(VolumeCatalogue, ReadsNoMoreBytesThanTwiceTheImage) {
    // ROM images of 60 blocks each over an image of 64 blocks: two are read, and then no more.
    ByteBuffer image(64 * blockSize, 0);
    // Twice the 64-block image is 128 blocks. Two 60-block bodies take 120, so a third would pass
    // the bound.
    DirectoryEntry rom = entryOver(0xE21C, 3, 60);
    VolumeCatalogue catalogues(image);
    for (int entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entry);
        const std::optional<LexCatalogue> catalogue = catalogues.entry(rom);
        ASSERT_TRUE(catalogue);
        ASSERT_EQ(catalogue->notes.size(), 1U);
        // The first two bodies are read, and their zeros give some other note. From the third on,
        // the note says they were not read.
        EXPECT_EQ(catalogue->notes[0].starts_with("not read"), entry >= 2) << catalogue->notes[0];
        // Overlapping bodies are counted again, so rereading the same bytes still spends the
        // budget.
        ++rom.startRecord;  // another body, overlapping the one before
    }
}

TEST(LexClashes, NamesTablesThatShareAnIdAndTokens) {
    const auto file = [](std::string name, std::vector<LexTable> tables) {
        return CataloguedFile{std::move(name), {std::move(tables), {}}};
    };
    const auto table = [](std::uint32_t id, std::uint32_t lowest, std::uint32_t highest,
                          bool keywords = true) {
        LexTable t;
        t.id = id;
        t.lowestToken = lowest;
        t.highestToken = highest;
        if (keywords) {
            t.keywords.push_back({"K", lowest, 0xF});
        }
        return t;
    };
    struct Case {
        std::string_view name;
        std::vector<CataloguedFile> files;
        std::vector<LexClash> clashes;
    };
    // A clash names two files, the shared ID, and the overlap from the higher lowest token to the
    // lower highest token (FORTH1 1–20 and FORTH2 10–30 give 10 to 20). Then come two ROM file
    // names, empty here. Pairs are listed in file order, the earlier file first.
    const Case cases[] = {
        {"three files sharing one ID",
         {file("FORTH1", {table(0xA1, 1, 20)}), file("FORTH2", {table(0xA1, 10, 30)}),
          file("FORTH3", {table(0xA1, 20, 40)})},
         {{"FORTH1", "FORTH2", 0xA1, 10, 20, {}, {}},
          {"FORTH1", "FORTH3", 0xA1, 20, 20, {}, {}},
          {"FORTH2", "FORTH3", 0xA1, 20, 30, {}, {}}}},
        {"same ID, ranges that touch but do not overlap",
         {file("A", {table(7, 1, 9)}), file("B", {table(7, 10, 12)})},
         {}},
        {"same tokens, other IDs", {file("A", {table(7, 1, 9)}), file("B", {table(8, 1, 9)})}, {}},
        {"a table without keywords claims no tokens",
         {file("A", {table(0xFF, 0, 0, false)}), file("B", {table(0xFF, 0, 0, false)})},
         {}},
        {"two tables of one file, the later one listed first by its tokens",
         {file("ROM", {table(5, 30, 40), table(5, 1, 35)})},
         {{"ROM", "ROM", 5, 30, 35, {}, {}}}},
        {"the second file's table starts lower",
         {file("A", {table(5, 30, 40)}), file("B", {table(6, 1, 2), table(5, 1, 30)})},
         {{"A", "B", 5, 30, 30, {}, {}}}},
        {"two tables alike clash with a third once, and with each other once",
         {file("A", {table(5, 1, 9), table(5, 1, 9)}), file("B", {table(5, 1, 9)})},
         {{"A", "A", 5, 1, 9, {}, {}}, {"A", "B", 5, 1, 9, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findLexClashes(c.files), c.clashes);
    }
}

TEST(LexClashes, NamesAKeywordThatTwoLexIdsAdd) {
    const auto table = [](std::uint32_t id, std::vector<std::string> keywords,
                          std::string romFile = {}) {
        LexTable t;
        t.id = id;
        t.file = std::move(romFile);
        t.lowestToken = 1;
        // Every keyword gets token 1, so clashes here come from the text alone.
        t.highestToken = static_cast<std::uint32_t>(keywords.size());
        for (std::string& keyword : keywords) {
            t.keywords.push_back({std::move(keyword), 1, 0xF});
        }
        return t;
    };
    const auto file = [](std::string name, std::vector<LexTable> tables) {
        return CataloguedFile{std::move(name), {std::move(tables), {}}};
    };
    struct Case {
        std::string_view name;
        std::vector<CataloguedFile> files;
        std::vector<KeywordClash> clashes;
    };
    // A keyword is paired only with its first holder: MATH against STAT and against MORE, never
    // STAT against MORE. Tables of one ID are left to the LEX clash check.
    const Case cases[] = {
        {"COMB in two files of other IDs, once however often it is met",
         {file("MATH", {table(94, {"COMB", "PERM"})}), file("STAT", {table(95, {"COMB"})}),
          file("MORE", {table(96, {"COMB"})})},
         {{"COMB", "MATH", "STAT", 94, 95, {}, {}}, {"COMB", "MATH", "MORE", 94, 96, {}, {}}}},
        {"one ID twice (a LEX clash, not a keyword clash)",
         {file("A", {table(5, {"KEY"})}), file("B", {table(5, {"KEY"})})},
         {}},
        {"inside a ROM image, its files named",
         {file("ROM", {table(7, {"BEEP"}, "SOUND"), table(8, {"BEEP"}, "MUSIC")})},
         {{"BEEP", "ROM", "ROM", 7, 8, "SOUND", "MUSIC"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findKeywordClashes(c.files), c.clashes);
    }
    // Each ID is shown in decimal and as two hex digits after #, with the ROM file inside its
    // image.
    EXPECT_EQ(keywordClashText(cases[2].clashes.front()),
              "BEEP is a keyword of SOUND in ROM (LEX ID 7, #07) and of MUSIC in ROM (LEX ID 8, "
              "#08) (the HP-71 finds only one of them)");
}

}  // namespace
}  // namespace lifcard::lif
