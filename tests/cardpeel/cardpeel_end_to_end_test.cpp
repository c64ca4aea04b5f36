// End-to-end runs of the built cardpeel in a fresh directory: exact console bytes, the files it
// leaves behind and its exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/card/test_cards.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using Files = std::map<std::string, std::string>;
using namespace std::string_literals;

// Every run prints this banner first. Here, as everywhere on the console, lines end in CR LF.
const std::string banner =
    "\r\nZARVO Card-to-File Converter\r\n"
    "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n\r\n";

// The path of the built cardpeel is resolved by `programUnderTest` from the build's
// CARDPEEL_PROGRAM and the name LIFCARD_CARDPEEL.
std::string cardpeel() {
    return programUnderTest(CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL");
}

// This text ends in "... " with no line end. The outcome word, or a bare CR LF before the report,
// follows on the same line.
std::string reading(std::string_view cardName) {
    return banner + "Reading card " + std::string(cardName) + " ... ";
}

// "<dir>" makes a directory. This is the same marker `scratch.contents()` gives for one, so the
// before and after maps compare alike.
void writeFiles(const ScratchDirectory& scratch, const Files& files) {
    for (const auto& [name, content] : files) {
        if (content == "<dir>") {
            std::filesystem::create_directories(scratch / name);
        } else {
            scratch.write(name, content);
        }
    }
}

const std::string demoCard = asText(workedExampleCard(false));

// The LIF file the worked example's card carries, laid out by the tests' assembler: the card's
// name, type and ImplementationBytes, one block of body, volume number 8001.
const std::string demoFile = [] {
    // The entry's FileLength and volume number are set to what cardpeel writes: one block and
    // 8001.
    lif::DirectoryEntry entry = makeEntry("DEMO", 0xE214, {0x10, 0x00, 0x00, 0x00});
    entry.fileLength = 1;
    entry.volumeNumber = 0x8001;
    ByteBuffer body = workedExampleBody;
    // The 8 body bytes are padded with zeros to one whole 256-byte block.
    body.resize(256, 0);
    return asText(lifFile(entry, body));
}();

// A LIF file as cardpeel rebuilds one, laid out by the tests' assembler: the name, the type,
// the ImplementationBytes, volume number 8001, and the body in whole blocks.
std::string lifFileText(std::string_view name, std::uint16_t fileType,
                        std::array<std::uint8_t, 4> implementationBytes, ByteBuffer body) {
    lif::DirectoryEntry entry = makeEntry(name, fileType, implementationBytes);
    // Rounds the body up to whole 256-byte blocks. For example, 642 bytes become 768 with
    // FileLength 3, and an empty body stays empty with FileLength 0.
    body.resize((body.size() + 255) / 256 * 256, 0);
    entry.fileLength = static_cast<std::uint32_t>(body.size() / 256);
    entry.volumeNumber = 0x8001;
    return asText(lifFile(entry, body));
}

// The figures are hex: FileSize 00010 is 16 nibbles, that is 8 bytes, and BodyBytes 0008 is 8
// bytes.
std::string demoReport(std::string_view objectHeader, std::string_view outputName) {
    return "ObjectHeader    = " + std::string(objectHeader) +
           "\r\n"
           "FileName        = DEMO    \r\n"
           "FileType        = E214\r\n"
           "FileSize        = 00010 nibbles (8 bytes)\r\n"
           "BodyBytes       = 0008 (8 bytes)\r\n"
           "TrackCount      = 1\r\n"
           "OutputName      = " +
           std::string(outputName) + "\r\n";
}

TEST(CardpeelRun, EndsEarlyWithoutACard) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string want;
    };
    // The usage line goes to standard output, after the banner.
    const std::string usage = banner + "Usage: CARDPEEL <FILENAME.CRD> [<FILENAME>]\r\n";
    const Case cases[] = {
        {"no argument", {}, usage},
        {"only empty arguments", {"", ""}, usage},
        {"no such file", {"NOPE.CRD"}, reading("NOPE.CRD") + "Nonexistent!\r\n"},
        {"a directory", {"SUB"}, reading("SUB") + "Nonexistent!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // SUB exists in every case, so the "a directory" case finds a real directory that it must
        // still call nonexistent.
        std::filesystem::create_directory(scratch / "SUB");
        // Empty arguments count as absent, so "" "" prints the usage just as no argument does.
        const RunResult run = runProgram(cardpeel(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.want);
        EXPECT_EQ(run.error, "");
        // The usage line is no failure; a missing card is.
        EXPECT_EQ(run.exitStatus, c.want.ends_with("Nonexistent!\r\n") ? 1 : 0);
        // No case writes anything, so only SUB is left in the directory.
        EXPECT_EQ(scratch.contents(), (Files{{"SUB", "<dir>"}}));
    }
}

// The size of a file is one figure in both reports: the body its entry announces (magstrip's
// FileSize), not the card's BodyBytes, which rounds it up to whole groups of 8 nibbles.
TEST(CardpeelRun, TellsTheFileSizeMagstripTold) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string content;
        std::string fileSize;
    };
    // In the first case, ImplementationBytes 04 05 announce 0x504 = 1284 nibbles, which is 642
    // bytes; BodyBytes rounds this up to 1288 nibbles, 644 bytes. In the second, 23 01 announce
    // 0x123 = 291 nibbles, reported as 145 bytes although the body holds 146. In the third, the
    // text's records AB and C with its pad byte, plus FF FF, make 10 bytes, 0x14 nibbles.
    const Case cases[] = {
        {"642 bytes on a card of 644", "PERE12.BIN",
         lifFileText("PERE12", 0xE204, {0x04, 0x05, 0, 0}, ByteBuffer(642, 0x5A)),
         "FileSize        = 00504 nibbles (642 bytes)\r\n"},
        {"an odd number of nibbles", "ODD.BAS",
         lifFileText("ODD", 0xE214, {0x23, 0x01, 0, 0}, ByteBuffer(146, 0x11)),
         "FileSize        = 00123 nibbles (145 bytes)\r\n"},
        {"a text", "NOTES.TXT", "AB\r\nC\r\n", "FileSize        = 00014 nibbles (10 bytes)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write(c.file, c.content);
        // magstrip makes C.CRD from the file, and then cardpeel reads it back into OUT. Both
        // outputs must show the same FileSize line.
        const RunResult made = runProgram(programUnderTest(MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP"),
                                          {c.file, "C.CRD"}, scratch.path());
        ASSERT_EQ(made.exitStatus, 0) << made.error;
        EXPECT_NE(made.output.find(c.fileSize), std::string::npos) << made.output;
        const RunResult peeled = runProgram(cardpeel(), {"C.CRD", "OUT"}, scratch.path());
        EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
        EXPECT_NE(peeled.output.find("FileType"), std::string::npos);
        EXPECT_NE(peeled.output.find(c.fileSize), std::string::npos) << peeled.output;
    }
}

// A volume or a text handed over for a card is named for what it is, before any card line, with
// a note that says what to do with it.
TEST(CardpeelRun, TellsWhatAFileThatIsNoCardIs) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string content;
        std::string error;
    };
    // Each kind is refused with two lines on standard error: what the file is, then a note naming
    // the programs that take it.
    const Case cases[] = {
        {"a LIF volume", "FORTH.LIF", asText(sampleVolume()),
         "cardpeel: FORTH.LIF: a LIF volume, not a card image\r\n"
         "cardpeel: note: this is a LIF volume, which diskpeel unpacks and diskpack edits\r\n"},
        {"a text", "PERE12.SRC", "3.14159265 CONSTANT PI\r\n",
         "cardpeel: PERE12.SRC: a text file, not a card image\r\n"
         "cardpeel: note: this is a text file, which magstrip and diskpack take as "
         "text\r\n"},
        {"a LIF file", "DEMO.BAS", demoFile,
         "cardpeel: DEMO.BAS: a lone LIF file, not a card image\r\n"
         "cardpeel: note: this is a lone LIF file, which diskpeel, magstrip and diskpack take\r\n"},
        {"a ROM body", "SYS.ROM", std::string(512, '\x12'),
         "cardpeel: SYS.ROM: a ROM body, not a card image\r\n"
         "cardpeel: note: this is a ROM body, which magstrip and diskpack take\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write(c.file, c.content);
        const RunResult run = runProgram(cardpeel(), {c.file}, scratch.path());
        // The reading line is closed by a bare CR LF because the refusal comes before any card
        // field is shown.
        EXPECT_EQ(run.output, reading(c.file) + "\r\n");
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, 1);
        // The handed-over file stays as written, and no other file appears.
        EXPECT_EQ(scratch.contents(), (Files{{c.file, c.content}}));
    }
}

