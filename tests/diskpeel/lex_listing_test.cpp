// The long listing's LEX catalogue: its JSON value, and end-to-end runs of the built diskpeel
// over volumes and lone files that hold LEX files and ROM images.
#include <gtest/gtest.h>

#include "diskpeel/report.hpp"
#include "lif/lex_catalogue.hpp"
#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}

TEST(LexCatalogueJson, CarriesEveryTableWithEscapedNames) {
    lif::LexCatalogue catalogue;
    lif::LexTable first;
    first.id = 0xA1;
    first.lowestToken = 1;
    first.highestToken = 2;
    first.messageTable = true;
    first.keywords = {{"FORTH", 1, 0xD}, {std::string("A\"\\\x01\x80", 5), 2, 0xF}};
    lif::LexTable second;
    second.id = 0xFF;
    second.pollHandler = true;
    catalogue.tables = {first, second};
    catalogue.notes = {"not in the JSON value"};
    EXPECT_EQ(diskpeel::report::lexCatalogueJson(catalogue),
              R"([{"id": 161, "tokens": [1, 2], "keywords": [)"
              R"({"name": "FORTH", "token": 1, "kind": "statement: legal from the keyboard, )"
              R"(legal after THEN/ELSE, programmable"}, )"
              R"({"name": "A\"\\\u0001\u0080", "token": 2, "kind": "BASIC function"}], )"
              R"("messages": true, "poll_handler": false}, )"
              R"({"id": 255, "tokens": [0, 0], "keywords": [], "messages": false, )"
              R"("poll_handler": true}])");
    EXPECT_EQ(diskpeel::report::lexCatalogueJson({}), "[]");
}

// The ImplementationBytes of a body of `bytes` bytes: its length in nibbles.
std::array<std::uint8_t, 4> nibblesOf(const ByteBuffer& bytes) {
    const std::size_t nibbles = 2 * bytes.size();
    return {static_cast<std::uint8_t>(nibbles & 0xFFU), static_cast<std::uint8_t>(nibbles >> 8U), 0,
            0};
}

const std::vector<RomFileSource> toolsRom{
    {"ALARMLX", 0xE208, {lexTable(0xAE, 1, {{"ALARM", 0xD}})}},
    {"MSGLEX",
     0xE208,
     {lexTable(0xFF, 0).withHighestToken(0).withMessageTable().withPollHandler()}},
};

TEST(LexClashNotes, CountOnlyTheFilesBeforeTheEndMarker) {
    // Three LEX files claiming LEX ID 161, token 1; the third stands behind the end marker,
    // a deleted file that no reader sees, and clashes with nothing.
    VolumeAssembler volume;
    const ByteBuffer table = lexBody({lexTable(0xA1, 1, {{"FORTH", 0xD}})});
    volume.addFile("ONE", 0xE208, table, nibblesOf(table));
    volume.addFile("TWO", 0xE208, table, nibblesOf(table));
    volume.addSlot(makeEntry("", 0xFFFF));
    volume.addFile("GONE", 0xE208, table, nibblesOf(table));
    const std::vector<lif::Finding> notes = lif::lexClashNotes(volume.build());
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].severity, lif::Severity::note);
    EXPECT_EQ(notes[0].message,
              "ONE and TWO both claim LEX ID 161 (#A1), tokens 1 to 1 (the HP-71 uses only one "
              "of them)");
}

