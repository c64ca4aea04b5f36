// The listings for scripts: a name with the bytes CSV and JSON must guard, the fields of an
// entry, and a lone LIF file without volume and usage.
#include <gtest/gtest.h>

#include "diskpeel/report.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::diskpeel::report {
namespace {

// An entry of a BASIC type that announces 300 nibbles, at block 9, written as `output`.
ListedEntry entryNamed(std::string_view name, std::string output, std::string notWritten = {}) {
    // The four length bytes are little-endian nibbles: 0x2C + 0x01*256 = 300 nibbles, which the
    // rows below show as 150 bytes, while type E214 gives the kind BASIC.
    lif::DirectoryEntry entry = testing::makeEntry(name, 0xE214, {0x2C, 0x01, 0x00, 0x00});
    entry.startRecord = 9;
    // Start record 9 and two blocks become the start and blocks columns (9 and 2) of the line, CSV
    // and JSON cases.
    entry.fileLength = 2;
    return {entry, false, std::move(output), std::move(notWritten), std::nullopt};
}

// Each case is checked twice: once as a line of its own and once appended after earlier text,
// which must stay untouched and gain no line end.
TEST(Listing, LinesKeepTheirColumnsAndWiderValuesPushOn) {
    ListedEntry wide = entryNamed("BIG", "BIG.TXT");
    // For a text, bytes come from whole blocks: 0xFFFFFFFF blocks * 256 = 1099511627520, a count
    // beyond 32 bits that widens its column instead of being cut.
    wide.entry.fileType = 0x0001;  // a text: its bytes are its blocks'
    wide.entry.startRecord = 0xFFFFFFFF;
    wide.entry.fileLength = 0xFFFFFFFF;
    // Six date bytes that read as decimal digit pairs, 86 03 14 09 30 00, give 1986-03-14
    // 09:30:00.
    wide.entry.creationDate = {0x86, 0x03, 0x14, 0x09, 0x30, 0x00};
    ListedEntry odd = entryNamed("ODD", "ODD.DAT", "its body overlaps an earlier entry's");
    // A type with no known kind shows "?" in the kind column.
    odd.entry.fileType = 0x1234;
    odd.pastEndMarker = true;
    ListedEntry standing = entryNamed("GAME", "GAME.BAS");
    standing.replacesOther = true;
    standing.pastEndMarker = true;
    // Remarks follow the output name in a fixed order: the not-written reason or the replacement
    // remark comes first, then the past-end-marker remark.
    const std::pair<ListedEntry, std::string> cases[] = {
        {entryNamed("GAME", "GAME.BAS"),
         "GAME        E214        150  -                    BASIC      9  GAME.BAS"},
        {wide, "BIG         0001  1099511627520  1986-03-14 09:30:00  TEXT   4294967295  BIG.TXT"},
        {odd,
         "ODD         1234        150  -                    ?          9  ODD.DAT (not written: "
         "its body overlaps an earlier entry's) (past the end marker)"},
        {standing,
         "GAME        E214        150  -                    BASIC      9  GAME.BAS (replaces a "
         "file of other bytes) (past the end marker)"},
    };
    for (const auto& [entry, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(listingLine(entry), line);
        std::string appended = "before\r\n";
        appendListingLine(appended, entry);
        EXPECT_EQ(appended, "before\r\n" + line);
    }
}

// A field is quoted only if it holds a comma, a double quote, CR or LF, and a quote inside it is
// doubled; other fields stay bare.
TEST(Listing, CsvQuotesWhatRfc4180Asks) {
    struct Case {
        std::string_view name;
        ListedEntry entry;
        std::string row;
    };
    // A name of blanks only is trimmed to nothing, so the row opens with a bare separator.
    const Case cases[] = {
        {"plain fields stand as they are", entryNamed("GAME", "GAME.BAS"),
         "GAME,E214,BASIC,150,9,2,,GAME.BAS,,false,false\r\n"},
        {"a comma and a double quote", entryNamed("A,B\"C", "A,B\"C.BAS"),
         "\"A,B\"\"C\",E214,BASIC,150,9,2,,\"A,B\"\"C.BAS\",,false,false\r\n"},
        {"CR and LF", entryNamed("A\rB\nC", "A_B_C.BAS"),
         "\"A\rB\nC\",E214,BASIC,150,9,2,,A_B_C.BAS,,false,false\r\n"},
        {"a reason with a comma", entryNamed("X", "X.BAS", "no, never"),
         "X,E214,BASIC,150,9,2,,X.BAS,\"no, never\",false,false\r\n"},
        {"a lone CR, and a lone LF", entryNamed("A\rB", "A\nB"),
         "\"A\rB\",E214,BASIC,150,9,2,,\"A\nB\",,false,false\r\n"},
        // The first field empty keeps its column: every row has as many separators.
        {"a name of blanks only", entryNamed("          ", ""),
         ",E214,BASIC,150,9,2,,,,false,false\r\n"},
    };
    // Every document repeats the header row, so each case compares the header and its single row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listingCsv({c.entry}),
                  "name,type,kind,bytes,start,blocks,created,output,notWritten,pastEndMarker,"
                  "replacesOther\r\n" +
                      c.row);
    }
}

