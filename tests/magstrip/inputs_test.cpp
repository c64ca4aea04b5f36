// The two input paths in-process: report lines, body lengths, refusals and the names of a
// conversion.
#include <gtest/gtest.h>

#include "common/format.hpp"
#include "lif/output_name.hpp"
#include "magstrip/converter.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/report.hpp"
#include "magstrip/text_input.hpp"
#include "tests/support/invariants.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::magstrip {
namespace {

using namespace std::string_literals;

// The report lines an input path's reading prints, with the FileSize line when it is not
// refused.
std::string reportOf(const InputReading& reading) {
    // Each line from inputLines gets a CR LF, so the expected strings in these tests end every
    // line with one, the last line included.
    std::string text;
    for (const std::string& line : report::inputLines(reading)) {
        text += line + "\r\n";
    }
    // A refused reading gets no FileSize line, so a refusal case compares only the lines printed
    // before it: none at all, or the entry lines of a File Too Large.
    if (!reading.refusal) {
        text += report::fileSizeLine(reading.source) + "\r\n";
    }
    return text;
}

// The body the card carries: the bytes read, then zeros up to BodyBytes.
ByteBuffer bodyOf(const card::CardSource& source) {
    // Resizing gives the result exactly BodyBytes bytes, with zeros after whatever was read. When
    // the file holds no body, as in ReportsTheEntryAndCarriesTheName, it is all zeros.
    ByteBuffer body = source.body;
    body.resize(source.bodyBytes(), 0);
    return body;
}

// The six entry lines of an entry named DEMO with all other fields zero.
std::string entryLinesOf(std::uint16_t fileType) {
    // FileName is padded with spaces to ten characters, and FileType is written as four hex
    // digits, so 0xE214 gives E214. The other four fields read zero because lifFileOf sets nothing
    // but the name, type and ImplementationBytes.
    return "FileName        = DEMO      \r\n"
           "FileType        = " +
           hexadecimal(fileType, 4) +
           "\r\n"
           "StartRecord     = 00000000\r\n"
           "FileLength      = 00000000\r\n"
           "CreationDate    = 000000000000\r\n"
           "VolumeNumber    = 0000\r\n";
}

// A lone LIF file is the 32-byte entry named DEMO followed by the body. The default empty body
// gives the entry alone.
ByteBuffer lifFileOf(std::uint16_t fileType, std::array<std::uint8_t, 4> implementationBytes,
                     ByteView body = {}) {
    return testing::lifFile(testing::makeEntry("DEMO", fileType, implementationBytes), body);
}

// The length comes from the four ImplementationBytes, read according to FileType. E0D0 with {0, 3,
// 0, 0} is 3 records of 0x10 nibbles: 48 nibbles, 24 bytes. E0F0 with {2, 0, 0x0A, 0} is 2 records
// of 0x0A bytes, shown as 0014 nibbles: 40 nibbles in all. E214 with {0x23, 1, 0, 0} is 0x123 =
// 291 nibbles. That is reported as 145 whole bytes and rounded up to 296 nibbles, a multiple of 8,
// so BodyBytes is 148.
TEST(LoadLifFile, BodyLengthByFileType) {
    struct Case {
        std::string_view name;
        std::uint16_t fileType;
        std::array<std::uint8_t, 4> implementationBytes;
        std::string_view recordLines;  // after the six entry lines
        std::string_view fileSizeLine;
        std::uint32_t roundedSize;
        std::uint32_t bodyBytes;
    };
    const Case cases[] = {
        {"data records of 16 nibbles, counted big-endian",
         0xE0D0,
         {0, 0x03, 0, 0},
         "NumberOfRecords = 0003\r\nRecordSize      = 0010\r\n",
         "FileSize        = 00030 nibbles (24 bytes)\r\n",
         48,
         24},
        // 1,024 records of 8 bytes: the 8,192-byte body of 32 whole blocks.
        {"a data file of 32 blocks",
         0xE0D0,
         {0x04, 0x00, 0, 0},
         "NumberOfRecords = 0400\r\nRecordSize      = 0010\r\n",
         "FileSize        = 04000 nibbles (8192 bytes)\r\n",
         16384,
         8192},
        {"records sized in the entry",
         0xE0F0,
         {0x02, 0, 0x0A, 0},
         "NumberOfRecords = 0002\r\nRecordSize      = 0014\r\n",
         "FileSize        = 00028 nibbles (20 bytes)\r\n",
         40,
         20},
        {"0xE0F1 like 0xE0F0",
         0xE0F1,
         {0x02, 0, 0x0A, 0},
         "NumberOfRecords = 0002\r\nRecordSize      = 0014\r\n",
         "FileSize        = 00028 nibbles (20 bytes)\r\n",
         40,
         20},
        {"no records: nothing of the body",
         0xE0D0,
         {0, 0, 0xFF, 0xFF},
         "NumberOfRecords = 0000\r\nRecordSize      = 0010\r\n",
         "FileSize        = 00000 nibbles (0 bytes)\r\n",
         0,
         0},
        {"nibble count rounded up",
         0xE214,
         {0x23, 0x01, 0, 0},
         "",
         "FileSize        = 00123 nibbles (145 bytes)\r\n",
         296,
         148},
        {"nibble count already whole",
         0xE214,
         {0x10, 0, 0, 0},
         "",
         "FileSize        = 00010 nibbles (8 bytes)\r\n",
         16,
         8},
        {"odd nibble count",
         0xE214,
         {0x07, 0, 0, 0xFF},
         "",
         "FileSize        = 00007 nibbles (3 bytes)\r\n",
         8,
         4},
        {"a text type other than 0x0001 by its nibble count",
         0xE0D1,
         {0x08, 0, 0, 0},
         "",
         "FileSize        = 00008 nibbles (4 bytes)\r\n",
         8,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes run 1, 2, 3 and so on, wrapping at 256, so every prefix differs from every
        // other. The last check can therefore tell which bytes the card kept. 8,192 bytes covers
        // the largest case.
        ByteBuffer body(8192);
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<std::uint8_t>(i + 1);
        }
        const InputReading loaded = readLifFile(lifFileOf(c.fileType, c.implementationBytes, body));
        ASSERT_FALSE(loaded.refusal);
        const card::CardSource& source = loaded.source;
        // The report has the six entry lines, then the two record lines for E0D0, E0F0 and E0F1
        // only, then FileSize.
        EXPECT_EQ(reportOf(loaded), entryLinesOf(c.fileType) + std::string(c.recordLines) +
                                        std::string(c.fileSizeLine));
        EXPECT_EQ(source.roundedSize(), c.roundedSize);
        EXPECT_EQ(source.bodyBytes(), c.bodyBytes);
        EXPECT_EQ(source.implementationBytes, c.implementationBytes);
        // Only the first BodyBytes bytes of the 8,192 supplied are carried; the rest of the file
        // is ignored.
        EXPECT_EQ(bodyOf(source), ByteBuffer(body.begin(), body.begin() + c.bodyBytes));
    }
}

TEST(LoadLifFile, ReportsTheEntryAndCarriesTheName) {
    // The s suffix keeps the NUL inside the name. The report upper-cases the letters, leaves the
    // NUL as it is and pads the name to ten characters.
    lif::DirectoryEntry entry = testing::makeEntry("demo\0x"s, 0xE214, {0x10, 0, 0, 0});
    entry.startRecord = 0x12;
    // FileLength is printed as it stands, even though no block follows. The body's size comes from
    // the nibble count 0x10: 16 nibbles, 8 bytes.
    entry.fileLength = 0x1234ABCD;
    // The date bytes are printed as their hex digits, twelve in a row.
    entry.creationDate = {0x99, 0x12, 0x31, 0x23, 0x59, 0x00};
    entry.volumeNumber = 0x8001;
    const InputReading loaded = readLifFile(testing::lifFile(entry, {}));
    ASSERT_FALSE(loaded.refusal);
    EXPECT_EQ(reportOf(loaded),
              "FileName        = DEMO\0X    \r\n"
              "FileType        = E214\r\n"
              "StartRecord     = 00000012\r\n"
              "FileLength      = 1234ABCD\r\n"
              "CreationDate    = 991231235900\r\n"
              "VolumeNumber    = 8001\r\n"
              "FileSize        = 00010 nibbles (8 bytes)\r\n"s);
    // The name the card carries is the same ten characters the report line shows, NUL included.
    EXPECT_EQ(loaded.source.fileName, "DEMO\0X    "s);
    // The body is missing from the file: it is zeros, and the card is still made.
    EXPECT_EQ(bodyOf(loaded.source), ByteBuffer(8, 0));
}

TEST(LoadLifFile, Refusals) {
    struct Case {
        std::string_view name;
        ByteBuffer file;
        std::string_view wantReason;
        std::string wantOutput;
        std::vector<std::string> wantNotes{};
    };
    const std::string entry = entryLinesOf(0xE214);
    // This is two zero blocks whose first byte is 0x80, the start of the VolumeID a volume header
    // writes. The reader takes it for a volume and stops before printing any entry line.
    ByteBuffer volume(512, 0);
    volume[0] = 0x80;
    // The s literal keeps the NUL and the 0x01 at the end. With them the whole input is not text,
    // though its first 32 bytes are; without those last two bytes it is plain text.
    const std::string source = "3.14159265 CONSTANT PI\t; the first 32 bytes are text\r\n\0\1"s;
    // For E0F0 with every ImplementationBytes byte 0xFF, there are 0xFFFF records of 0x1FFFE
    // nibbles. Their product, about 8.59 billion, is past 32 bits, and both record lines are still
    // printed before the refusal.
    const std::string records = "NumberOfRecords = FFFF\r\nRecordSize      = 1FFFE\r\n";
    auto text = lifFileOf(0x0001, {0x10, 0, 0, 0});
    auto cut = lifFileOf(0xE214, {0x10, 0, 0, 0});
    // The entry alone is 32 bytes; dropping its last byte leaves 31.
    cut.pop_back();
    // The nibble count 0x1FFF9 = 131,065 is one past 131,064, the largest that
    // LargestBodyIsAccepted takes, so it is refused as File Too Large.
    const Case cases[] = {
        {"empty file", {}, "File Too Short", ""},
        {"one byte short of the entry", cut, "File Too Short", ""},
        {"TEXT type, after the six entry lines",
         text,
         "Invalid File Type",
         entryLinesOf(0x0001),
         {std::string(lifTextNote)}},
        {"a LIF volume, before any entry line",
         volume,
         "Invalid File Type",
         "",
         {std::string(volumeNote)}},
        {"a text, before any entry line",
         ByteBuffer(source.begin(), source.end() - 2),
         "Invalid File Type",
         "",
         {std::string(plainTextNote)}},
        {"text in the first 32 bytes alone, before any entry line",
         ByteBuffer(source.begin(), source.end()),
         "Invalid File Type",
         "",
         {std::string(beginsAsTextNote)}},
        {"31 bytes of text are too short for an entry, and are text",
         ByteBuffer(source.begin(), source.begin() + 31),
         "File Too Short",
         "",
         {std::string(plainTextNote)}},
        {"a PDF, before any entry line",
         ByteBuffer{'%', 'P', 'D', 'F', '-', '1', '.', '4'},
         "Invalid File Type",
         "",
         {"this is a PDF document, not an HP-71 file: magstrip takes a LIF file, a .TXT text or "
          "a .ROM body"}},
        {"a card image",
         ByteBuffer{'H', 'P', 'H', 'P', '4', '9', '-', 'B'},
         "Invalid File Type",
         "",
         {std::string(cardNote)}},
        {"nibble count just over the limit", lifFileOf(0xE214, {0xF9, 0xFF, 0x01, 0}),
         "File Too Large", entry},
        {"largest 24-bit nibble count", lifFileOf(0xE214, {0xFF, 0xFF, 0xFF, 0}), "File Too Large",
         entry},
        {"record product past 32 bits", lifFileOf(0xE0F0, {0xFF, 0xFF, 0xFF, 0xFF}),
         "File Too Large", entryLinesOf(0xE0F0) + records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputReading loaded = readLifFile(c.file);
        ASSERT_TRUE(loaded.refusal);
        EXPECT_EQ(loaded.refusal->message, c.wantReason);
        // The expected output is what was printed before the refusal. It is empty when no entry
        // could be read or the input is not a LIF file, and it holds the entry lines when only the
        // body is too large.
        EXPECT_EQ(reportOf(loaded), c.wantOutput);
        // Each note says what the input looks like instead. The File Too Large cases carry no
        // note.
        EXPECT_EQ(loaded.notes, c.wantNotes);
    }
}

// The notes of a card's name: the 8 characters it carries when the name is longer, and a name
// an HP-71 does not take.
TEST(CardName, NotesWhatTheCardCarries) {
    struct Case {
        std::string_view fileName;
        std::vector<std::string> want;
    };
    // Trailing spaces of the ten-character field are dropped before any note. Eight characters fit
    // without a note, while nine (CLOCKPROG) are cut. The name rule is checked on the carried
    // name, so LONG-NAME-OF-IT gets both notes: it is cut to LONG-NAM, which still holds a hyphen.
    const std::string rule =
        " is not a name an HP-71 takes (1 to 8 letters and digits, the first a letter)";
    const Case cases[] = {
        {"CLOCK     ", {}},
        {"CLOCK1AB  ", {}},
        {"CLOCKPRO  ", {}},
        {"CLOCKPROG ",
         {"the card carries the name CLOCKPRO: a card holds the first 8 characters of CLOCKPROG"}},
        {"CLOCKPROGRAM",
         {"the card carries the name CLOCKPRO: a card holds the first 8 characters of "
          "CLOCKPROGRAM"}},
        {"MY-CLOCK  ", {"MY-CLOCK" + rule}},
        {"1CLOCK    ", {"1CLOCK" + rule}},
        {"A B       ", {"A B" + rule}},
        {"          ", {shownName("") + rule}},
        {"LONG-NAME-OF-IT",
         {"the card carries the name LONG-NAM: a card holds the first 8 characters of "
          "LONG-NAME-OF-IT",
          "LONG-NAM" + rule}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(carriedNameNotes(c.fileName), c.want);
    }
}

// A Ctrl-Z that ends a text before its last byte is told of, with the bytes after it; Ctrl-Z
// padding is not, and the bytes are counted across the pieces the file arrives in. A text
// whose lines end in CR alone is told of too: the line rule makes it one line.
TEST(LoadTextFile, NotesATextThatACtrlZEndsEarlyOrWhoseLinesEndInCrAlone) {
    struct Case {
        std::string_view name;
        std::string content;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a last Ctrl-Z", "AB\r\n\x1A", {}},
        {"Ctrl-Z padding", "AB\r\n" + std::string(127, '\x1A'), {}},
        {"one byte after it",
         "AB\r\n\x1A\n",
         {"a Ctrl-Z (byte 5) ends the text: the byte after it was not read"}},
        {"a Ctrl-Z first",
         "\x1A" + std::string(9, 'x'),
         {"a Ctrl-Z (byte 1) ends the text: the 9 bytes after it were not read"}},
        {"past 1 MiB the bytes are no longer counted",
         "\x1A" + std::string(largestLineBytes + 1, 'x'),
         {"a Ctrl-Z (byte 1) ends the text: more than 1048576 bytes after it were not read"}},
        {"up to 1 MiB they are",
         "\x1A" + std::string(largestLineBytes, 'x'),
         {"a Ctrl-Z (byte 1) ends the text: the 1048576 bytes after it were not read"}},
        {"a Ctrl-Z inside a line only skips its rest",
         "A\x1A"
         "B\r\nC",
         {}},
        {"lines ended by CR alone",
         "10 A\r20 B\r",
         {"the text holds CRs and no LF (the line ends of an old Mac file): every CR is dropped, "
          "so it is one line; convert its line ends first (tr '\\r' '\\n' < OLD > NEW.TXT)"}},
        {"a lone CR among lines ended by LF", "A\rB\nC", {}},
        {"CRs past the Ctrl-Z that ends the text are not read", "AB\x1A\r\r", {}},
    };
    // Feeding pieces of 3 bytes separates a Ctrl-Z from some of the bytes after it. For a Ctrl-Z
    // followed by 9 x, two of them share its piece and seven arrive later, yet the note still
    // counts 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFileReading reading("NOTES.TXT");
        const ByteView content = bytesOf(c.content);
        for (std::size_t at = 0; at < content.size(); at += 3) {
            if (!reading.feed(content.subspan(at, std::min<std::size_t>(3, content.size() - at)))) {
                break;  // no further piece is wanted
            }
        }
        EXPECT_EQ(reading.finish().notes, c.want);
    }
}

TEST(LoadLifFile, LargestBodyIsAccepted) {
    // 131,064 nibbles: BodyBytes 65,532, the largest the card's 4-nibble field holds.
    for (const std::array<std::uint8_t, 4> bytes :
         {std::array<std::uint8_t, 4>{0xF8, 0xFF, 0x01, 0}, {0xF1, 0xFF, 0x01, 0}}) {
        // Both counts give 131,064 nibbles once rounded up to a multiple of 8: 0x1FFF8 already is
        // one, and 0x1FFF1 = 131,057 rounds up to it. That is 65,532 bytes, so only that many of
        // the 70,000 bytes given are carried.
        const InputReading loaded = readLifFile(lifFileOf(0xE214, bytes, ByteBuffer(70000, 0xAA)));
        ASSERT_FALSE(loaded.refusal);
        EXPECT_EQ(loaded.source.bodyBytes(), card::largestBodyBytes);
        EXPECT_EQ(bodyOf(loaded.source), ByteBuffer(card::largestBodyBytes, 0xAA));
    }
}

// The lone LIF text file against the road through its text file, over the shapes where the
// two could part: records and length fields cut by the end of the file, bodies without an end
// marker, empty and huge FileLengths, lines the text input splits or shortens.
TEST(LoadLifTextFile, TakesTheRoadThroughTheTextFile) {
    struct Case {
        std::string_view name;
        ByteBuffer file;
    };
    // The name holds a leading space, a control byte and a slash, which the report shows as
    // LONE__. FileLength is set from the last argument, counted in blocks.
    const auto text = [](std::uint16_t type, const ByteBuffer& body, std::uint32_t blocks) {
        lif::DirectoryEntry entry = testing::makeEntry(" lone\x01/", type);
        entry.fileLength = blocks;
        return testing::lifFile(entry, body);
    };
    const ByteBuffer lines = testing::textBody({"10 A", "B\rC\r", "D\nE", "F\x1AG", "", "H"});
    // This body serves the cases with no end marker. The two bytes dropped leave it ending inside
    // its last record.
    ByteBuffer unended = testing::textBody({"AB", "C"}, false);
    unended.resize(unended.size() - 2);
    const ByteBuffer crs = testing::textBody({std::string(65000, '\r'), "X"});
    const Case cases[] = {
        {"lines the text input splits and shortens", text(0x0001, lines, 1)},
        {"type E0D1, cut in a record's characters",
         text(0xE0D1, ByteBuffer(lines.begin(), lines.begin() + 9), 1)},
        {"type E0D5, cut in a length field",
         text(0xE0D5, ByteBuffer(lines.begin(), lines.begin() + 7), 1)},
        {"no end marker, the body end inside a record", text(0x0001, unended, 0)},
        {"no end marker, zeros up to the file end", text(
                                                        0x0001,
                                                        [&] {
                                                            // Zeros follow the cut record up to 300 bytes, which
                                                            // is past the one block that FileLength announces.
                                                            ByteBuffer body = unended;
                                                            body.resize(300, 0);
                                                            return body;
                                                        }(),
                                                        1)},
        {"a huge FileLength", text(0x0001, unended, 0xFFFFFFFF)},
        {"FileLength 0", text(0x0001, lines, 0)},
        {"a Ctrl-Z that ends the text", text(0x0001, testing::textBody({"A", "\x1A", "B"}), 1)},
        {"CRs past the first 64 KiB", text(0x0001, crs, 256)},
        {"too large for a card",
         text(0x0001, testing::textBody(std::vector<std::string>(300, std::string(250, 'x'))),
              400)},
        {"another type", text(0xE214, lines, 1)},
        {"a card image", testing::lifFile(testing::makeEntry("HPHP48-R", 0x0001), lines)},
        {"shorter than its entry", ByteBuffer(31, 0x20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check compares the card made from the lone LIF text file with the card made through
        // its text file. Every shape listed here must give an empty string.
        EXPECT_EQ(fuzzing::checkLifTextFileCard(c.file), "");
    }
    // The road itself, literally: the name as diskpeel makes it plain ("lone" and two "_"), the
    // lines as the text input reads them ("10 A", "BC", "D", "E", "F", "", "H": 28 bytes of
    // records and the end marker).
    const InputReading reading = readLifTextFile(text(0x0001, lines, 1));
    ASSERT_FALSE(reading.refusal);
    // Each record is a 2-byte length, its characters and a pad byte when the count is odd. "10 A"
    // takes 6 bytes, BC, D, E, F and H take 4 each, and the empty line takes 2, for 28 in all. The
    // FF FF end marker makes 30 bytes, which is 0x3C nibbles.
    EXPECT_EQ(reportOf(reading),
              "FileName        = LONE__    \r\n"
              "FileType        = 0001\r\n"
              "FileSize        = 0003C nibbles (30 bytes)\r\n");
}

TEST(LoadTextFile, BuildsTheTextBody) {
    struct Case {
        std::string_view name;
        std::string content;
        ByteBuffer body;  // before the zeros up to BodyBytes
        std::string_view fileSizeLine;
        std::uint32_t roundedSize;
    };
    // Records are a 2-byte big-endian length, the characters and a zero pad to an even count, with
    // FF FF at the end; an empty file is the end marker alone. For "AB\r\nC\r\n", that makes 10
    // bytes or 20 nibbles, rounded up to 24, so BodyBytes is 12.
    const Case cases[] = {
        {"empty file", "", {0xFF, 0xFF}, "FileSize        = 00004 nibbles (2 bytes)\r\n", 8},
        {"two lines ended by CR LF",
         "AB\r\nC\r\n",
         {0x00, 0x02, 0x41, 0x42, 0x00, 0x01, 0x43, 0x00, 0xFF, 0xFF},
         "FileSize        = 00014 nibbles (10 bytes)\r\n",
         24},
        {"one empty line",
         "\r\n",
         {0x00, 0x00, 0xFF, 0xFF},
         "FileSize        = 00008 nibbles (4 bytes)\r\n",
         8},
        {"a last line without line end",
         "ABC",
         {0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0xFF, 0xFF},
         "FileSize        = 00010 nibbles (8 bytes)\r\n",
         16},
        {"bytes kept as they are",
         "a\tb\x80\0\n"s,
         {0x00, 0x05, 'a', '\t', 'b', 0x80, 0x00, 0x00, 0xFF, 0xFF},
         "FileSize        = 00014 nibbles (10 bytes)\r\n",
         24},
        {"Ctrl-Z at a line start ends the text",
         "A\n\x1A"
         "B\n",
         {0x00, 0x01, 0x41, 0x00, 0xFF, 0xFF},
         "FileSize        = 0000C nibbles (6 bytes)\r\n",
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lowercase input name is upper-cased and loses its .txt to become FileName.
        const InputReading loaded = readTextFile(bytesOf(c.content), "notes.txt");
        ASSERT_FALSE(loaded.refusal);
        const card::CardSource& source = loaded.source;
        EXPECT_EQ(reportOf(loaded),
                  "FileName        = NOTES     \r\n"
                  "FileType        = 0001\r\n" +
                      std::string(c.fileSizeLine));
        EXPECT_EQ(source.fileType, 0x0001);
        // A text file's ImplementationBytes stay zero, because each of its records carries its own
        // length.
        EXPECT_EQ(source.implementationBytes, (std::array<std::uint8_t, 4>{}));
        EXPECT_EQ(source.roundedSize(), c.roundedSize);
        EXPECT_EQ(source.bodyBytes(), c.roundedSize / 2);
        ByteBuffer want = c.body;
        // The expected body is padded with zeros to roundedSize / 2 bytes, the same way bodyOf
        // pads the source.
        want.resize(c.roundedSize / 2, 0);
        EXPECT_EQ(bodyOf(source), want);
    }
}

TEST(LoadTextFile, SizeLimit) {
    // One line of L characters makes a body of 2 + L + pad + 2 bytes; 65,528 characters fill
    // the largest body exactly, one more passes it.
    struct Case {
        std::string_view name;
        std::string content;
        bool fits;
    };
    // 65,529 characters are an odd count: 2 + 65,529 + 1 + 2 = 65,534 bytes. A further empty line
    // adds 2 bytes, giving 65,534 again. 40,000 empty lines take 80,002 bytes. 70,000 characters
    // are more than 65,535, the most a 2-byte length holds.
    const std::string line(65528, 'x');
    const Case cases[] = {
        {"one line filling the largest body", line + "\r\n", true},
        {"one character more (pad byte added)", line + "y\r\n", false},
        {"a line longer than a record length can say", std::string(70000, 'z'), false},
        {"a further empty line passes the limit", line + "\r\n\r\n", false},
        {"many short lines", std::string(40000, '\n'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputReading loaded = readTextFile(bytesOf(c.content), "BIG.TXT");
        // The name and type lines are printed whether or not the text fits. The FileSize line is
        // not among inputLines.
        EXPECT_EQ(
            report::inputLines(loaded),
            (std::vector<std::string>{"FileName        = BIG       ", "FileType        = 0001"}));
        // Every text that fits has exactly the largest body, and every other one is refused as
        // File Too Large.
        ASSERT_EQ(!loaded.refusal, c.fits);
        if (c.fits) {
            EXPECT_EQ(loaded.source.bodyBytes(), card::largestBodyBytes);
        } else {
            EXPECT_EQ(loaded.refusal->message, "File Too Large");
        }
    }
}

TEST(TextFileName, FromTheInputName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A.TXT", "A         "},
        {"notes.txt", "NOTES     "},
        {"LONGFILENAME.TXT", "LONGFILENAME"},
        {"C:\\WORK\\MY.NOTES.TXT", "MY.NOTES  "},
        {"sub.dir/notes.Txt", "NOTES     "},
        {".TXT", "          "},
    };
    for (const auto& [input, want] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(lif::textFileNameFor(input), want);
    }
}

TEST(ConversionNames, UpperCasedWithTheTypedDirectory) {
    struct Case {
        std::string_view typedInput;
        std::string_view typedOutput;
        ConversionNames want;
    };
    // inputName is the typed input upper-cased whole. outputName is the typed output upper-cased,
    // or else the input upper-cased with its last extension replaced or supplied as .CRD; only a
    // dot in the final component counts, as dir.x\game shows. outputPath keeps the typed
    // directory's case and upper-cases only the file name.
    const Case cases[] = {
        {"GAME.LIF", "", {"GAME.LIF", "GAME.CRD", "GAME.CRD"}},
        {"game.lif", "", {"GAME.LIF", "GAME.CRD", "GAME.CRD"}},
        {"GAME.CRD", "", {"GAME.CRD", "GAME.CRD", "GAME.CRD"}},
        {"game", "out.bin", {"GAME", "OUT.BIN", "OUT.BIN"}},
        {"sub/notes.txt", "", {"SUB/NOTES.TXT", "SUB/NOTES.CRD", "sub/NOTES.CRD"}},
        {"GAME.LIF", "Out/card.crd", {"GAME.LIF", "OUT/CARD.CRD", "Out/CARD.CRD"}},
        {"dir.x\\game", "", {"DIR.X\\GAME", "DIR.X\\GAME.CRD", "dir.x\\GAME.CRD"}},
        {"notes.txt.lif", "", {"NOTES.TXT.LIF", "NOTES.TXT.CRD", "NOTES.TXT.CRD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedInput);
        const ConversionNames names = conversionNames(c.typedInput, c.typedOutput);
        EXPECT_EQ(names.inputName, c.want.inputName);
        EXPECT_EQ(names.outputName, c.want.outputName);
        EXPECT_EQ(names.outputPath, c.want.outputPath);
    }
}

TEST(InputPath, ChosenByTheTxtExtension) {
    const std::pair<std::string_view, bool> cases[] = {
        {"NOTES.TXT", true}, {"notes.txt", true}, {"a.b.tXt", true},       {"NOTES.TXT.LIF", false},
        {"NOTES", false},    {"TXT", false},      {"X.TXT\\NOTES", false}, {"X.TXT/NOTES", false},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(isTextInput(name), text);
    }
}

TEST(Report, RefusalLine) {
    // The refusal line is the message with a leading space and a trailing exclamation mark.
    EXPECT_EQ(report::refusalLine(Refusal{"Invalid File Type"}), " Invalid File Type!");
}

}  // namespace
}  // namespace lifcard::magstrip