TEST(LexClashNotes, ReadOnlyTheLiveLexBodiesOfAnImageHeldInPart) {
    // The image's header and directory held, every other byte asked of a reader: the same
    // notes, from reads of the two live LEX bodies alone; a reader that fails gives no clash.
    VolumeAssembler volume;
    const ByteBuffer table = lexBody({lexTable(0xA1, 1, {{"FORTH", 0xD}})});
    volume.addFile("ONE", 0xE208, table, nibblesOf(table));
    volume.addFile("TEXT", 0x0001, ByteBuffer(600, 'x'));
    volume.addFile("TWO", 0xE208, table, nibblesOf(table));
    volume.addSlot(makeEntry("", 0xFFFF));
    volume.addFile("GONE", 0xE208, table, nibblesOf(table));
    const ByteBuffer image = volume.build();
    const std::uint64_t directoryEnd = lif::parseVolumeHeader(image)->directoryEnd();
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    const lif::ImageBytes held(
        ByteView(image).first(directoryEnd), image.size(),
        [&](std::uint64_t offset, std::size_t count) {
            reads.emplace_back(offset, count);
            return std::optional(
                ByteBuffer(image.begin() + static_cast<std::ptrdiff_t>(offset),
                           image.begin() + static_cast<std::ptrdiff_t>(offset + count)));
        });
    const auto messages = [](const std::vector<lif::Finding>& findings) {
        std::vector<std::string> texts;
        texts.reserve(findings.size());
        for (const lif::Finding& finding : findings) {
            texts.push_back(finding.message);
        }
        return texts;
    };
    const std::vector<std::string> whole = messages(lif::lexClashNotes(image));
    ASSERT_EQ(whole.size(), 1U);
    EXPECT_EQ(messages(lif::lexClashNotes(held)), whole);
    // ONE's body is the first after the directory, TWO's the third: one block each.
    const std::vector<std::pair<std::uint64_t, std::size_t>> bodies{
        {directoryEnd, lif::blockSize}, {directoryEnd + 4 * lif::blockSize, lif::blockSize}};
    EXPECT_EQ(reads, bodies);
    const lif::ImageBytes unreadable(
        ByteView(image).first(directoryEnd), image.size(),
        [](std::uint64_t, std::size_t) { return std::optional<ByteBuffer>(); });
    EXPECT_EQ(messages(lif::lexClashNotes(unreadable)), std::vector<std::string>{});
}