TEST(Listing, JsonEscapesEveryByteAStringMayNotHold) {
    struct Case {
        std::string_view name;
        std::string_view entryName;
        std::string shown;
    };
    const Case cases[] = {
        {"a quote and a backslash", "A\"B\\C", "\"A\\\"B\\\\C\""},
        {"control bytes and DEL", std::string_view("A\x01\x1F\x7F", 4),
         "\"A\\u0001\\u001F\\u007F\""},
        // A byte from 0x80 up is the character of its value, escaped: the document is ASCII.
        {"Roman-8 bytes", "\xB6\xFF", "\"\\u00B6\\u00FF\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no volume header and no usage, both keys still appear and hold null, as a lone LIF
        // file is listed.
        const std::string document = listingJson(std::nullopt, {entryNamed(c.entryName, "X")}, {});
        EXPECT_EQ(document, "{\"volume\": null,\r\n \"entries\": [\r\n  {\"name\": " + c.shown +
                                ", \"type\": \"E214\", \"kind\": \"BASIC\", \"bytes\": 150, "
                                "\"start\": 9, \"blocks\": 2, \"created\": null, \"output\": "
                                "\"X\", \"notWritten\": null, \"pastEndMarker\": false, "
                                "\"replacesOther\": false}\r\n ],\r\n"
                                " \"usage\": null}\r\n");
    }
}

// The label trimmed as names are.
TEST(Listing, JsonOfAVolumeHoldsItsHeaderAndUsage) {
    // The label "FORTH " loses its trailing blank in the JSON, and volumeId and system3000Id
    // appear as four hex digits in strings.
    lif::VolumeHeader volume;
    volume.volumeId = 0x8000;
    volume.volumeLabel = "FORTH ";
    volume.directoryStart = 2;
    volume.system3000Id = 0x1000;
    volume.directoryBlocks = 4;
    volume.versionNumber = 1;
    volume.tracksPerSurface = 77;
    volume.numberOfSurfaces = 2;
    // Of the usage, only files, used blocks, free blocks and the largest gap appear in the
    // document.
    volume.blocksPerTrack = 16;
    // Free blocks in two pieces: the largest gap is not the free count.
    EXPECT_EQ(listingJson(volume, {}, lif::VolumeUsage{1, 8, 2450, 2000, 2464, {}}),
              "{\"volume\": {\"volumeId\": \"8000\", \"volumeLabel\": \"FORTH\", "
              "\"directoryStart\": 2, \"system3000Id\": \"1000\", \"directoryBlocks\": 4, "
              "\"versionNumber\": 1, \"tracksPerSurface\": 77, \"numberOfSurfaces\": 2, "
              "\"blocksPerTrack\": 16},\r\n \"entries\": [],\r\n \"usage\": {\"files\": 1, "
              "\"usedBlocks\": 8, \"freeBlocks\": 2450, \"largestFreeGap\": 2000}}\r\n");
}

}  // namespace
}  // namespace lifcard::diskpeel::report
