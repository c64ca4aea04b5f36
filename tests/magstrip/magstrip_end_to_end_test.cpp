// End-to-end runs of the built magstrip in a fresh directory: exact console bytes, the files
// it leaves behind and its exit status; and the road from a volume through diskpeel to a card.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "tests/card/worked_example.hpp"
#include "tests/support/card_decoder.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// Expected before the usage line and each progress line in these tests; quiet runs and option
// errors expect no banner at all, so it is added case by case rather than to every expectation.
const std::string banner =
    "\r\nZARVO LIF to CRD File Converter\r\n"
    "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n\r\n";

// Each refusal's standard error holds this report byte for byte, after any error line and before
// any note; the tests append the error line and the note around it.
const std::string abortReport =
    "Exception EAbort in module MAGSTRIP.EXE at 0040A7D4.\r\nOperation aborted.\r\n\r\n";

// The note after the refusal of a LIF file of the TEXT type.
const std::string lifTextNote =
    "magstrip: note: this is a LIF file of the text type 0001: magstrip --lif-text FILE makes "
    "its card\r\n";

// Looked up for each run through programUnderTest, which chooses between the MAGSTRIP_PROGRAM path
// and the LIFCARD_MAGSTRIP name, so every case reaches the same program the same way.
std::string magstrip() {
    return programUnderTest(MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP");
}

// The expected start of a run's standard output: the banner, then the progress line ending in "
// ... " and a blank line. Callers pass the names as the program shows them, mostly upper-cased;
// for example converting("DEMO.LIF", "DEMO.CRD") gives "Converting DEMO.LIF -> DEMO.CRD ... "
// followed by two line ends.
std::string converting(std::string_view input, std::string_view output) {
    return banner + "Converting " + std::string(input) + " -> " + std::string(output) +
           " ... \r\n\r\n";
}

// The LIF file of the worked example, and the report lines it prints.
const std::string demoLif = [] {
    // The last argument is the announced size, read low byte first: demoReport shows {0x10, 0, 0,
    // 0} as 00010 nibbles, that is 16 nibbles or 8 bytes. The lower-case name comes back in the
    // report as DEMO, padded to ten columns.
    lif::DirectoryEntry entry = makeEntry("demo", 0xE214, {0x10, 0x00, 0x00, 0x00});
    // The report prints these six bytes as hex digits in order, giving CreationDate 991231235900;
    // entries built without a date report 000000000000.
    entry.creationDate = {0x99, 0x12, 0x31, 0x23, 0x59, 0x00};
    // Built in a lambda run once, so the entry can be adjusted before it is packed into the one
    // string that every test shares.
    return asText(lifFile(entry, workedExampleBody));
}();
// Another LIF file, for a name that must not be read in place of the demo's.
const std::string otherLif =
    asText(lifFile(makeEntry("OTHER", 0xE214, {0x08, 0, 0, 0}), ByteBuffer(4, 0x77)));
// What a successful conversion of demoLif prints after the progress line: the entry fields, the
// body size in hex nibbles with its bytes in decimal, a blank line, then one line per track
// written.
const std::string demoReport =
    "FileName        = DEMO      \r\n"
    "FileType        = E214\r\n"
    "StartRecord     = 00000000\r\n"
    "FileLength      = 00000000\r\n"
    "CreationDate    = 991231235900\r\n"
    "VolumeNumber    = 0000\r\n"
    "FileSize        = 00010 nibbles (8 bytes)\r\n"
    "\r\n"
    "Track #1/1 done.\r\n";

// Writes a Files map into the scratch directory in the same shape scratch.contents() returns, so a
// test can compare the maps before and after a run directly. The value "<dir>" makes a directory
// instead of a file with that content. Because std::map sorts its keys and a prefix sorts first,
// "sub" is handled before "sub/demo.lif".
void writeFiles(const ScratchDirectory& scratch, const Files& files) {
    for (const auto& [name, content] : files) {
        if (content == "<dir>") {
            std::filesystem::create_directories(scratch / name);
        } else {
            scratch.write(name, content);
        }
    }
}

// Runs that have nothing to convert end in either the usage line (status 0) or a Nonexistent
// report (status 1), and write nothing.
TEST(MagstripRun, EndsEarlyWithoutAnInput) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string want;
    };
    const std::string usage =
        banner + "Usage: MAGSTRIP [</49>|<-49>] <FILENAME.LIF> [<FILENAME.CRD>]\r\n";
    // An empty argument counts as no input, so "-49" with "" still gets the usage line. Without an
    // output name the card name is the input's base name with .CRD. "/49x" and "-49x" are not the
    // switch: each is taken as the input, with SUB as the output.
    const Case cases[] = {
        {"no argument", {}, usage},
        {"only the switch", {"/49"}, usage},
        {"the switch and an empty argument", {"-49", ""}, usage},
        {"no such file", {"x.lif"}, banner + "Converting X.LIF -> X.CRD ... Nonexistent!\r\n"},
        {"a directory", {"SUB"}, banner + "Converting SUB -> SUB.CRD ... Nonexistent!\r\n"},
        {"/49x is an input name, not the switch",
         {"/49x", "SUB"},
         banner + "Converting /49X -> SUB ... Nonexistent!\r\n"},
        {"-49x is an input name, not the switch",
         {"-49x", "SUB"},
         banner + "Converting -49X -> SUB ... Nonexistent!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so no case sees files left by another.
        ScratchDirectory scratch;
        // SUB exists in every case: the directory case then has something to find, and the final
        // check shows that nothing appears beside it.
        std::filesystem::create_directory(scratch / "SUB");
        const RunResult run = runProgram(magstrip(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.want);
        EXPECT_EQ(run.error, "");
        // The usage line is no failure; a missing input is.
        EXPECT_EQ(run.exitStatus, c.want.ends_with("Nonexistent!\r\n") ? 1 : 0);
        // Neither a card nor any partial file is left; only SUB remains.
        EXPECT_EQ(scratch.contents(), (Files{{"SUB", "<dir>"}}));
    }
}

// Successful conversions, each checked by its exact console bytes, by how the input and output
// names are cased, and by the whole directory afterwards.
TEST(MagstripRun, WritesTheCardImage) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        Files before;
        std::string wantOutput;
        Files after;
        // wantError and wantStatus default to a clean run; only the short-body case sets them.
        std::string wantError{};
        int wantStatus = 0;
    };
    // workedExampleCard(false) gives the card a plain run writes and (true) the one /49 writes;
    // the OptionsComeBeforeTheNames cases show their headers as HPHP48-R and HPHP49-B.
    const std::string card48 = asText(workedExampleCard(false));
    // The demo cut 3 bytes short of its announced body: its card holds the body 01 23 45 67 89
    // 00 00 00 (the card's nibbles run one behind the body's).
    const std::string shortLif = demoLif.substr(0, demoLif.size() - 3);
    // The expected card for shortLif is card48 with one four-byte run swapped for 08 00 00 00, as
    // the comment above explains.
    const std::string shortCard = [&] {
        std::string card = card48;
        // find returns only the first match. If the four bytes were absent it would return npos,
        // and replace would throw std::out_of_range, so the test would fail loudly instead of
        // comparing against an unchanged card.
        card.replace(card.find("\xB8\xDA\xFC\x0E"), 4,
                     std::string(1, '\x08') + std::string(3, '\0'));
        return card;
    }();
    const std::string card49 = asText(workedExampleCard(true));
    const std::string notes = "AB\r\nC\r\n";
    // notes is two lines. "AB" takes 4 bytes, "C" takes 4 with one zero after it, and the end
    // marker takes 2, for 10 bytes in all, shown as hex 14 nibbles (20).
    const std::string notesReport =
        "FileName        = NOTES     \r\n"
        "FileType        = 0001\r\n"
        "FileSize        = 00014 nibbles (10 bytes)\r\n"
        "\r\n"
        "Track #1/1 done.\r\n";
    // The progress line shows names upper-cased, and a card named by default is written
    // upper-cased. An explicit output such as ./-49 has no letters to change, and a directory part
    // keeps the case it was typed in.
    const Case cases[] = {
        {"upper-case name",
         {"DEMO.LIF"},
         {{"DEMO.LIF", demoLif}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", card48}}},
        {"lower-case name of a lower-case file",
         {"demo.lif"},
         {{"demo.lif", demoLif}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"demo.lif", demoLif}, {"DEMO.CRD", card48}}},
        {"upper-case file found for a lower-case name",
         {"demo.lif"},
         {{"DEMO.LIF", demoLif}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", card48}}},
        // A case-sensitive volume may hold both; the file the user named is the one read.
        {"the name as typed wins over its upper-cased twin",
         {"utilty.UFO"},
         {{"UTILTY.UFO", otherLif}, {"utilty.UFO", demoLif}},
         converting("UTILTY.UFO", "UTILTY.CRD") + demoReport,
         {{"UTILTY.UFO", otherLif}, {"utilty.UFO", demoLif}, {"UTILTY.CRD", card48}}},
        {"HP 49 switch and an output name",
         {"/49", "DEMO.LIF", "card.out"},
         {{"DEMO.LIF", demoLif}},
         converting("DEMO.LIF", "CARD.OUT") + demoReport,
         {{"DEMO.LIF", demoLif}, {"CARD.OUT", card49}}},
        {"a card named -49 is written as ./-49",
         {"DEMO.LIF", "./-49"},
         {{"DEMO.LIF", demoLif}},
         converting("DEMO.LIF", "./-49") + demoReport,
         {{"DEMO.LIF", demoLif}, {"-49", card48}}},
        {"an HP 49 card of the same name is replaced",
         {"DEMO.LIF"},
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", card49}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", card48}}},
        {"an empty file of the same name is replaced",
         {"DEMO.LIF"},
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", ""}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"DEMO.LIF", demoLif}, {"DEMO.CRD", card48}}},
        {"a directory part keeps its case",
         {"sub/demo.lif"},
         {{"sub", "<dir>"}, {"sub/demo.lif", demoLif}},
         converting("SUB/DEMO.LIF", "SUB/DEMO.CRD") + demoReport,
         {{"sub", "<dir>"}, {"sub/demo.lif", demoLif}, {"sub/DEMO.CRD", card48}}},
        {"an existing card is replaced",
         {"DEMO.LIF", "OLD.CRD"},
         {{"DEMO.LIF", demoLif}, {"OLD.CRD", "HPHP48-R" + std::string(1000, 'x')}},
         converting("DEMO.LIF", "OLD.CRD") + demoReport,
         {{"DEMO.LIF", demoLif}, {"OLD.CRD", card48}}},
        {"text input",
         {"-49", "notes.txt", "out.bin"},
         {{"notes.txt", notes}},
         converting("NOTES.TXT", "OUT.BIN") + notesReport,
         {{"notes.txt", notes}, {"OUT.BIN", ""}}},
        // The card is made all the same, and the run says what it padded.
        {"a body cut short",
         {"DEMO.LIF"},
         {{"DEMO.LIF", shortLif}},
         converting("DEMO.LIF", "DEMO.CRD") + demoReport,
         {{"DEMO.LIF", shortLif}, {"DEMO.CRD", shortCard}},
         "magstrip: DEMO.LIF: the body ends 3 bytes before its announced length; padded with "
         "zeros\r\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so the before and after maps describe that case alone.
        ScratchDirectory scratch;
        writeFiles(scratch, c.before);
        const RunResult run = runProgram(magstrip(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.wantOutput);
        EXPECT_EQ(run.error, c.wantError);
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        // A copy, because the OUT.BIN entry is blanked below before the whole-map comparison.
        Files after = scratch.contents();
        // Only the text case writes OUT.BIN. Its card is checked by its decoded fields rather than
        // against a stored image.
        if (c.after.contains("OUT.BIN")) {
            // The text card is checked by its fields: HP 49 header and the TEXT body.
            const auto card = decodeCard(bytesOf(after["OUT.BIN"]));
            ASSERT_TRUE(card.has_value());
            EXPECT_EQ(card->objectHeader, "HPHP49-B");
            EXPECT_EQ(card->tracks.at(0).fileName, "NOTES   ");
            // Two records, the end marker, zeros up to BodyBytes.
            const ByteBuffer wantData{0x00, 0x02, 'A',  'B',  0x00, 0x01,
                                      'C',  0x00, 0xFF, 0xFF, 0x00, 0x00};
            // The comparison covers the track data of all tracks joined by trackDataOf, which for
            // this short body is a single track.
            EXPECT_EQ(trackDataOf(*card), wantData);
            // Blanked so that it matches the "" that the expected map holds for OUT.BIN; the
            // comparison then checks only that the file exists and that every other file is as
            // expected.
            after["OUT.BIN"] = "";
        }
        EXPECT_EQ(after, c.after);
    }
}

// Refusals through the abort path: a report on standard output, and on standard error an optional
// line, the abort report and an optional note. Each ends with status 1 and every file left as it
// was.
TEST(MagstripRun, RefusesWithFailWith) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        Files inputs;
        std::string wantOutput;
        // Set for cases that read a path under /proc or /sys.
        bool posixOnly = false;
        std::string wantError{};  // before the abort report
        std::string wantNote{};   // after it
    };
    // Type 0001, the text type whose refusal carries the --lif-text note. It has the demo's date,
    // so its report matches entryLines.
    auto textType = makeEntry("NOTES", 0x0001, {0x10, 0, 0, 0});
    textType.creationDate = {0x99, 0x12, 0x31, 0x23, 0x59, 0x00};
    const std::string entryLines =
        "FileName        = NOTES     \r\n"
        "FileType        = 0001\r\n"
        "StartRecord     = 00000000\r\n"
        "FileLength      = 00000000\r\n"
        "CreationDate    = 991231235900\r\n"
        "VolumeNumber    = 0000\r\n";
    // The announced size {0xF9, 0xFF, 0x01, 0}, read low byte first, is 0x1FFF9 nibbles. That is
    // one more than the 0x1FFF8 (65532 bytes) that AcceptsTheLargestBodies shows accepted. The
    // body is empty, so the size alone triggers the refusal.
    std::string tooLarge = asText(lifFile(makeEntry("BIG", 0xE214, {0xF9, 0xFF, 0x01, 0}), {}));
    // In the case below, the 65528 x's make a 65530-byte record, and the second line end adds an
    // empty 2-byte record. With the 2-byte end marker the body is 65534 bytes, 2 over the 65532
    // that the largest text reaches.
    std::string largestText(65528, 'x');
    const Case cases[] = {
        {"LIF file of the TEXT type",
         {"NOTES.LIF", "OUT.CRD"},
         {{"NOTES.LIF", asText(lifFile(textType, textBody({"AB"})))}},
         converting("NOTES.LIF", "OUT.CRD") + entryLines + " Invalid File Type!\r\n",
         false,
         "",
         lifTextNote},
        {"LIF file shorter than its entry",
         {"SHORT.LIF", "OUT.CRD"},
         {{"SHORT.LIF", demoLif.substr(0, 31)}},
         converting("SHORT.LIF", "OUT.CRD") + " File Too Short!\r\n"},
        {"LIF body over the card's limit",
         {"BIG.LIF", "OUT.CRD"},
         {{"BIG.LIF", tooLarge}},
         converting("BIG.LIF", "OUT.CRD") + "FileName        = BIG       \r\n"
                                            "FileType        = E214\r\n"
                                            "StartRecord     = 00000000\r\n"
                                            "FileLength      = 00000000\r\n"
                                            "CreationDate    = 000000000000\r\n"
                                            "VolumeNumber    = 0000\r\n"
                                            " File Too Large!\r\n"},
        {"text body over the card's limit",
         {"BIG.TXT", "OUT.CRD"},
         {{"BIG.TXT", largestText + "\r\n\r\n"}},
         converting("BIG.TXT", "OUT.CRD") + "FileName        = BIG       \r\n"
                                            "FileType        = 0001\r\n"
                                            " File Too Large!\r\n"},
        // A card carrying such a name would have a LIF file taken for an HP 48/49 object.
        {"LIF file whose name begins like an HP 48 object",
         {"X.LIF", "OUT.CRD"},
         {{"X.LIF",
           asText(lifFile(makeEntry("hphp48-x", 0xE214, {0x10, 0, 0, 0}), workedExampleBody))}},
         converting("X.LIF", "OUT.CRD") + "FileName        = HPHP48-X  \r\n"
                                          "FileType        = E214\r\n"
                                          "StartRecord     = 00000000\r\n"
                                          "FileLength      = 00000000\r\n"
                                          "CreationDate    = 000000000000\r\n"
                                          "VolumeNumber    = 0000\r\n"
                                          " Invalid File Name!\r\n"},
        {"text file whose name begins like an HP 49 object",
         {"hphp49-b.txt", "OUT.CRD"},
         {{"hphp49-b.txt", "10 REM\r\n"}},
         converting("HPHP49-B.TXT", "OUT.CRD") + "FileName        = HPHP49-B  \r\n"
                                                 "FileType        = 0001\r\n"
                                                 " Invalid File Name!\r\n"},
        // cardpeel writes such a card's text as NOTES.TXT, which gives back another name.
        {"text file whose name begins with a blank",
         {" notes.txt", "OUT.CRD"},
         {{" notes.txt", "10 REM\r\n"}},
         converting(" NOTES.TXT", "OUT.CRD") + "FileName        =  NOTES    \r\n"
                                               "FileType        = 0001\r\n"
                                               " Invalid File Name!\r\n"},
        {"input that opens but cannot be read",
         {"/proc/self/mem", "OUT.CRD"},
         {},
         converting("/PROC/SELF/MEM", "OUT.CRD") + " Cannot Read File!\r\n",
         true,
         "magstrip: cannot read /proc/self/mem: Input/output error\r\n"},
        // A file that even root cannot open for writing is read: it is too short to be a LIF
        // file, where an input opened for writing would be unreadable.
        {"a read-only input is read",
         {"/sys/kernel/uevent_seqnum", "OUT.CRD"},
         {},
         converting("/SYS/KERNEL/UEVENT_SEQNUM", "OUT.CRD") + " File Too Short!\r\n",
         true,
         "",
         "magstrip: note: this is a text file: magstrip --text FILE takes it as text, or name it "
         ".TXT\r\n"},
    };
    // The "shorter than its entry" case gives 31 bytes, one short of the 32-byte entry, so no
    // entry lines print before File Too Short. The "blank" and "HP 48/49 name" cases are refused
    // only after their report lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A POSIX-only case is skipped under a launcher, or when its absolute path is missing on
        // this system; arguments[0] is that path, so the check does not depend on the scratch
        // directory.
        if (c.posixOnly && (underLauncher() || !std::filesystem::exists(c.arguments[0]))) {
            continue;
        }
        ScratchDirectory scratch;
        Files before = c.inputs;
        // Each case starts with an existing OUT.CRD, so comparing against before shows that a
        // refusal leaves an earlier card as it was.
        before["OUT.CRD"] = "an earlier card";
        writeFiles(scratch, before);
        const RunResult run = runProgram(magstrip(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.wantOutput);
        // wantError goes before the abort report and wantNote after it; both default to empty.
        EXPECT_EQ(run.error, c.wantError + abortReport + c.wantNote);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(scratch.contents(), before);
    }
}

// With the two streams merged into one, the refusal line must already appear ahead of the abort
// report and the note, which shows the order in which the two streams reach the terminal.
TEST(MagstripRun, RefusalReachesTheTerminalBeforeTheAbortReport) {
    ScratchDirectory scratch;
    // The two-argument makeEntry leaves the size and date at defaults, which the report shows as
    // zeros. The body can stay empty because the type is refused before any body matters.
    scratch.write("NOTES.LIF", lifFile(makeEntry("NOTES", 0x0001), {}));
    RunOptions merged;
    merged.mergeStreams = true;
    const RunResult run = runProgram(magstrip(), {"NOTES.LIF"}, scratch.path(), merged);
    EXPECT_EQ(run.output, converting("NOTES.LIF", "NOTES.CRD") +
                              "FileName        = NOTES     \r\n"
                              "FileType        = 0001\r\n"
                              "StartRecord     = 00000000\r\n"
                              "FileLength      = 00000000\r\n"
                              "CreationDate    = 000000000000\r\n"
                              "VolumeNumber    = 0000\r\n"
                              " Invalid File Type!\r\n" +
                              abortReport + lifTextNote);
    EXPECT_EQ(run.exitStatus, 1);
}

// A card that cannot be written still follows the full report. It then gives one error line with a
// reason, status 1, and a directory left as it was.
TEST(MagstripRun, ReportsAnOutputThatCannotBeWritten) {
    struct Case {
        std::string_view name;
        std::string output;
        Files before;
        RunOptions options;
        bool posixOnly = false;
    };
    const Case cases[] = {
        {"in a missing directory", "NONE/OUT.CRD", {}, {}},
        {"a directory of that name", "OUT.CRD", {{"OUT.CRD", "<dir>"}}, {}},
        {"the disk fills up", "OUT.CRD", {{"OUT.CRD", "an earlier card"}}, {{20}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posixOnly && underLauncher()) {
            continue;
        }
        ScratchDirectory scratch;
        Files before = c.before;
        before["DEMO.LIF"] = demoLif;
        writeFiles(scratch, before);
        const RunResult run =
            runProgram(magstrip(), {"DEMO.LIF", c.output}, scratch.path(), c.options);
        // The progress line shows c.output as given; these outputs are already upper-case.
        EXPECT_EQ(run.output, converting("DEMO.LIF", c.output) + demoReport);
        const std::string prefix = "magstrip: cannot write " + c.output + ": ";
        // The reason after the prefix depends on the system, so only its presence is checked: more
        // than the line end, and one CRLF at the very end.
        EXPECT_EQ(run.error.substr(0, prefix.size()), prefix);
        EXPECT_GT(run.error.size(), prefix.size() + 2);
        EXPECT_EQ(run.error.find("\r\n"), run.error.size() - 2);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(scratch.contents(), before);  // no partial or temporary file
    }
}

// A text that begins like a card image is no card for all that: named as its own output, it
// is refused as the file being read, and stays as it was.
TEST(MagstripRun, NeverWritesOverItsInput) {
    // This line has 29 characters. Its record is 31 bytes plus one pad byte, and the 2-byte end
    // marker brings the total to the 34 bytes, 0x44 = 68 nibbles, reported below.
    const std::string text = "HPHP48-R IS HOW A CARD BEGINS\r\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"NOTES.TXT", "NOTES.TXT"},
          std::vector<std::string>{"notes.txt", "notes.txt"}}) {
        SCOPED_TRACE(arguments.front());
        ScratchDirectory scratch;
        scratch.write("NOTES.TXT", text);
        const RunResult run = runProgram(magstrip(), arguments, scratch.path());
        EXPECT_EQ(run.output, converting("NOTES.TXT", "NOTES.TXT") +
                                  "FileName        = NOTES     \r\n"
                                  "FileType        = 0001\r\n"
                                  "FileSize        = 00044 nibbles (34 bytes)\r\n"
                                  "\r\n"
                                  "Track #1/1 done.\r\n");
        EXPECT_EQ(run.error, "magstrip: cannot write NOTES.TXT: it is the file being read\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(scratch.contents(), (Files{{"NOTES.TXT", text}}));
    }
}

// Bodies exactly at the card's limit: 65532 bytes, 0x1FFF8 nibbles, spread over 101 tracks,
// reached in three ways.
TEST(MagstripRun, AcceptsTheLargestBodies) {
    struct Case {
        std::string_view name;
        std::string input;
        std::string content;
    };
    // 70000 bytes go into the file, but the entry announces 0x1FFF8 nibbles (low byte first), so
    // the card carries 65532 bytes; the checks on bodyBytes and trackDataOf confirm that the rest
    // is left out.
    const ByteBuffer body(70000, 0x5A);
    const Case cases[] = {
        {"LIF file", "BIG.LIF",
         asText(lifFile(makeEntry("BIG", 0xE214, {0xF8, 0xFF, 0x01, 0}), body))},
        {"text file", "BIG.TXT", std::string(65528, 'x') + "\r\n"},
        {"ROM body", "BIG.ROM", std::string(65532, '\x8F')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write(c.input, c.content);
        const RunResult run = runProgram(magstrip(), {c.input}, scratch.path());
        EXPECT_EQ(run.exitStatus, 0);
        // The size line is followed directly by the first track line, so a single find checks both
        // and the order between them.
        EXPECT_NE(run.output.find("FileSize        = 1FFF8 nibbles (65532 bytes)\r\n\r\n"
                                  "Track #1/101 done.\r\n"),
                  std::string::npos);
        EXPECT_TRUE(run.output.ends_with("Track #101/101 done.\r\n"));
        // If the card is missing, value_or hands decodeCard an empty buffer; the ASSERT on
        // has_value then stops the case before card is dereferenced.
        const auto card = decodeCard(scratch.read("BIG.CRD").value_or(ByteBuffer{}));
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->tracks.size(), 101U);
        EXPECT_EQ(card->tracks.back().bodyBytes, 65532U);
        EXPECT_EQ(trackDataOf(*card).size(), 65532U);
    }
    // A card's limit is counted in nibbles, two to a byte of a ROM body: one byte more is
    // refused, never written as a card that cardpeel then refuses.
    ScratchDirectory scratch;
    // 65533 bytes, one over the limit: 131066 nibbles.
    scratch.write("BIG.ROM", std::string(65533, '\x8F'));
    const RunResult run = runProgram(magstrip(), {"BIG.ROM"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find(" File Too Large!"), std::string::npos) << run.output;
    // read gives an empty optional when no file exists; the refusal leaves no BIG.CRD behind.
    EXPECT_FALSE(scratch.read("BIG.CRD"));
}

// A volume made by the assembler -> diskpeel -> the text file -> magstrip -> the card's track
// data is the volume's TEXT body up to its end marker, then the zeros up to BodyBytes.
TEST(MagstripRun, RoundTripFromAVolume) {
    // Lines that stress the text path: an empty line, a tab, bytes above 0x7F and an embedded NUL.
    // The s suffix keeps "A\0B" at three bytes, where a plain literal would end at the NUL.
    std::vector<std::string> lines{"10 REM GAME", "", "X", "\tTAB AND \x80\xFF BYTES", "A\0B"s};
    // 120 numbered lines push the body past one track, as the ASSERT_GT on the track count below
    // requires.
    for (int i = 0; i < 120; ++i) {
        lines.push_back(std::to_string(i * 10) + " PRINT \"LINE " + std::to_string(i) + "\"");
    }
    VolumeAssembler volume;
    volume.addFile("GAME", 0x0001, textBody(lines));
    ScratchDirectory scratch;
    scratch.write("VOL.LIF", volume.build());

    // diskpeel unpacks VOL.LIF into GAME.TXT in the same directory, and magstrip then takes that
    // file as text by its extension.
    const RunResult peeled = runProgram(programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL"),
                                        {"VOL.LIF"}, scratch.path());
    ASSERT_EQ(peeled.exitStatus, 0);
    const RunResult converted = runProgram(magstrip(), {"GAME.TXT"}, scratch.path());
    ASSERT_EQ(converted.exitStatus, 0);
    EXPECT_EQ(converted.error, "");

    const auto card = decodeCard(scratch.read("GAME.CRD").value_or(ByteBuffer{}));
    ASSERT_TRUE(card.has_value());
    // textBody with false gives the body up to its end marker, as the test's comment puts it; the
    // track data must begin with exactly these bytes.
    const ByteBuffer textBodyUpToEndMarker = textBody(lines, false);
    ASSERT_GT(card->tracks.size(), 1U);
    const ByteBuffer data = trackDataOf(*card);
    ASSERT_GE(data.size(), textBodyUpToEndMarker.size());
    EXPECT_EQ(ByteBuffer(data.begin(), data.begin() + textBodyUpToEndMarker.size()),
              textBodyUpToEndMarker);
    // After the body come only the zeros that round it up to a multiple of 4. A 10-byte body gets
    // (4 - 10 % 4) % 4 = 2 of them; a multiple of 4 gets none.
    EXPECT_EQ(data.size() - textBodyUpToEndMarker.size(),
              (4 - textBodyUpToEndMarker.size() % 4) % 4);
    // The number of zero bytes after the body equals the number of bytes after it, so every one of
    // them is zero.
    EXPECT_EQ(std::count(data.begin() + textBodyUpToEndMarker.size(), data.end(), 0),
              data.end() - data.begin() - textBodyUpToEndMarker.size());
    // The card carries GAME padded to 8 with blanks, and the LIF type 0001.
    EXPECT_EQ(card->tracks.front().fileName, "GAME    ");
    EXPECT_EQ(card->tracks.front().fileType, 0x0001U);
}

// Options must come before the names. --version and --help end with status 0; an unknown or
// misplaced option ends with status 2 and writes nothing.
TEST(MagstripRun, OptionsComeBeforeTheNames) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string output;  // standard output, whole or its start
        // When false, only the start of the output is compared, which is enough for the help text.
        bool wholeOutput;
        std::string error;
        int exitStatus;
        // Each added file is checked only by its first 8 bytes, the object header.
        Files written{};  // the files the run adds; a card by its object header
    };
    const std::string textType = asText(lifFile(makeEntry("NOTES", 0x0001), {}));
    // A file literally named --help lets the "--" case convert it, while the --help case shows
    // that the option wins over the file of that name, since nothing is written.
    const Files before{{"DEMO.LIF", demoLif}, {"--help", demoLif}, {"NOTES.LIF", textType}};
    // With -q a refusal becomes one "magstrip: NAME: reason" line on standard error in place of
    // the report. Options are case-sensitive: -h is help, -H is unknown. "-x.lif" has an
    // extension, so it is an input name.
    const Case cases[] = {
        {"--version", {"--version"}, "magstrip (lifcard) 1.1.0\r\n", true, "", 0},
        {"--help",
         {"--help", "DEMO.LIF"},
         "Usage: magstrip [-q] [-t] [--text] [--] [/49 | -49] INPUT [OUTPUT]\r\n",
         false,
         "",
         0},
        {"-h even with --quiet", {"-q", "-h"}, "Usage: magstrip [", false, "", 0},
        {"-q converts in silence", {"-q", "DEMO.LIF"}, "", true, "", 0, {{"DEMO.CRD", "HPHP48-R"}}},
        {"-q before the switch",
         {"-q", "-49", "DEMO.LIF"},
         "",
         true,
         "",
         0,
         {{"DEMO.CRD", "HPHP49-B"}}},
        {"-q tells a refusal on standard error",
         {"-q", "NOTES.LIF"},
         "",
         true,
         "magstrip: NOTES.LIF: Invalid File Type\r\n" + abortReport + lifTextNote,
         1},
        {"-q tells a missing input on standard error",
         {"--quiet", "x.lif"},
         "",
         true,
         "magstrip: x.lif: no such file\r\n",
         1},
        {"-- then an input named --help",
         {"--", "--help"},
         converting("--HELP", "--HELP.CRD") + demoReport,
         true,
         "",
         0,
         {{"--HELP.CRD", "HPHP48-R"}}},
        // The switch is the first name: an option after it is refused, and says where it goes.
        {"an option after the switch is refused",
         {"-49", "-q"},
         "",
         true,
         "magstrip: -q comes after the names; options go first: magstrip [OPTIONS] [/49 | -49] "
         "INPUT [OUTPUT]\r\n",
         2},
        {"a name with an extension is no option",
         {"-x.lif"},
         banner + "Converting -X.LIF -> -X.CRD ... Nonexistent!\r\n",
         true,
         "",
         1},
        {"an unknown option",
         {"-H", "DEMO.LIF"},
         "",
         true,
         "magstrip: unknown option -H (try --help)\r\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        writeFiles(scratch, before);
        const RunResult run = runProgram(magstrip(), c.arguments, scratch.path());
        if (c.wholeOutput) {
            EXPECT_EQ(run.output, c.output);
        } else {
            EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
        }
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        Files after = scratch.contents();
        // Each written card is checked by its header and then dropped, so what remains must equal
        // before: no other file was added or changed.
        for (const auto& [name, header] : c.written) {
            EXPECT_EQ(after[name].substr(0, 8), header) << name;
            after.erase(name);
        }
        EXPECT_EQ(after, before);
    }
}

// The slips of a new user: each is refused or told of with what to do, and no file is written
// that the user did not ask for. Notes go to standard error and change no exit status.
TEST(MagstripRun, TellsWhatToDoAfterASlip) {
    // The slips below, one per case.
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string content;  // of the input, IN and the extension of the first argument
        std::string output;   // after the progress line
        std::string error;
        int exitStatus;
        std::string cardName{};  // the name the card carries, when one is written
    };
    const std::string source = "3.14159265 CONSTANT PI\r\n: SQUARE DUP * ;\r\n";
    // The source is two lines of 22 and 16 characters, giving records of 24 and 18 bytes. With the
    // 2-byte end marker that makes 44 bytes, 0x58 = 88 nibbles.
    const std::string sourceCard =
        "FileName        = PERE12    \r\n"
        "FileType        = 0001\r\n"
        "FileSize        = 00058 nibbles (44 bytes)\r\n"
        "\r\n"
        "Track #1/1 done.\r\n";
    const std::string oneLine = "10 REM\r\n";
    // "10 REM" is 6 bytes. Its 8-byte record plus the 2-byte end marker makes 10 bytes, 0x14
    // nibbles. The caller passes the name already padded to ten columns.
    const auto textReport = [](std::string_view name) {
        return "FileName        = " + std::string(name) +
               "\r\n"
               "FileType        = 0001\r\n"
               "FileSize        = 00014 nibbles (10 bytes)\r\n"
               "\r\n"
               "Track #1/1 done.\r\n";
    };
    auto lifText = makeEntry("PERE12", 0x0001);
    // A non-zero FileLength, reported as 00000001, does not change the refusal of the text type.
    lifText.fileLength = 1;
    // In the picture case the text before the Ctrl-Z is one 4-byte line followed by a line end: a
    // 6-byte record plus the 2-byte end marker make the 8 bytes reported. The Ctrl-Z is byte 7
    // counting from 1, the 9 bytes after it go unread, and the note leaves status 0. A run of
    // Ctrl-Z after the text is no news.
    const Case cases[] = {
        {"a LIF volume",
         {"FORTH.LIF"},
         asText(sampleVolume()),
         " Invalid File Type!\r\n",
         abortReport +
             "magstrip: note: this is a LIF volume, not a LIF file: diskpeel unpacks a volume into "
             "its files\r\n",
         1},
        {"a text not named .TXT",
         {"PERE12.SRC"},
         source,
         " Invalid File Type!\r\n",
         abortReport +
             "magstrip: note: this is a text file: magstrip --text FILE takes it as text, or name "
             "it .TXT\r\n",
         1},
        {"--text takes it", {"--text", "PERE12.SRC"}, source, sourceCard, "", 0, "PERE12  "},
        {"a LIF text file",
         {"PERE12.DAT"},
         asText(lifFile(lifText, textBody({"AB"}))),
         "FileName        = PERE12    \r\n"
         "FileType        = 0001\r\n"
         "StartRecord     = 00000000\r\n"
         "FileLength      = 00000001\r\n"
         "CreationDate    = 000000000000\r\n"
         "VolumeNumber    = 0000\r\n"
         " Invalid File Type!\r\n",
         abortReport + lifTextNote,
         1},
        {"a picture named .TXT, cut at its Ctrl-Z",
         {"PIC.TXT"},
         "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s,
         "FileName        = PIC       \r\n"
         "FileType        = 0001\r\n"
         "FileSize        = 00010 nibbles (8 bytes)\r\n"
         "\r\n"
         "Track #1/1 done.\r\n",
         "magstrip: note: a Ctrl-Z (byte 7) ends the text: the 9 bytes after it were not "
         "read\r\n",
         0,
         "PIC     "},
        {"Ctrl-Z padding after the text is no news",
         {"PAD.TXT"},
         oneLine + std::string(100, '\x1A'),
         textReport("PAD       "),
         "",
         0,
         "PAD     "},
        {"a long name: the report shows the whole name, the note what the card carries",
         {"clockprogram.txt"},
         oneLine,
         textReport("CLOCKPROGRAM"),
         "magstrip: note: the card carries the name CLOCKPRO: a card holds the first 8 "
         "characters of CLOCKPROGRAM\r\n",
         0,
         "CLOCKPRO"},
        {"a hyphen",
         {"my-clock.txt"},
         oneLine,
         textReport("MY-CLOCK  "),
         "magstrip: note: MY-CLOCK is not a name an HP-71 takes (1 to 8 letters and digits, the "
         "first a letter)\r\n",
         0,
         "MY-CLOCK"},
        {"a digit first",
         {"1CLOCK.TXT"},
         oneLine,
         textReport("1CLOCK    "),
         "magstrip: note: 1CLOCK is not a name an HP-71 takes (1 to 8 letters and digits, the "
         "first a letter)\r\n",
         0,
         "1CLOCK  "},
        {"a LIF file whose name an HP-71 does not take",
         {"X.LIF"},
         asText(lifFile(makeEntry("MY-GAME", 0xE214, {0x10, 0, 0, 0}), workedExampleBody)),
         "FileName        = MY-GAME   \r\n"
         "FileType        = E214\r\n"
         "StartRecord     = 00000000\r\n"
         "FileLength      = 00000000\r\n"
         "CreationDate    = 000000000000\r\n"
         "VolumeNumber    = 0000\r\n"
         "FileSize        = 00010 nibbles (8 bytes)\r\n"
         "\r\n"
         "Track #1/1 done.\r\n",
         "magstrip: note: MY-GAME is not a name an HP-71 takes (1 to 8 letters and digits, the "
         "first a letter)\r\n",
         0,
         "MY-GAME "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // In every case the input is the last argument, after any option.
        const std::string input = c.arguments.back();
        scratch.write(input, c.content);
        const RunResult run = runProgram(magstrip(), c.arguments, scratch.path());
        const std::string upperInput = [&] {
            std::string name = input;
            for (char& character : name) {
                character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
            }
            return name;
        }();
        // The default card name is the upper-cased input with its extension swapped for .CRD; for
        // example, clockprogram.txt gives CLOCKPROGRAM.CRD. Each input here has a dot for rfind to
        // find.
        const std::string cardFile = upperInput.substr(0, upperInput.rfind('.')) + ".CRD";
        EXPECT_EQ(run.output, converting(upperInput, cardFile) + c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        Files after = scratch.contents();
        EXPECT_EQ(after[input], c.content);  // the input stays as it was
        after.erase(input);
        // With no card name expected, nothing may appear beside the input. Otherwise exactly one
        // file must appear, and it must decode to a card carrying that name.
        if (c.cardName.empty()) {
            EXPECT_EQ(after, Files{});
        } else {
            ASSERT_EQ(after.size(), 1U);
            const auto card = decodeCard(bytesOf(after.begin()->second));
            ASSERT_TRUE(card.has_value());
            EXPECT_EQ(card->tracks.front().fileName, c.cardName);
        }
    }
}

// An option mistyped where the switch or the input stands is refused as an option; after "--"
// it is a name.
TEST(MagstripRun, RefusesAMistypedOption) {
    ScratchDirectory scratch;
    scratch.write("X.TXT", std::string_view("10 REM\r\n"));
    // --49 stands where the switch or the input would, so it is refused as an unknown option with
    // status 2 before any banner.
    const RunResult mistyped = runProgram(magstrip(), {"--49", "X.TXT"}, scratch.path());
    EXPECT_EQ(mistyped.output, "");
    EXPECT_EQ(mistyped.error, "magstrip: unknown option --49 (try --help)\r\n");
    EXPECT_EQ(mistyped.exitStatus, 2);
    // The two text readings exclude each other; asking for both is a usage error with status 2.
    const RunResult both =
        runProgram(magstrip(), {"--text", "--lif-text", "X.TXT"}, scratch.path());
    EXPECT_EQ(both.error,
              "magstrip: --text and --lif-text ask for two readings of one file (try --help)\r\n");
    EXPECT_EQ(both.exitStatus, 2);
    // After "--" the first name is the input, so --49 is looked up as a file and X.TXT becomes the
    // output name. With no file named --49 the run reports Nonexistent, and the final check shows
    // X.TXT unchanged.
    const RunResult named = runProgram(magstrip(), {"--", "--49", "X.TXT"}, scratch.path());
    EXPECT_EQ(named.output, banner + "Converting --49 -> X.TXT ... Nonexistent!\r\n");
    EXPECT_EQ(named.exitStatus, 1);
    EXPECT_EQ(scratch.contents(), (Files{{"X.TXT", "10 REM\r\n"}}));
}

// The LIF file that a volume holds for its first entry: the entry's 32 bytes, then its body
// blocks, read from the image at the offsets the entry names.
std::string firstLifFileOf(const ByteBuffer& volume) {
    // In images the assembler builds, the directory starts at block 2 (byte 512), and the first
    // entry is its first 32 bytes.
    const std::size_t slot = 2 * std::size_t{256};  // the assembler's directory
    // Reads the 4-byte field at this offset in the entry, high byte first.
    const auto field = [&](std::size_t offset) {
        return (std::size_t{volume[slot + offset]} << 24U) |
               (std::size_t{volume[slot + offset + 1]} << 16U) |
               (std::size_t{volume[slot + offset + 2]} << 8U) | volume[slot + offset + 3];
    };
    // Offset 12 holds the start and offset 16 the length, both in 256-byte blocks; a start of 3,
    // for example, gives byte 768.
    const std::size_t start = field(12) * 256;
    const std::size_t length = field(16) * 256;
    // The body is copied as whole blocks, so the result holds length * 256 bytes after the entry,
    // including any zeros past the end of the text.
    return asText(ByteBuffer(volume.begin() + slot, volume.begin() + slot + 32)) +
           asText(ByteBuffer(volume.begin() + static_cast<std::ptrdiff_t>(start),
                             volume.begin() + static_cast<std::ptrdiff_t>(start + length)));
}

// A lone LIF text file converted with --lif-text gives the card, the report and the exit
// status of the two-step road: diskpeel writes the entry's .TXT file, magstrip converts it.
TEST(MagstripRun, LifTextTakesTheRoadThroughTheTextFile) {
    struct Case {
        std::string_view name;
        std::string entryName;
        std::uint16_t fileType;
        ByteBuffer body;
        std::string textFile;  // the name diskpeel writes
        int exitStatus = 0;    // of both roads
    };
    // 300 numbered lines, so the "many tracks" case spans several tracks.
    std::vector<std::string> manyLines;
    manyLines.reserve(300);
    for (int i = 0; i < 300; ++i) {
        manyLines.push_back(std::to_string(i * 10) + " PRINT \"LINE " + std::to_string(i) + "\"");
    }
    // Records without an end marker: the zeros after them up to the body end are empty lines.
    ByteBuffer unended = textBody({"AB", "C"}, false);
    // Drops the 2-byte end marker; the resize then fills with zeros up to 512 bytes, and those
    // zero pairs read as empty records, as the comment above says.
    unended.resize(unended.size() - 2);
    unended.resize(512, 0);
    // "A/B  " comes out as A_B.TXT, the name diskpeel makes plain. In HUGE, 400 records of 202
    // bytes make 80800, beyond the 65532 limit, so both roads refuse with status 1.
    const Case cases[] = {
        {"a lower-case name", "notes", 0x0001, textBody({"10 REM GAME", "", "X"}), "notes.TXT"},
        {"type E0D1, line ends and Ctrl-Z inside records", "MEMO", 0xE0D1,
         textBody({"A\rB", "C\nD", "E\032F", "G", "\032AFTER", "H"}), "MEMO.TXT"},
        {"type E0D5 without an end marker", "LOG", 0xE0D5, unended, "LOG.TXT"},
        {"a name made plain", "A/B  ", 0x0001, textBody({"X"}), "A_B.TXT"},
        {"many tracks", "LONG", 0x0001, textBody(manyLines), "LONG.TXT"},
        // The text input drops a CR that does not end a line: the card holds three lines of a
        // body that reaches far past the largest card.
        {"CRs dropped, the text past the first 64 KiB", "CRS", 0x0001,
         textBody({std::string(65000, '\r'), std::string(65000, '\r'), "END"}), "CRS.TXT"},
        {"too large for a card", "HUGE", 0x0001,
         textBody(std::vector<std::string>(400, std::string(200, 'x'))), "HUGE.TXT", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeAssembler volume;
        volume.addFile(c.entryName, c.fileType, c.body);
        const ByteBuffer image = volume.build();
        ScratchDirectory scratch;
        // The whole volume feeds diskpeel, while LONE.LIF holds just its first file for the
        // --lif-text road.
        scratch.write("V.LIF", image);
        scratch.write("LONE.LIF", firstLifFileOf(image));

        ASSERT_EQ(runProgram(programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL"), {"V.LIF"},
                             scratch.path())
                      .exitStatus,
                  0);
        // The test depends on diskpeel writing the name in c.textFile; checking it first turns a
        // naming difference into a clear failure instead of a Nonexistent run.
        ASSERT_TRUE(scratch.read(c.textFile).has_value());
        // Each road gets its own explicit output, so the two cards can be compared byte for byte.
        const RunResult road = runProgram(magstrip(), {c.textFile, "ROAD.CRD"}, scratch.path());
        const RunResult lone =
            runProgram(magstrip(), {"--lif-text", "LONE.LIF", "LONE.CRD"}, scratch.path());

        const auto reportOf = [](const std::string& output) {
            // Drops the banner and the progress line, whose names differ between the roads,
            // keeping everything after " ... ".
            return output.substr(output.find(" ... ") + 5);
        };
        EXPECT_EQ(reportOf(lone.output), reportOf(road.output));
        EXPECT_EQ(lone.error, road.error);
        EXPECT_EQ(road.exitStatus, c.exitStatus);
        EXPECT_EQ(lone.exitStatus, c.exitStatus);
        // Equal optionals mean both cards are identical or both are absent; the next line tells
        // which is expected.
        EXPECT_EQ(scratch.read("LONE.CRD"), scratch.read("ROAD.CRD"));
        EXPECT_EQ(scratch.read("LONE.CRD").has_value(), c.exitStatus == 0);
    }
}

TEST(MagstripRun, LifTextRefusals) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string report;  // after the progress line, before the abort report
        std::string note{};  // after the abort report
    };
    // The demo has type E214: with -t its entry lines print and its type is refused, so the
    // expected report stops before FileSize. Input that begins with a card header gets a note
    // naming cardpeel.
    const Case cases[] = {
        {"a type that is not text", demoLif,
         demoReport.substr(0, demoReport.find("FileSize")) + " Invalid File Type!\r\n"},
        {"a card image", "HPHP48-R" + std::string(40, '\0'), " Invalid File Type!\r\n",
         "magstrip: note: this is a card image, not a LIF file: cardpeel brings back the file it "
         "carries\r\n"},
        {"shorter than its entry", demoLif.substr(0, 31), " File Too Short!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("IN.LIF", c.file);
        const RunResult run = runProgram(magstrip(), {"-t", "IN.LIF"}, scratch.path());
        EXPECT_EQ(run.output, converting("IN.LIF", "IN.CRD") + c.report);
        EXPECT_EQ(run.error, abortReport + c.note);
        EXPECT_EQ(run.exitStatus, 1);
        // Only IN.LIF remains, unchanged; no IN.CRD appears.
        EXPECT_EQ(scratch.contents(), (Files{{"IN.LIF", c.file}}));
    }
}

}  // namespace
}  // namespace lifcard::testing