TEST(DiskpeelRun, ClashLinesNameTheLexFilesInsideARomOnceEachAndOnlyLiveOnes) {
    // A ROM of three LEX files that all claim LEX ID 82, and a deleted LEX file behind the end
    // marker that claims it too.
    const std::vector<RomFileSource> joesBest{
        {"CUSTUTIL", 0xE208, {lexTable(0x52, 1, {{"CUST", 0xD}, {"UTIL", 0xD}})}},
        {"DATALEX", 0xE208, {lexTable(0x52, 2, {{"DATA", 0xF}})}},
        {"KEYWAIT", 0xE208, {lexTable(0x52, 2, {{"KEYWAIT", 0xF}})}},
    };
    const ByteBuffer rom = romImage(joesBest);
    const ByteBuffer gone = lexBody({lexTable(0x52, 1, {{"GONE", 0xF}})});
    VolumeAssembler volume;
    volume.addFile("JOESBEST", 0xE21C, rom, nibblesOf(rom));
    volume.addSlot(makeEntry("", 0xFFFF));
    volume.addFile("GONE", 0xE208, gone, nibblesOf(gone));
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    const std::string clashes =
        "LEX clash: CUSTUTIL in JOESBEST and DATALEX in JOESBEST both claim LEX ID 82 (#52), "
        "tokens 2 to 2 (the HP-71 uses only one of them)\r\n"
        "LEX clash: CUSTUTIL in JOESBEST and KEYWAIT in JOESBEST both claim LEX ID 82 (#52), "
        "tokens 2 to 2 (the HP-71 uses only one of them)\r\n"
        "LEX clash: DATALEX in JOESBEST and KEYWAIT in JOESBEST both claim LEX ID 82 (#52), "
        "tokens 2 to 2 (the HP-71 uses only one of them)\r\n";
    const RunResult run = runProgram(diskpeel(), {"--list", "--long", "V.LIF"}, scratch.path());
    std::string told;
    for (std::size_t at = run.output.find("LEX clash"); at != std::string::npos;
         at = run.output.find("LEX clash", at + 1)) {
        told += run.output.substr(at, run.output.find("\r\n", at) + 2 - at);
    }
    EXPECT_EQ(told, clashes) << run.output;
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(DiskpeelRun, LongListingCataloguesLexFilesAndRomsAndNamesClashes) {
    ScratchDirectory scratch;
    VolumeAssembler volume;
    const ByteBuffer forth1 = lexBody({lexTable(0xA1, 1, {{"FORTH", 0xD}, {"FORTHX", 0xF}})});
    const ByteBuffer forth2 = lexBody({lexTable(0xA1, 2, {{"ASSEMBLE", 0xD}})});
    const ByteBuffer forth3 = lexBody({lexTable(0xA1, 1, {{"FORTHI$", 0xF}})});
    const ByteBuffer tools = romImage(toolsRom);
    volume.addFile("FORTH1", 0xE208, forth1, nibblesOf(forth1));
    volume.addFile("FORTH2", 0xE208, forth2, nibblesOf(forth2));
    volume.addFile("GAME", 0xE214, ByteBuffer(20, 1), {40, 0, 0, 0});
    volume.addFile("FORTH3", 0xE209, forth3, nibblesOf(forth3));
    volume.addFile("TOOLS", 0xE21C, tools, nibblesOf(tools));
    scratch.write("V.LIF", volume.build());

    // Independently of the catalogue: the second ROM file's table follows the first file
    // and its own 37-nibble header.
    NibbleWriter alarm;
    static_cast<void>(writeLexTables(alarm, toolsRom[0].tables));
    const std::string msglex = std::to_string(37 + alarm.position() + 37);

    const RunResult run = runProgram(diskpeel(), {"--list", "--long", "V.LIF"}, scratch.path());
    const std::string statement =
        "statement: legal from the keyboard, legal after THEN/ELSE, programmable";
    const std::string listing =
        "Name        Type      Bytes  Created              Kind   Start  Output\r\n"
        "FORTH1      E208         39  -                    LEX        3  FORTH1.LEX\r\n"
        "    LEX table at nibble 0: LEX ID 161 (#A1), tokens 1 to 2\r\n"
        "      FORTH     token 1    " +
        statement +
        "\r\n"
        "      FORTHX    token 2    BASIC function\r\n"
        "FORTH2      E208         29  -                    LEX        4  FORTH2.LEX\r\n"
        "    LEX table at nibble 0: LEX ID 161 (#A1), tokens 2 to 2\r\n"
        "      ASSEMBLE  token 2    " +
        statement +
        "\r\n"
        "GAME        E214         20  -                    BASIC      5  GAME.BAS\r\n"
        "FORTH3      E209         28  -                    LEX        6  FORTH3.LEX\r\n"
        "    LEX table at nibble 0: LEX ID 161 (#A1), tokens 1 to 1\r\n"
        "      FORTHI$   token 1    BASIC function\r\n"
        "TOOLS       E21C         95  -                    ROM        7  TOOLS.ROM\r\n"
        "    ALARMLX: LEX table at nibble 37: LEX ID 174 (#AE), tokens 1 to 1\r\n"
        "      ALARM     token 1    " +
        statement +
        "\r\n"
        "    MSGLEX: LEX table at nibble " +
        msglex +
        ": LEX ID 255 (#FF), tokens 0 to 0, message table, poll handler\r\n"
        "LEX clash: FORTH1 and FORTH2 both claim LEX ID 161 (#A1), tokens 2 to 2 (the HP-71 "
        "uses only one of them)\r\n"
        "LEX clash: FORTH1 and FORTH3 both claim LEX ID 161 (#A1), tokens 1 to 1 (the HP-71 "
        "uses only one of them)\r\n"
        "5 files, 5 blocks used, 2456 blocks free, the largest free gap 2456 blocks\r\n";
    EXPECT_TRUE(run.output.ends_with("\r\n\r\n" + listing)) << run.output;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);

    // The check tells the clashes as notes, which leave the exit status 0.
    const RunResult checked = runProgram(diskpeel(), {"--check", "V.LIF"}, scratch.path());
    EXPECT_TRUE(checked.output.ends_with(
        "Checking volume ...\r\n\r\n"
        "note lex-clash: FORTH1 and FORTH2 both claim LEX ID 161 (#A1), tokens 2 to 2 (the HP-71 "
        "uses only one of them)\r\n"
        "note lex-clash: FORTH1 and FORTH3 both claim LEX ID 161 (#A1), tokens 1 to 1 (the HP-71 "
        "uses only one of them)\r\n\r\n"
        "0 errors, 2 notes\r\n"))
        << checked.output;
    EXPECT_EQ(checked.exitStatus, 0);
    // The check takes a whole volume: a NAME after it is refused before anything is read.
    const RunResult named = runProgram(diskpeel(), {"--check", "V.LIF", "FORTH1"}, scratch.path());
    EXPECT_EQ(named.output, "");
    EXPECT_EQ(
        named.error,
        "diskpeel: --check checks a whole volume; name it alone: diskpeel --check VOLUME\r\n");
    EXPECT_EQ(named.exitStatus, 2);

    // The document for scripts carries the tables of LEX and ROM entries, and only theirs.
    const RunResult json =
        runProgram(diskpeel(), {"--list", "--format", "json", "V.LIF"}, scratch.path());
    EXPECT_NE(
        json.output.find("\"name\": \"FORTH2\", \"type\": \"E208\", \"kind\": \"LEX\", "
                         "\"bytes\": 29, \"start\": 4, \"blocks\": 1, \"created\": null, "
                         "\"output\": \"FORTH2.LEX\", \"notWritten\": null, \"pastEndMarker\": "
                         "false, \"replacesOther\": false, \"lex\": [{\"id\": 161, \"tokens\": [2, "
                         "2], \"keywords\": "
                         "[{\"name\": \"ASSEMBLE\", \"token\": 2, \"kind\": \"" +
                         statement + "\"}], \"messages\": false, \"poll_handler\": false}]}"),
        std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("\"replacesOther\": false}"), std::string::npos) << "GAME has none";
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(scratch.contents().size(),
              1U);  // the volume alone: listings and checks write nothing
}