TEST(CardpeelRun, WritesTheFileTheCardCarries) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        Files before;
        std::string wantOutput;
        Files after;
    };
    const std::string demo49 = asText(workedExampleCard(true));
    // Records 00 02 "AB" and 00 01 "C" with pad byte 00, then the FF FF end marker: 10 bytes, 20
    // nibbles.
    const ByteBuffer notesBody{0x00, 0x02, 'A', 'B', 0x00, 0x01, 'C', 0x00, 0xFF, 0xFF};
    // The fields are FileName, FileType, empty ImplementationBytes, FileSize of 20 nibbles and the
    // body. BodyBytes rounds 20 nibbles up to 24, so the report shows 000C, which is 12 bytes.
    const std::string notesCard = asText(
        card::writeCardImage(card::CardSource{"NOTES     ", 0x0001, {}, 20, notesBody}, false));
    // This is an HP 49 card of ROM type with 8 body bytes counting up from 3 in steps of 5, which
    // romBody spells in hex. Its ImplementationBytes are 10 00 00 00 (16 nibbles), which the
    // ROM-as-LIF case expects back.
    const std::string romCard = asText(cardOfLifFile("SYSROM", 0xE21C, 8, true));
    const std::string romBody = "\x03\x08\x0D\x12\x17\x1C\x21\x26";
    const auto notesReport = [](std::string_view outputName) {
        return reading("NOTES.CRD") + "\r\n" +
               "ObjectHeader    = HPHP48-R\r\n"
               "FileName        = NOTES   \r\n"
               "FileType        = 0001\r\n"
               "FileSize        = 00014 nibbles (10 bytes)\r\n"
               "BodyBytes       = 000C (12 bytes)\r\n"
               "TrackCount      = 1\r\n"
               "OutputName      = " +
               std::string(outputName) + "\r\n";
    };
    const std::string romReport = reading("ROM.CRD") + "\r\n" +
                                  "ObjectHeader    = HPHP49-B\r\n"
                                  "FileName        = SYSROM  \r\n"
                                  "FileType        = E21C\r\n"
                                  "FileSize        = 00010 nibbles (8 bytes)\r\n"
                                  "BodyBytes       = 0008 (8 bytes)\r\n"
                                  "TrackCount      = 1\r\n"
                                  "OutputName      = SYSROM.ROM\r\n";
    // The output name comes from FileName and FileType unless one is typed, and it always lands in
    // the current directory, even for a card in a subdirectory. An existing DEMO.BAS of no kept
    // form is overwritten. With --lif-file, a text becomes NOTES.DAT, and a typed name leaves an
    // existing NOTES.DAT as it was.
    const Case cases[] = {
        {"a BASIC program",
         {"DEMO.CRD"},
         {{"DEMO.CRD", demoCard}},
         reading("DEMO.CRD") + "\r\n" + demoReport("HPHP48-R", "DEMO.BAS"),
         {{"DEMO.CRD", demoCard}, {"DEMO.BAS", demoFile}}},
        {"an HP 49 card",
         {"demo49.crd"},
         {{"demo49.crd", demo49}},
         reading("demo49.crd") + "\r\n" + demoReport("HPHP49-B", "DEMO.BAS"),
         {{"demo49.crd", demo49}, {"DEMO.BAS", demoFile}}},
        {"an output name, used as typed",
         {"DEMO.CRD", "back.lif"},
         {{"DEMO.CRD", demoCard}},
         reading("DEMO.CRD") + "\r\n" + demoReport("HPHP48-R", "back.lif"),
         {{"DEMO.CRD", demoCard}, {"back.lif", demoFile}}},
        {"a card in another directory is peeled into the current one",
         {"cards/DEMO.CRD"},
         {{"cards", "<dir>"}, {"cards/DEMO.CRD", demoCard}},
         reading("cards/DEMO.CRD") + "\r\n" + demoReport("HPHP48-R", "DEMO.BAS"),
         {{"cards", "<dir>"}, {"cards/DEMO.CRD", demoCard}, {"DEMO.BAS", demoFile}}},
        {"an existing file of no kept form is replaced",
         {"DEMO.CRD"},
         {{"DEMO.CRD", demoCard}, {"DEMO.BAS", std::string(1000, '\x01')}},
         reading("DEMO.CRD") + "\r\n" + demoReport("HPHP48-R", "DEMO.BAS"),
         {{"DEMO.CRD", demoCard}, {"DEMO.BAS", demoFile}}},
        {"a text file",
         {"NOTES.CRD"},
         {{"NOTES.CRD", notesCard}},
         notesReport("NOTES.TXT"),
         {{"NOTES.CRD", notesCard}, {"NOTES.TXT", "AB\r\nC\r\n"}}},
        {"a ROM image",
         {"ROM.CRD"},
         {{"ROM.CRD", romCard}},
         romReport,
         {{"ROM.CRD", romCard}, {"SYSROM.ROM", romBody}}},
        // Every type as a LIF file: the text type's as .DAT, the ROM type's under its own
        // extension, each with the rebuilt entry and the body in whole blocks.
        {"a text file as a LIF file",
         {"--lif-file", "NOTES.CRD"},
         {{"NOTES.CRD", notesCard}},
         notesReport("NOTES.DAT"),
         {{"NOTES.CRD", notesCard}, {"NOTES.DAT", lifFileText("NOTES", 0x0001, {}, notesBody)}}},
        {"a LIF file under the name typed: the file of its own name stays",
         {"--lif-file", "NOTES.CRD", "mine.lif"},
         {{"NOTES.CRD", notesCard}, {"NOTES.DAT", "somebody's"}},
         notesReport("mine.lif"),
         {{"NOTES.CRD", notesCard},
          {"NOTES.DAT", "somebody's"},
          {"mine.lif", lifFileText("NOTES", 0x0001, {}, notesBody)}}},
        {"a ROM image as a LIF file",
         {"--lif-file", "ROM.CRD"},
         {{"ROM.CRD", romCard}},
         romReport,
         {{"ROM.CRD", romCard},
          {"SYSROM.ROM", lifFileText("SYSROM", 0xE21C, {0x10, 0, 0, 0},
                                     ByteBuffer(romBody.begin(), romBody.end()))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        writeFiles(scratch, c.before);
        const RunResult run = runProgram(cardpeel(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.wantOutput);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        // The whole directory must equal the expected map, so a stray or missing file fails the
        // case.
        EXPECT_EQ(scratch.contents(), c.after);
    }
}

TEST(CardpeelRun, OptionsComeBeforeTheCard) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string output;
        std::string error;
        int exitStatus;
        Files after;
    };
    const Files before{{"DEMO.CRD", demoCard}};
    // --version answers without reading the card. -q silences the report, and with a missing card
    // -q prints "no such file" on standard error instead of "Nonexistent!". An unknown option
    // exits with 2 and reads nothing.
    const Case cases[] = {
        {"--version", {"--version", "DEMO.CRD"}, "cardpeel (lifcard) 1.1.0\r\n", "", 0, before},
        {"-q writes in silence",
         {"-q", "DEMO.CRD"},
         "",
         "",
         0,
         {{"DEMO.CRD", demoCard}, {"DEMO.BAS", demoFile}}},
        {"-q tells on standard error what the report would show",
         {"-q", "NOPE.CRD"},
         "",
         "cardpeel: NOPE.CRD: no such file\r\n",
         1,
         before},
        {"an unknown option",
         {"--all", "DEMO.CRD"},
         "",
         "cardpeel: unknown option --all (try --help)\r\n",
         2,
         before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        writeFiles(scratch, before);
        const RunResult run = runProgram(cardpeel(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(scratch.contents(), c.after);
    }
    // --help runs in an empty directory, and only its first line is compared.
    const RunResult help = runProgram(cardpeel(), {"--help"}, ScratchDirectory().path());
    EXPECT_TRUE(help.output.starts_with(
        "Usage: cardpeel [-q] [--lif-file] [-O | -k] [--] CARD [OUTPUT]\r\n"))
        << help.output;
}

TEST(CardpeelRun, RefusesAFaultyCardAndWritesNothing) {
    struct Case {
        std::string_view name;
        std::string card;
        std::string wantError;
    };
    // A body of 1304 bytes fills two 650-byte tracks and leaves 4 bytes for a third. That third
    // track's TrackNumber is overwritten.
    ByteBuffer threeTracks = cardOfLifFile("HELLO", 0xE214, 1304);
    setNibbles(threeTracks, 2805, 1, 5);  // TrackNumber of the third track
    ByteBuffer otherLayout = workedExampleCard(false);
    // Nibble 87 is the low half of the first ImplementationBytes byte, so 10 becomes 18. 0x18 is
    // 24 nibbles, 12 bytes, against the card's BodyBytes of 8.
    setNibbles(otherLayout, 87, 1, 8);  // ImplementationBytes 18 00 00 00 announce 12 bytes
    // A card of n bytes needs a StringLength of 2n − 21 or one less. The worked card's
    // StringLength is 116, so its 68 bytes cut short expect 115 or 114, and 70 bytes expect 119 or
    // 118.
    const Case cases[] = {
        {"an empty file", "", "card of 0 bytes, expected at least 21"},
        {"cut short", demoCard.substr(0, 68),
         "StringLength 116, expected 114 or 115 for a card of 68 bytes"},
        {"extended", demoCard + "\x01",
         "StringLength 116, expected 118 or 119 for a card of 70 bytes"},
        {"a track out of order", asText(threeTracks), "track 3: TrackNumber 5, expected 3"},
        {"a body its entry would not announce", asText(otherLayout),
         "BodyBytes 8, expected 12 for FileType E214 and ImplementationBytes 18000000"},
        // Far longer than the longest card (69,546 bytes): told by its own size.
        {"a file too long for a card", demoCard + std::string(2000261 - demoCard.size(), 'x'),
         "file of 2000261 bytes, too long for a card (at most 69546 bytes)"},
        {"a byte longer than the longest card", std::string(69547, '\0'),
         "file of 69547 bytes, too long for a card (at most 69546 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // DEMO.BAS already exists and is named as the output, so every refusal must leave it
        // untouched.
        const Files before{{"CARD.CRD", c.card}, {"DEMO.BAS", "an earlier file"}};
        writeFiles(scratch, before);
        const RunResult run = runProgram(cardpeel(), {"CARD.CRD", "DEMO.BAS"}, scratch.path());
        EXPECT_EQ(run.output, reading("CARD.CRD") + "\r\n");
        EXPECT_EQ(run.error, "cardpeel: CARD.CRD: " + c.wantError + "\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(scratch.contents(), before);
    }
}

// The card of `source` as magstrip's writer lays it out, whatever the source: a card that
// magstrip's inputs would never fill so.
std::string cardOf(const card::CardSource& source) {
    return asText(card::writeCardImage(source, false));
}

// Cards laid out field for field as the writer lays them out, but carrying a file magstrip
// never writes so: each is refused with the first such field, and nothing is written.
TEST(CardpeelRun, RefusesACardMagstripWouldNotWrite) {
    struct Case {
        std::string_view name;
        std::string card;
        std::string wantError;
    };
    using card::CardSource;
    const ByteBuffer lines{0x00, 0x02, 'A', 'B', 0xFF, 0xFF, 0x00, 0x00};  // the line AB
    ByteBuffer lowerCase = workedExampleCard(false);
    // The tracks begin 42 nibbles into the image, and FileName's first character lies 29 nibbles
    // into a track. So these two nibbles are its second character, and E becomes e.
    setNibbles(lowerCase, 42 + 29 + 2, 2, 'e');  // every track's FileName is "DeMO"
    // These are names that begin like "HPHP48-" or "HPHP49-" or with the bytes 80 00; a text name
    // that its .TXT file would not give back; ImplementationBytes on a text; a missing end marker,
    // or data after it; a body of 12 bytes where the text ends within 8; CR, LF or Ctrl-Z inside a
    // record; a pad byte Q (51); and ImplementationBytes that announce a different body. For
    // example, 04 announces 4 nibbles, which rounds up to 8, that is 4 bytes.
    const Case cases[] = {
        {"a lower-case letter in FileName", asText(lowerCase),
         R"(FileName "DeMO    ", expected "DEMO    ")"},
        {"a LIF type named like an HP 48 object",
         cardOf({"HPHP48-X  ", 0xE214, {0x10, 0, 0, 0}, 16, workedExampleBody}),
         R"(FileName "HPHP48-X", expected a name that does not begin like an HP 48/49 object)"},
        // magstrip refuses its LIF file, which begins as a volume.
        {"a LIF type named like a LIF volume",
         cardOf({"\x80\0F1       "s, 0xE214, {0x10, 0, 0, 0}, 16, workedExampleBody}),
         R"(FileName "\x80\x00F1    ", expected a name that does not begin as a LIF volume (bytes 80 00))"},
        {"a text named like an HP 49 object", cardOf({"HPHP49-   ", 0x0001, {}, 16, lines}),
         R"(FileName "HPHP49- ", expected a name that does not begin like an HP 48/49 object)"},
        {"a text whose name its text file does not give back",
         cardOf({" NOTES    ", 0x0001, {}, 16, lines}),
         R"(FileName " NOTES  ", expected "NOTES   " for the text file "NOTES.TXT")"},
        {"a text with ImplementationBytes", cardOf({"NOTES     ", 0x0001, {8, 0, 0, 0}, 16, lines}),
         "ImplementationBytes 08000000, expected 00000000 for FileType 0001"},
        {"a text without a body", cardOf({"NOTES     ", 0x0001, {}, 0, {}}),
         "TEXT body: no end marker in its 0 bytes"},
        {"a text without its end marker",
         cardOf({"NOTES     ", 0x0001, {}, 8, {0x00, 0x02, 'A', 'B'}}),
         "TEXT body: no end marker in its 4 bytes"},
        {"a text with bytes after its end marker",
         cardOf({"NOTES     ", 0x0001, {}, 16, {0x00, 0x01, 'A', 0x00, 0xFF, 0xFF, 'Z', 0x00}}),
         "TEXT body: byte 6 after the end marker 5A, expected 00"},
        {"a text with a group of zeros after its end marker",
         cardOf({"NOTES     ", 0x0001, {}, 24, lines}),
         "BodyBytes 12, expected 8 for the TEXT body it carries"},
        {"a text whose line holds a CR",
         cardOf({"NOTES     ", 0x0001, {}, 16, {0x00, 0x03, 'A', '\r', 'B', 0x00, 0xFF, 0xFF}}),
         "TEXT body: the record at byte 0 holds a CR at byte 3"},
        {"a text whose line holds an LF",
         cardOf({"NOTES     ", 0x0001, {}, 16, {0x00, 0x02, '\n', 'B', 0xFF, 0xFF, 0x00, 0x00}}),
         "TEXT body: the record at byte 0 holds an LF at byte 2"},
        {"a text whose second line holds a Ctrl-Z",
         cardOf({"NOTES     ",
                 0x0001,
                 {},
                 24,
                 {0x00, 0x00, 0x00, 0x02, 'A', 0x1A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}}),
         "TEXT body: the record at byte 2 holds a Ctrl-Z at byte 5"},
        {"a text whose pad byte is not zero",
         cardOf({"NOTES     ", 0x0001, {}, 16, {0x00, 0x01, 'A', 'Q', 0xFF, 0xFF, 0x00, 0x00}}),
         "TEXT body: pad byte 3 51, expected 00"},
        {"a ROM whose ImplementationBytes do not announce its body",
         cardOf({"SYSROM    ", 0xE21C, {}, 16, workedExampleBody}),
         "BodyBytes 8, expected 0 for FileType E21C and ImplementationBytes 00000000"},
        {"another text type whose ImplementationBytes do not announce its body",
         cardOf({"MEMO      ", 0xE0D1, {0x04, 0, 0, 0}, 16, lines}),
         "BodyBytes 8, expected 4 for FileType E0D1 and ImplementationBytes 04000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        const Files before{{"CARD.CRD", c.card}};
        writeFiles(scratch, before);
        // --lif-file is given in every case, so these checks hold even when the output would be a
        // LIF file rather than a text.
        const RunResult run = runProgram(cardpeel(), {"--lif-file", "CARD.CRD"}, scratch.path());
        EXPECT_EQ(run.output, reading("CARD.CRD") + "\r\n");
        EXPECT_EQ(run.error, "cardpeel: CARD.CRD: " + c.wantError + "\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(scratch.contents(), before);
    }
}

TEST(CardpeelRun, ReportsWhatCannotBeReadOrWritten) {
    // A file that opens but cannot be read: only POSIX systems have one at hand.
    if (!underLauncher() && std::filesystem::exists("/proc/self/mem")) {
        ScratchDirectory scratch;
        const RunResult unreadable = runProgram(cardpeel(), {"/proc/self/mem"}, scratch.path());
        EXPECT_EQ(unreadable.output, reading("/proc/self/mem") + "Unreadable!\r\n");
        EXPECT_EQ(unreadable.error, "cardpeel: cannot read /proc/self/mem: Input/output error\r\n");
        EXPECT_EQ(unreadable.exitStatus, 1);
        // The read fails before any output is planned, so the directory stays empty.
        EXPECT_EQ(scratch.contents(), Files{});
    }

    struct Case {
        std::string_view name;
        std::string output;
        Files before;
    };
    // Each output cannot be written: its directory is missing, a directory holds the name, or it
    // is the card being read.
    const Case cases[] = {
        {"in a missing directory", "NONE/DEMO.BAS", {}},
        {"a directory of that name", "DEMO.BAS", {{"DEMO.BAS", "<dir>"}}},
        // The card is not replaced by the file it carries.
        {"the card itself", "DEMO.CRD", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        Files before = c.before;
        before["DEMO.CRD"] = demoCard;
        writeFiles(directory, before);
        const RunResult run = runProgram(cardpeel(), {"DEMO.CRD", c.output}, directory.path());
        // The full report is printed before the write is tried.
        EXPECT_EQ(run.output, reading("DEMO.CRD") + "\r\n" + demoReport("HPHP48-R", c.output));
        const std::string prefix = "cardpeel: cannot write " + c.output + ": ";
        // The system's reason follows the prefix, so only the prefix and the line end are
        // compared.
        EXPECT_EQ(run.error.substr(0, prefix.size()), prefix);
        EXPECT_TRUE(run.error.ends_with("\r\n"));
        EXPECT_EQ(run.exitStatus, 1);
        // Nothing changes, and the card stays intact even when it was named as the output.
        EXPECT_EQ(directory.contents(), before);
    }
}

}  // namespace
}  // namespace lifcard::testing