TEST(DiskpeelRun, ALongListingAndTheCheckNameAKeywordThatTwoLexIdsAdd) {
    // COMB in two LEX files of other IDs: the HP-71 finds one of them, so the other's COMB is
    // never used; the listing's end and the check say so.
    ScratchDirectory scratch;
    VolumeAssembler volume;
    const ByteBuffer math = lexBody({lexTable(94, 1, {{"COMB", 0xF}, {"PERM", 0xF}})});
    const ByteBuffer stat = lexBody({lexTable(95, 1, {{"COMB", 0xF}})});
    volume.addFile("MATH", 0xE208, math, nibblesOf(math));
    volume.addFile("STAT", 0xE208, stat, nibblesOf(stat));
    scratch.write("V.LIF", volume.build());
    const std::string clash =
        "COMB is a keyword of MATH (LEX ID 94, #5E) and of STAT (LEX ID 95, #5F) (the HP-71 finds "
        "only one of them)\r\n";
    const RunResult listed = runProgram(diskpeel(), {"--list", "--long", "V.LIF"}, scratch.path());
    EXPECT_NE(listed.output.find("\r\nKeyword clash: " + clash), std::string::npos)
        << listed.output;
    EXPECT_EQ(listed.exitStatus, 0);
    const RunResult checked = runProgram(diskpeel(), {"--check", "V.LIF"}, scratch.path());
    EXPECT_NE(checked.output.find("\r\nnote lex-clash: " + clash), std::string::npos)
        << checked.output;
    EXPECT_EQ(checked.exitStatus, 0);
}

TEST(DiskpeelRun, LongListingOfALoneLexOrRomFile) {
    struct Case {
        std::string_view name;
        std::uint16_t type;
        ByteBuffer body;
        std::string catalogue;
    };
    const ByteBuffer keyboard = lexBody({lexTable(0x52, 10, {{"KEYDEF", 0x9}}).withPollHandler()});
    const Case cases[] = {
        {"KEYBOARD", 0xE208, keyboard,
         "    LEX table at nibble 0: LEX ID 82 (#52), tokens 10 to 10, poll handler\r\n"
         "      KEYDEF    token 10   statement: legal from the keyboard, programmable\r\n"},
        // Cut short: the keyword's text and the poll handler lie past the 40 nibbles the
        // entry announces.
        {"CUT", 0xE208, ByteBuffer(keyboard.begin(), keyboard.begin() + 20),
         "    LEX table at nibble 0: LEX ID 82 (#52), tokens 10 to 10, poll handler\r\n"
         "    note: the LEX table at nibble 0: its poll handler lies outside the body (at "
         "nibble " +
             std::to_string(25 + 9 + 1 + 12 + 2 + 3) +
             ")\r\n"
             "    note: the LEX table at nibble 0: the text table has no end marker (1FF) where "
             "its keywords lie\r\n"
             "    note: the LEX table at nibble 0: the text of token 10 (at nibble 34) runs past "
             "its table\r\n"},
        {"TOOLS", 0xE21C, romImage(toolsRom, 8), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        const std::string file = std::string(c.name) + (c.type == 0xE21C ? ".ROM" : ".LEX");
        ByteBuffer body = c.body;
        body.resize(256, 0);
        lif::DirectoryEntry entry = makeEntry(c.name, c.type, nibblesOf(c.body));
        entry.fileLength = 1;
        scratch.write(file, lifFile(entry, body));
        const RunResult run = runProgram(diskpeel(), {"-l", "--long", file}, scratch.path());
        EXPECT_NE(run.output.find("A lone LIF file, read as a volume of one entry\r\n"),
                  std::string::npos);
        if (c.type == 0xE21C) {
            EXPECT_NE(run.output.find("    ALARMLX: LEX table at nibble 45: LEX ID 174 (#AE)"),
                      std::string::npos)
                << run.output;
        } else {
            // The output would be the file itself, so the listing says it is not written.
            EXPECT_TRUE(run.output.ends_with("  " + file +
                                             " (not written: it is the volume being "
                                             "read)\r\n" +
                                             c.catalogue))
                << run.output;
        }
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(DiskpeelRun, LongListingOfTheSampleNotesWhatItsLexFileHolds) {
    // KEYWORDS holds bytes counting up from 0x33, not a LEX table laid out by an assembler:
    // ID 0x33 and tokens 0x34 and 0x35 come from its first nibbles, and its pointers lead out
    // of its 600 nibbles. SYSROM counts up from 0: no file header where a ROM's first file
    // would stand.
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    const RunResult run = runProgram(diskpeel(), {"-l", "--long", "SAMPLE.LIF"}, scratch.path());
    const std::string keywords =
        "KEYWORDS    E208        300  1987-11-23 21:12:09  LEX        9  KEYWORDS.LEX\r\n"
        "    LEX table at nibble 0: LEX ID 51 (#33), tokens 52 to 53, speed table, message "
        "table, poll handler\r\n"
        "    note: the LEX table at nibble 0: the chain points outside the body (to nibble "
        "-510148)\r\n"
        "    note: the LEX table at nibble 0: its message table lies outside the body (at nibble "
        "18069)\r\n"
        "    note: the LEX table at nibble 0: its poll handler lies outside the body (at nibble "
        "419513)\r\n"
        "    note: the LEX table at nibble 0: its text table offset points to nibble 9840, "
        "outside the body or before the main table's end\r\n"
        "SYSROM      E21C        512  -                    ROM       11  SYSROM.ROM\r\n"
        "    note: no HP-71 file header at the start of the ROM image\r\n"
        "SCORES ";
    EXPECT_NE(run.output.find(keywords), std::string::npos) << run.output;
    EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
}  // namespace lifcard::testing
