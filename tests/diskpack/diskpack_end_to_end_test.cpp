// End-to-end runs of the built diskpack in a fresh directory: exact console bytes, the volume
// it leaves behind (read back by the LIF reader and by the built diskpeel) and its exit status.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "lif/formats.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/floppy_archives.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using Files = std::map<std::string, std::string>;
using namespace std::string_literals;

// Every block count below turns into bytes through this. For example, a volume of 11 blocks is an
// image of 2816 bytes, and slot s of a directory at block 2 begins at byte 2 * 256 + s * 32.
constexpr std::size_t blockBytes = 256;

// The start of standard output of each run here that reports. With no argument it is followed only
// by the usage line. A run given -q prints none of it.
const std::string banner =
    "\r\nZARVO File-to-Volume Converter\r\n"
    "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n\r\n";

// 2023-11-14 22:13:20 UTC, which every date of a run under it reads.
const std::map<std::string, std::string> fixedDate{{"SOURCE_DATE_EPOCH", "1700000000"}};
// The six bytes a run under fixedDate writes at header bytes 36 to 41 and into the CreationDate of
// each body it dates itself. Expected entries pass them to placed(). A body that keeps its own
// date does not.
const std::array<std::uint8_t, 6> fixedDateBytes{0x23, 0x11, 0x14, 0x22, 0x13, 0x20};

// Looked up anew on each call: programUnderTest takes the built path from the macro, or from the
// named environment variable.
std::string diskpack() {
    return programUnderTest(DISKPACK_PROGRAM, "LIFCARD_DISKPACK");
}

// Found the same way as diskpack(). It is used to read back each volume a run leaves.
std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}

// Each run made through this carries SOURCE_DATE_EPOCH from fixedDate, so every date it writes is
// the same and images compare byte for byte. Tests that need another environment or a limit call
// runProgram themselves.
RunResult pack(const ScratchDirectory& scratch, const std::vector<std::string>& arguments) {
    return runProgram(diskpack(), arguments, scratch.path(), {.environment = fixedDate});
}

// The header report of a volume with the fixed fields of a volume the suite creates.
std::string headerReport(std::string_view label, std::string_view directoryBlocks,
                         std::string_view geometry =
                             "004D\r\nNumberOfSurfaces = 0002\r\n"
                             "BlocksPerTrack   = 0010") {
    // The default geometry is 0x4D = 77 tracks, 2 surfaces and 16 blocks per track, so 77 * 2 * 16
    // = 2464 blocks. That is why a default new volume is 2464 * 256 bytes. The caller pads label
    // to six characters, and six spaces stand for no label.
    return "VolumeID         = 8000\r\n"
           "VolumeLabel      = " +
           std::string(label) +
           "\r\n"
           "DirectoryStart   = 0002\r\n"
           "System3000ID     = 1000\r\n"
           "DirectoryBlocks  = " +
           std::string(directoryBlocks) +
           "\r\n"
           "VersionNumber    = 0001\r\n"
           "TracksPerSurface = " +
           std::string(geometry) + "\r\n";
}

// An empty changes string adds no blank line: ("", "0 files, ...") gives "\r\nPacking files
// ...\r\n\r\n0 files, ...\r\n". A non-empty one is followed by one more CR LF before the summary.
std::string packed(std::string_view changes, std::string_view summary) {
    return "\r\nPacking files ...\r\n\r\n" + std::string(changes) +
           (changes.empty() ? "" : "\r\n") + std::string(summary) + "\r\n";
}

// The slots of `image` that hold files, each as its 32 bytes.
std::vector<ByteBuffer> slotsOf(const ByteBuffer& image) {
    std::vector<ByteBuffer> slots;
    // The walk takes the directory's place and extent from the parsed header. It is dereferenced
    // unchecked, so the image given must parse as a volume.
    const auto volume = lif::parseVolumeHeader(image);
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, *volume)) {
        // Only the raw 32 bytes are kept, so a comparison covers name, type, StartRecord,
        // FileLength, date and every other field at once.
        slots.emplace_back(slot.bytes.begin(), slot.bytes.end());
    }
    return slots;
}

// The 32 bytes of an entry, as the tests' assembler writes them.
ByteBuffer entryBytes(const lif::DirectoryEntry& entry) {
    // A LIF file begins with its 32-byte entry. Building one with an empty body and cutting it
    // there encodes an expected slot exactly as the assembler encodes the test volumes.
    const ByteBuffer file = lifFile(entry, {});
    return {file.begin(), file.begin() + 32};
}

// Turns a bare entry into the slot a run is expected to write: its block, its length in blocks,
// and its date. The date defaults to six zero bytes, as the DEMO card's entry is expected.
lif::DirectoryEntry placed(lif::DirectoryEntry entry, std::uint32_t start, std::uint32_t length,
                           std::array<std::uint8_t, 6> date = {}) {
    entry.startRecord = start;
    entry.fileLength = length;
    entry.creationDate = date;
    // The VolumeNumber that every expected slot in this file carries.
    entry.volumeNumber = 0x8001;
    return entry;
}

// What the built diskpeel writes from `volume`, without the volume itself.
Files unpacked(const ScratchDirectory& scratch, const std::string& volume) {
    // A fresh directory holds only diskpeel's output. Unpacking inside the caller's scratch would
    // mix its files with the inputs already there.
    ScratchDirectory out;
    std::filesystem::copy_file(scratch / volume, out / volume);
    const RunResult run = runProgram(diskpeel(), {volume}, out.path());
    // A non-zero status adds diskpeel's error text to the failure, but the files are still
    // returned for the caller's comparison.
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    Files files = out.contents();
    // Only the unpacked files are left in the map, keyed by the names diskpeel gave them.
    files.erase(volume);
    return files;
}

// Each faulty command line ends with status 2 and one error line that points to --help. The bare
// call prints the banner and usage and ends with 0. Both happen before any volume is touched.
TEST(DiskpackRun, EndsEarlyOnAnEmptyOrFaultyCommandLine) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string wantOutput;
        std::string wantError;
        int wantStatus;
    };
    // For the directory case, 65 entries at 8 slots per 256-byte block need 9 blocks. From block 2
    // they reach block 11, past a volume of 10. Compare ADirectoryMayTakeEveryBlockAfterTheHeader,
    // where 9 blocks fit 11 exactly.
    const Case cases[] = {
        {"no argument", {}, banner + "Usage: DISKPACK <VOLUME.LIF> [<FILE>...]\r\n", "", 0},
        {"an unknown medium",
         {"--medium", "9115", "V.LIF"},
         "",
         "diskpack: --medium takes 9114, 82161, hdrive1, hdrive2, hdrive4, hdrive8 or hdrive16, "
         "not "
         "9115 "
         "(try --help)\r\n",
         2},
        {"--name for two files",
         {"--name", "X", "V.LIF", "A.TXT", "B.TXT"},
         "",
         "diskpack: --name names the one FILE of a run, and 2 are given (try --help)\r\n",
         2},
        {"a type code that is no type",
         {"--type", "FFFF", "V.LIF", "A.BIN"},
         "",
         "diskpack: --type takes a type code of 1 to 4 hexadecimal digits other than 0 and "
         "FFFF, not FFFF (try --help)\r\n",
         2},
        {"a rename without its new name",
         {"--rename", "OLD", "V.LIF"},
         "",
         "diskpack: --rename takes OLD=NEW, not OLD (try --help)\r\n",
         2},
        {"a rename to an empty name",
         {"--rename", "OLD=", "V.LIF"},
         "",
         "diskpack: --rename takes OLD=NEW, not OLD= (try --help)\r\n",
         2},
        {"a label too long",
         {"--label", "TOOLONG", "V.LIF"},
         "",
         "diskpack: --label takes 1 to 6 letters and digits, the first a letter, as an HP-71 "
         "labels a volume; TOOLONG has 7 characters (try --help)\r\n",
         2},
        {"a label with characters no label holds, each told once",
         {"--label", "F/S.//", "V.LIF"},
         "",
         "diskpack: --label takes 1 to 6 letters and digits, the first a letter, as an HP-71 "
         "labels a volume; F/S.// holds \"/\", \".\" (try --help)\r\n",
         2},
        {"a label that begins with a digit",
         {"--label=1disk", "V.LIF"},
         "",
         "diskpack: --label takes 1 to 6 letters and digits, the first a letter, as an HP-71 "
         "labels a volume; 1disk begins with a digit (try --help)\r\n",
         2},
        {"a directory larger than the volume",
         {"--blocks", "10", "--entries", "65", "V.LIF"},
         "",
         "diskpack: a directory of 9 blocks does not fit a volume of 10 blocks (try --help)\r\n",
         2},
        {"a label given twice: the later would silently win",
         {"--label", "A", "--label=B", "V.LIF"},
         "",
         "diskpack: --label is given twice; it is taken once (try --help)\r\n",
         2},
        {"--from with a medium of its own",
         {"--from", "OLD.IMD", "--medium", "82161", "V.LIF"},
         "",
         "diskpack: --from takes the medium of its SOURCE: no --medium, --blocks or --entries "
         "with it (try --help)\r\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // Each case gets a scratch directory of its own, so one case's leftovers cannot satisfy
        // the next.
        const RunResult run = pack(scratch, c.arguments);
        EXPECT_EQ(run.output, c.wantOutput);
        EXPECT_EQ(run.error, c.wantError);
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        // Not even an empty volume is created on a refused command line, nor on the bare usage
        // call.
        EXPECT_TRUE(scratch.contents().empty());
    }
}

// One run creates a volume from four inputs of different forms. The slots, the header date and the
// files diskpeel gets back are then checked.
TEST(DiskpackRun, CreatesAVolumeFromEveryFormAndEachComesBack) {
    ScratchDirectory scratch;
    // A LIF file whose StartRecord names a free place: its body goes there.
    lif::DirectoryEntry game = makeEntry("GAME", 0xE214, {0x2C, 0x01, 0x00, 0x00});
    // Block 100 lies well inside the free space of a new 2464-block volume, so the run is expected
    // to honour it rather than pick the next free block.
    game.startRecord = 100;
    game.fileLength = 1;
    game.creationDate = {0x86, 0x03, 0x14, 0x10, 0x05, 0x42};
    game.volumeNumber = 0x8001;
    const ByteBuffer gameFile = lifFile(game, ByteBuffer(256, 0x47));
    scratch.write("GAME.BAS", gameFile);
    // Mixed line ends: the first line ends in CR LF, the second in LF alone. Both come back as CR
    // LF.
    scratch.write("notes.txt", std::string_view("AB\r\nC\n"));
    // 300 bytes need two blocks. Its size field, 58 02 read low byte first, is 0x0258 = 600, twice
    // the byte count.
    scratch.write("SYS.ROM", ByteBuffer(300, 0x8F));
    scratch.write("DEMO.CRD", workedExampleCard(true));

    // The inputs are given in an order different from the one their bodies end up in on the
    // volume.
    const RunResult run =
        pack(scratch, {"NEW.LIF", "GAME.BAS", "notes.txt", "SYS.ROM", "DEMO.CRD"});
    // A new volume here has 63 directory blocks (0x3F, 504 slots) from block 2, so data starts at
    // block 65. Free: 2464 - 65 - 5 used = 2394.
    EXPECT_EQ(run.output, banner + "Creating volume NEW.LIF ... \r\n" +
                              headerReport("      ", "003F") +
                              packed("GAME       (E214) added\r\n"
                                     "NOTES      (0001) added\r\n"
                                     "SYS        (E21C) added\r\n"
                                     "DEMO       (E214) added\r\n",
                                     "4 files, 5 blocks used, 2394 blocks free"));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);

    const ByteBuffer image = *scratch.read("NEW.LIF");
    // 2464 * 256 = 630784 bytes: the whole medium, not just the used part.
    EXPECT_EQ(image.size(), 2464U * 256U);
    // The header's date of initialisation, and the end of the directory after the last entry.
    EXPECT_EQ(ByteBuffer(image.begin() + 36, image.begin() + 42),
              ByteBuffer(fixedDateBytes.begin(), fixedDateBytes.end()));
    // Slot 4, the one after the four entries, starts at byte 512 + 128 = 640. Its bytes 10 and 11,
    // the type, read FFFF, the end marker.
    EXPECT_EQ(image[2 * 256 + 4 * 32 + 10], 0xFF);
    EXPECT_EQ(image[2 * 256 + 4 * 32 + 11], 0xFF);
    // Directory order is block order: GAME, at the place its LIF file names, comes last.
    EXPECT_EQ(slotsOf(image),
              (std::vector<ByteBuffer>{
                  entryBytes(placed(makeEntry("NOTES", 0x0001), 65, 1, fixedDateBytes)),
                  entryBytes(placed(makeEntry("SYS", 0xE21C, {0x58, 0x02, 0x00, 0x00}), 66, 2,
                                    fixedDateBytes)),
                  entryBytes(placed(makeEntry("DEMO", 0xE214, {0x10, 0x00, 0x00, 0x00}), 68, 1)),
                  entryBytes(placed(game, 100, 1, game.creationDate)),
              }));

    // Each input comes back from diskpeel: the LIF file but for StartRecord, the text with CR LF
    // lines, the ROM body padded to whole blocks, the card as the LIF file cardpeel writes.
    ByteBuffer gameBack = gameFile;
    // Bytes 14 and 15 of the entry are the low half of StartRecord, which is big-endian from byte
    // 12. They are set to 0 and 100, the block GAME's body was placed at.
    gameBack[12 + 2] = 0;
    gameBack[12 + 3] = 100;
    ByteBuffer demoBack = entryBytes(placed(makeEntry("DEMO", 0xE214, {0x10, 0, 0, 0}), 68, 1));
    ByteBuffer demoBody = workedExampleBody;
    // The card body comes back padded with zeros to one whole block.
    demoBody.resize(256, 0);
    demoBack.insert(demoBack.end(), demoBody.begin(), demoBody.end());
    ByteBuffer rom(300, 0x8F);
    // The 300-byte ROM body comes back as its two whole blocks, 512 bytes, the last 212 of them
    // zeros.
    rom.resize(512, 0);
    // Output names follow the type and not the input name: DEMO.CRD comes back as DEMO.BAS, and
    // notes.txt as NOTES.TXT in upper case.
    EXPECT_EQ(unpacked(scratch, "NEW.LIF"), (Files{{"DEMO.BAS", asText(demoBack)},
                                                   {"GAME.BAS", asText(gameBack)},
                                                   {"NOTES.TXT", "AB\r\nC\r\n"},
                                                   {"SYS.ROM", asText(rom)}}));
}

// A text is known by its content, whatever its name; what is refused is refused with what to do,
// and a volume is written only by a run that refuses nothing.
TEST(DiskpackRun, TakesTextByItsContentAndTellsWhatItRefuses) {
    // A case with an empty unpacked map is one the run must refuse.
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;  // the volume V.LIF is new
        std::string error;
        Files unpacked;  // what diskpeel then writes; none when no volume is written
    };
    // Given as VOLUME by mistake, its first two bytes, ';' and ' ', read as VolumeID 3B20, as the
    // expected error shows.
    const std::string source = "; CLOCK\r\n  LDA 3\r\n";
    // The s suffix keeps the NUL bytes inside. Of its 16 bytes the seventh is the Ctrl-Z: six
    // bytes come before it and nine after, matching the .TXT note.
    const std::string picture = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    // The file names end in all manner of ways. It is the content, not the ending, that decides
    // each case.
    const Case cases[] = {
        {"a source named .SRC, taken as text with a note",
         {"V.LIF", "CLOCK.SRC"},
         "diskpack: note: CLOCK.SRC: read as a text by what it holds (its name does not end in "
         ".TXT): its lines go onto the volume as a TEXT file\r\n",
         {{"CLOCK.TXT", source}}},
        {"a picture named .TXT, cut at its Ctrl-Z",
         {"V.LIF", "PIC.TXT"},
         "diskpack: note: PIC.TXT: a Ctrl-Z (byte 7) ends the text: the 9 bytes after it were not "
         "read\r\n",
         {{"PIC.TXT", "\x89PNG\r\n"}}},
        {"a picture",
         {"V.LIF", "PIC.PNG"},
         "diskpack: PIC.PNG: a PNG image, not an HP-71 file\r\n",
         {}},
        {"the operands swapped: a FILE holds the volume, VOLUME does not",
         {"CLOCK.SRC", "OLD.LIF"},
         "diskpack: CLOCK.SRC: not a LIF volume (VolumeID 3B20, expected 8000): a text file, "
         "which magstrip and diskpack take as text; the volume comes first: diskpack OLD.LIF "
         "CLOCK.SRC\r\n",
         {}},
        {"a --name longer than an HP-71 name",
         {"--name", "clockprogram", "V.LIF", "CLOCK.SRC"},
         "diskpack: CLOCK.SRC: the name CLOCKPROGRAM given is not one an HP-71 takes: an HP-71 "
         "name is 1 to 8 letters and digits, the first a letter\r\n",
         {}},
        {"--type 0001 for a text",
         {"--type", "0001", "V.LIF", "CLOCK.SRC"},
         "diskpack: CLOCK.SRC: the type 0001 takes a TEXT body (records, then the end marker "
         "FFFF), and this is none; a text file goes onto the volume as text without --type\r\n",
         {}},
        {"--type E21C for a text: never stored as the characters of a ROM",
         {"--type", "E21C", "V.LIF", "CLOCK.SRC"},
         "diskpack: CLOCK.SRC: a text file, not a raw body of type E21C; a text file goes onto "
         "the volume as text without --type\r\n",
         {}},
        {"--type 0001 for a TEXT body",
         {"--type", "1", "V.LIF", "BODY.BIN"},
         "",
         {{"BODY.TXT", "AB\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // Every case starts from the same five files. On a refusal the whole directory is compared
        // to this map, which shows no V.LIF appeared and no input changed.
        const Files before{{"CLOCK.SRC", source},
                           {"PIC.TXT", picture},
                           {"PIC.PNG", picture},
                           {"BODY.BIN", asText(textBody({"AB"}, false))},
                           {"OLD.LIF", asText(VolumeAssembler().build())}};
        for (const auto& [name, content] : before) {
            scratch.write(name, content);
        }
        const RunResult run = pack(scratch, c.arguments);
        EXPECT_EQ(run.error, c.error);
        // The status is derived from the case: 1 when nothing is to be written, 0 otherwise.
        EXPECT_EQ(run.exitStatus, c.unpacked.empty() ? 1 : 0);
        if (c.unpacked.empty()) {
            EXPECT_EQ(scratch.contents(), before);
        } else {
            EXPECT_EQ(unpacked(scratch, "V.LIF"), c.unpacked);
        }
    }
}

// Bodies with no form of their own are added with --type. The volume is made first by a run with
// no FILE, so each later run edits it in place.
TEST(DiskpackRun, AddsRawBodiesOfAGivenType) {
    ScratchDirectory scratch;
    scratch.write("KEYS.BIN", ByteBuffer(512, 0x11));
    scratch.write("DATA", ByteBuffer(24, 0x02));
    // The 82161 medium: 2 tracks * 1 surface * 256 blocks = 512 blocks, with an 8-block directory
    // from block 2. Bodies start at block 10 and 502 blocks are free.
    ASSERT_EQ(pack(scratch, {"--medium", "82161", "V.LIF"}).exitStatus, 0);
    // A lower-case type code is taken. The 512-byte body needs 2 blocks, leaving 500 free.
    const RunResult lex = pack(scratch, {"--type", "e208", "V.LIF", "KEYS.BIN"});
    EXPECT_EQ(lex.output,
              banner + "Reading volume V.LIF ... \r\n" +
                  headerReport("      ", "0008",
                               "0002\r\nNumberOfSurfaces = 0001\r\n"
                               "BlocksPerTrack   = 0100") +
                  packed("KEYS       (E208) added\r\n", "1 file, 2 blocks used, 500 blocks free"));
    EXPECT_EQ(lex.exitStatus, 0);
    // --name is upper-cased onto the volume (SCORES). DATA has no extension, so its name comes
    // only from --name.
    const RunResult data = pack(scratch, {"--type", "E0D0", "--name", "scores", "V.LIF", "DATA"});
    EXPECT_EQ(data.exitStatus, 0) << data.error;
    // KEYS at blocks 10-11 and SCORES at 12. The second run places its body right after the first
    // one's.
    EXPECT_EQ(slotsOf(*scratch.read("V.LIF")),
              (std::vector<ByteBuffer>{
                  entryBytes(placed(makeEntry("KEYS", 0xE208, {0x00, 0x04, 0x00, 0x00}), 10, 2,
                                    fixedDateBytes)),
                  entryBytes(placed(makeEntry("SCORES", 0xE0D0, {0x00, 0x03, 0x00, 0x00}), 12, 1,
                                    fixedDateBytes)),
              }));
}

// Every fault in one run is told, one line each, and the volume and every other file stay as they
// were.
TEST(DiskpackRun, RefusesEveryFaultAndWritesNothing) {
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    lif::DirectoryEntry cut = makeEntry("CUT", 0xE214, {0x00, 0x02, 0x00, 0x00});
    cut.fileLength = 1;
    // FileLength 1 announces one 256-byte block, but only 200 body bytes follow the entry.
    scratch.write("CUT.BAS", lifFile(cut, ByteBuffer(200, 1)));  // 256 bytes announced
    // A name that begins with a digit, which an HP-71 does not take.
    scratch.write("1ST.TXT", std::string_view("X\n"));
    scratch.write("HELLO.TXT", std::string_view("X\n"));
    // The length is given because of the NUL, which also makes the content not plain text. With no
    // --type it has no form diskpack takes.
    scratch.write("PLAIN.DAT", std::string_view("no form\0of its own", 18));
    scratch.write("BAD.CRD", std::string_view("HPHP48-R and nothing else"));
    // 33 bytes more than a whole 2464-block medium, so it can never fit.
    scratch.write("HUGE.ROM", ByteBuffer(2464 * 256 + 33, 0));
    scratch.write("NEW.TXT", std::string_view("X\n"));
    std::filesystem::create_directory(scratch / "SUB");
    const Files before = scratch.contents();

    // Two removals of absent names, a rename onto a name the sample already holds, and NEW.TXT
    // given twice. All of these go with the FILE faults.
    const RunResult run =
        pack(scratch, {"--remove", "NOPE", "--remove", "NOT", "--rename", "SCORES=KEYWORDS",
                       "V.LIF", "CUT.BAS", "1ST.TXT", "HELLO.TXT", "PLAIN.DAT", "BAD.CRD",
                       "HUGE.ROM", "MISSING.TXT", "SUB", "NEW.TXT", "NEW.TXT"});
    // Output stops after the reading line: no header report and no packing section once anything
    // is refused.
    EXPECT_EQ(run.output, banner + "Reading volume V.LIF ... \r\n");
    // As the expected text shows, FILE faults come in argument order, then --remove and --rename
    // faults, then clashes with the volume and within the run.
    EXPECT_EQ(run.error,
              "diskpack: CUT.BAS: a LIF file cut short: its entry announces 256 body bytes, it "
              "holds 200\r\n"
              "diskpack: 1ST.TXT: the name 1ST is not one an HP-71 takes (1 to 8 letters and "
              "digits, the first a letter); --name gives one\r\n"
              "diskpack: PLAIN.DAT: not a form diskpack takes: a LIF file, a card image, a text "
              "file, a .ROM body, or a raw body with --type CODE\r\n"
              "diskpack: BAD.CRD: prolog E6120, expected 02A2C\r\n"
              "diskpack: HUGE.ROM: larger than the whole volume\r\n"
              "diskpack: MISSING.TXT: no such file\r\n"
              "diskpack: SUB: no such file\r\n"
              "diskpack: NOPE: no such file on the volume\r\n"
              "diskpack: NOT: no such file on the volume\r\n"
              "diskpack: KEYWORDS: already on the volume\r\n"
              "diskpack: HELLO.TXT: HELLO is already on the volume (--replace replaces it)\r\n"
              "diskpack: NEW.TXT: NEW is given twice in this run (--replace lets the later "
              "replace the earlier)\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    // The sample volume is unchanged byte for byte, since contents() covers V.LIF too.
    EXPECT_EQ(scratch.contents(), before);
}

TEST(DiskpackRun, EditsAVolumeAndLeavesEveryOtherFileAsItWas) {
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    // Taken before the edit so the untouched files can be compared with what they were.
    const Files original = unpacked(scratch, "V.LIF");
    scratch.write("HELLO.TXT", std::string_view("10 DISP \"NEW\"\n"));
    // keywords matches KEYWORDS though typed in lower case. MY FILE holds a space and is still
    // found by --rename.
    const RunResult run = pack(scratch, {"--remove", "keywords", "--rename", "MY FILE=MINE",
                                         "--label", "EDITED", "--replace", "V.LIF", "HELLO.TXT"});
    // The sample's directory keeps its 4 blocks (0004), and the new label appears in the report.
    EXPECT_EQ(run.output, banner + "Reading volume V.LIF ... \r\n" +
                              headerReport("EDITED", "0004") +
                              packed("KEYWORDS   (E208) removed\r\n"
                                     "MINE       (E214) renamed from MY FILE\r\n"
                                     "HELLO      (0001) replaced\r\n",
                                     "5 files, 6 blocks used, 2452 blocks free"));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    Files now = unpacked(scratch, "V.LIF");
    // The text replaces a BASIC file of the same name. It comes back with CR LF line ends.
    EXPECT_EQ(now.at("HELLO.TXT"), "10 DISP \"NEW\"\r\n");
    // The renamed file is the same file under its new name and entry.
    const std::string mine = now.at("MINE.BAS");
    // The first 10 bytes of an unpacked LIF file are the entry's name, padded with spaces.
    EXPECT_EQ(mine.substr(0, 10), "MINE      ");
    // Apart from the name, the renamed file is byte for byte what it was.
    EXPECT_EQ(mine.substr(10), original.at("MY FILE.BAS").substr(10));
    for (const std::string name : {"NOTES.TXT", "SYSROM.ROM", "SCORES.DAT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(now.at(name), original.at(name));
    }
    EXPECT_FALSE(now.contains("KEYWORDS.LEX"));
    // HELLO.BAS is gone because the replacement has type 0001 and unpacks as HELLO.TXT.
    EXPECT_FALSE(now.contains("HELLO.BAS"));
}

TEST(DiskpackRun, AFileTheVolumeHoldsAlreadyIsToldUnchangedAndNothingIsWritten) {
    // HELLO.BAS as unpacked from the volume is the file it holds: --replace leaves the volume
    // as it stands (not one byte written, its time kept); a byte other, and it is replaced.
    namespace fs = std::filesystem;
    // The report line for a --replace whose bytes match what the volume already holds.
    const std::string unchanged =
        "HELLO      (E214) unchanged (the volume holds these bytes already)\r\n";
    ScratchDirectory source;
    source.write("V.LIF", sampleVolume());
    const Files original = unpacked(source, "V.LIF");
    std::string other = original.at("HELLO.BAS");
    // Flipping the low bit of the last byte gives a file differing in one byte only.
    other.back() = static_cast<char>(other.back() ^ 1);
    struct Case {
        std::string_view name;
        Files files;
        std::string changes;
        bool written;
    };
    const std::vector<Case> cases{
        {"the same bytes", {{"HELLO.BAS", original.at("HELLO.BAS")}}, unchanged, false},
        {"a byte other", {{"HELLO.BAS", other}}, "HELLO      (E214) replaced\r\n", true},
        {"the same and a new file",
         {{"HELLO.BAS", original.at("HELLO.BAS")}, {"NEW.TXT", "10 END\n"}},
         unchanged + "NEW        (0001) added\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("V.LIF", sampleVolume());
        // -r acts as --replace here, as the replaced and unchanged lines it draws show.
        std::vector<std::string> arguments{"-r", "V.LIF"};
        for (const auto& [name, bytes] : c.files) {
            scratch.write(name, bytes);
            arguments.push_back(name);
        }
        // Set a year back so that any rewrite, even within the same second, shows as a changed
        // modification time.
        const auto lastYear = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        fs::last_write_time(scratch / "V.LIF", lastYear);
        const RunResult run = pack(scratch, arguments);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find("Packing files ...\r\n\r\n" + c.changes + "\r\n"),
                  std::string::npos)
            << run.output;
        // The time moves only when the volume was written: not in the same-bytes case, and yes
        // once a new file comes along with it.
        EXPECT_EQ(fs::last_write_time(scratch / "V.LIF") != lastYear, c.written);
        const Files now = unpacked(scratch, "V.LIF");
        EXPECT_EQ(now.at("HELLO.BAS"), c.files.at("HELLO.BAS"));
        // No file is lost or doubled; only NEW.TXT adds one.
        EXPECT_EQ(now.size(), original.size() + (c.files.contains("NEW.TXT") ? 1U : 0U));
    }
}

// A text whose last record runs past its one block, into the free blocks an add then fills:
// its text comes from its own block alone, before the add and after it, with a note.
TEST(DiskpackRun, AnAddLeavesTheTextOfARecordRunningPastItsBodyAsItWas) {
    VolumeAssembler volume;
    // Records of a length word and text. OK takes 2 + 2 bytes, then 2 + 246 bytes of x, then 2 + 2
    // bytes, 256 in all. The last record announces 9 bytes but only 'A' and 'B' fit the block.
    ByteBuffer over{0x00, 0x02, 'O', 'K', 0x00, 0xF6};
    over.resize(6 + 0xF6, 'x');
    over.insert(over.end(), {0x00, 0x09, 'A', 'B'});  // 'A', 'B' end the block
    volume.addFile("PEEK85S", 0x0001, over);
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    scratch.write("ZZADD.TXT", std::string_view("10 DISP \"ADDED\"\n20 END\n"));
    // The expected text stops at AB, the end of its one block, and not at the 9 bytes its record
    // claims.
    const std::string want = "OK\r\n" + std::string(0xF6, 'x') + "\r\nAB\r\n";
    const std::string note =
        "diskpeel: note: PEEK85S.TXT: its last line runs past the text's FileLength blocks; cut "
        "at their end\r\n";
    // The same read is checked before and after the add, whose body lands in the blocks that the
    // overlong record points into.
    for (const bool added : {false, true}) {
        SCOPED_TRACE(added ? "after the add" : "before");
        if (added) {
            ASSERT_EQ(pack(scratch, {"-q", "V.LIF", "ZZADD.TXT"}).exitStatus, 0);
        }
        // With -O the text goes to standard output, so one file's text is compared directly with
        // want.
        const RunResult peeked =
            runProgram(diskpeel(), {"-q", "-O", "V.LIF", "PEEK85S"}, scratch.path());
        EXPECT_EQ(peeked.output, want);
        EXPECT_EQ(peeked.error, note);
        EXPECT_EQ(peeked.exitStatus, 0);
    }
}

TEST(DiskpackRun, ADirectoryMayTakeEveryBlockAfterTheHeader) {
    ScratchDirectory scratch;
    // 72 entries at 8 per block make 9 directory blocks. From block 2 they end at block 11, the
    // volume's end, leaving 0 blocks for files.
    const RunResult made = pack(scratch, {"--blocks", "11", "--entries", "72", "V.LIF"});
    EXPECT_EQ(made.exitStatus, 0) << made.error;
    EXPECT_TRUE(made.output.ends_with("0 files, 0 blocks used, 0 blocks free\r\n")) << made.output;
    EXPECT_EQ(scratch.read("V.LIF")->size(), 11 * blockBytes);
}

TEST(DiskpackRun, NamesCompactWhenTheRoomIsNotInOnePiece) {
    ScratchDirectory scratch;
    // 16 blocks with 1 directory block leave blocks 3 to 15 for files. A, B and C take 3-7, 8-10
    // and 11-13, leaving 14-15 free.
    ASSERT_EQ(pack(scratch, {"--blocks", "16", "--entries", "8", "V.LIF"}).exitStatus, 0);
    scratch.write("A.ROM", ByteBuffer(blockBytes * 5, 1));
    scratch.write("B.ROM", ByteBuffer(blockBytes * 3, 2));
    scratch.write("C.ROM", ByteBuffer(blockBytes * 3, 3));
    scratch.write("D.ROM", ByteBuffer(blockBytes * 4, 4));
    ASSERT_EQ(pack(scratch, {"V.LIF", "A.ROM", "B.ROM", "C.ROM"}).exitStatus, 0);
    // Removing B frees 8-10, so 5 blocks are free but at most 3 are together, and D's 4 do not
    // fit.
    const RunResult split = pack(scratch, {"--remove", "B", "V.LIF", "D.ROM"});
    EXPECT_EQ(split.error,
              "diskpack: D.ROM: no room in one piece: it needs 4 blocks, the volume has 5 free "
              "but at most 3 together (--compact joins them)\r\n");
    EXPECT_EQ(split.exitStatus, 1);
    // Taken after the refused run, which left the volume as it was.
    const Files before = unpacked(scratch, "V.LIF");
    // Compacted, A stays at 3-7, C moves to 8-10 and D takes 11-14. That leaves block 15: 12 used
    // and 1 free.
    const RunResult joined = pack(scratch, {"--remove", "B", "--compact", "V.LIF", "D.ROM"});
    EXPECT_EQ(joined.exitStatus, 0) << joined.error;
    EXPECT_TRUE(
        joined.output.ends_with("B          (E21C) removed\r\n"
                                "D          (E21C) added\r\n"
                                "Volume compacted\r\n\r\n"
                                "3 files, 12 blocks used, 1 block free\r\n"))
        << joined.output;
    const Files after = unpacked(scratch, "V.LIF");
    EXPECT_EQ(after.at("A.ROM"), before.at("A.ROM"));
    EXPECT_EQ(after.at("C.ROM"), before.at("C.ROM"));
    // D's body is four whole blocks of 0x04 bytes.
    EXPECT_EQ(after.at("D.ROM"), std::string(blockBytes * 4, '\x04'));
}

TEST(DiskpackRun, WritesIntoAnotherToolsDirectory) {
    // Another tool's conventions: a purged slot of type 0 between files, the end marker after
    // the last entry, and zeros (type 0) in every slot after it.
    VolumeAssembler assembler;
    // A directory of 2 blocks, 16 slots, from block 2. The image is at least 64 blocks, so there
    // is room for new bodies behind the existing ones.
    assembler.directory(2, 2).minimumSize(64 * blockBytes);
    assembler.addFile("FIRST", 0xE214, ByteBuffer(256, 1));
    lif::DirectoryEntry purged = makeEntry("GONE", 0x0000);
    // Block 5 is taken as the start of the purged file's old body. That purged slot 1 sits between
    // FIRST (slot 0) and LAST (slot 2).
    purged.startRecord = 5;
    purged.fileLength = 1;
    assembler.addSlot(purged);
    assembler.addFile("LAST", 0xE214, ByteBuffer(256, 3));
    // The end marker in slot 3. The slots after it are left as the assembler fills them.
    assembler.addSlot(makeEntry("", 0xFFFF));
    ScratchDirectory scratch;
    scratch.write("OLD.LIF", assembler.build());
    scratch.write("NEW.ROM", ByteBuffer(256, 0x89));
    scratch.write("MORE.ROM", ByteBuffer(256, 8));
    const RunResult run = pack(scratch, {"OLD.LIF", "NEW.ROM", "MORE.ROM"});
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    const ByteBuffer image = *scratch.read("OLD.LIF");
    const auto typeAt = [&](std::size_t slot) {
        // The type of a slot, its bytes 10 and 11 read big-endian.
        return image[2 * blockBytes + slot * 32 + 10] * 256 +
               image[2 * blockBytes + slot * 32 + 11];
    };
    // NEW and MORE go after LAST's body, so their entries come after LAST's: into the end
    // marker's slot and the next, the marker moving on after them. The purged slot between
    // FIRST and LAST stays purged, and the zeros behind the marker become unused slots.
    EXPECT_EQ(typeAt(1), 0x0000);
    EXPECT_EQ(typeAt(3), 0xE21C);
    EXPECT_EQ(typeAt(4), 0xE21C);
    EXPECT_EQ(typeAt(5), 0xFFFF);
    EXPECT_EQ(typeAt(6), 0xFFFF);
    const Files files = unpacked(scratch, "OLD.LIF");
    EXPECT_EQ(files.at("NEW.ROM"), std::string(256, '\x89'));
    EXPECT_EQ(files.at("MORE.ROM"), std::string(256, '\x08'));
    // The first 32 bytes of each unpacked LIF file are its entry, so substr(32) compares only the
    // body.
    EXPECT_EQ(files.at("FIRST.BAS").substr(32), std::string(256, '\x01'));
    EXPECT_EQ(files.at("LAST.BAS").substr(32), std::string(256, '\x03'));
}

// What an HP-71 leaves after packing: GAME, then deleted files behind the end marker, one of
// them with a body over GAME's and one with a negative size.
VolumeAssembler packedByHp71() {
    // One directory block of 8 slots. GAME takes block 3, and the medium stays at 2464 blocks in
    // the header, though the image is cut at 8 blocks.
    VolumeAssembler volume;
    volume.directory(2, 1).minimumSize(8 * blockBytes);
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    volume.addSlot(makeEntry("", 0xFFFF));
    lif::DirectoryEntry& old = volume.addSlot(makeEntry("OLD", 0xE21C));
    // Blocks 3-4: a body over GAME's at block 3.
    old.startRecord = 3;
    old.fileLength = 2;
    lif::DirectoryEntry& junk = volume.addSlot(makeEntry("JUNK", 0xE214));
    // Read as signed 32-bit values, both fields are negative. Such a slot lies behind the marker,
    // and only an edit that clears it should touch it.
    junk.startRecord = 0xFFFFFF00;
    junk.fileLength = 0xFFFFFFFF;
    return volume;
}

TEST(DiskpackRun, KeepsTheLifRulesOnEveryVolumeItEdits) {
    VolumeAssembler twice;
    twice.directory(2, 1);
    twice.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    // Two files both named GAME, in slots 0 and 1, so a bare name is ambiguous.
    twice.addFile("GAME", 0xE214, ByteBuffer(256, 2));
    twice.addSlot(makeEntry("", 0xFFFF));
    // Two files whose names differ in case alone: a name is taken as typed first.
    VolumeAssembler cased;
    cased.directory(2, 1);
    cased.addFile("hello", 0xE21C, ByteBuffer(256, 3));
    cased.addFile("HELLO", 0xE214, ByteBuffer(256, 4));
    cased.addSlot(makeEntry("", 0xFFFF));
    // "A@1" as a file's own name, and A in slot 1: the file's own name wins.
    VolumeAssembler pickOrName;
    pickOrName.directory(2, 1);
    // A file whose own name is literally A@1, alongside a file A in slot 1.
    pickOrName.addFile("A@1", 0xE21C, ByteBuffer(256, 5));
    pickOrName.addFile("A", 0xE214, ByteBuffer(256, 6));
    pickOrName.addSlot(makeEntry("", 0xFFFF));
    // An image that ends with its one body, as some tools cut a disk after its last file.
    VolumeAssembler shortImage;
    shortImage.directory(2, 1);
    shortImage.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    shortImage.addSlot(makeEntry("", 0xFFFF));
    // A directory of 504 slots, as a 9114 disk's: GAME in slots 0 and 150.
    VolumeAssembler wide;
    // 63 directory blocks hold 504 slots. The second GAME lands in slot 150, after GAME and 149
    // slots of type 0, so a three-digit @SLOT is needed.
    wide.directory(2, 63);
    wide.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    for (int slot = 1; slot < 150; ++slot) {
        wide.addSlot(makeEntry("", 0x0000));
    }
    wide.addFile("GAME", 0xE21C, ByteBuffer(256, 2));
    wide.addSlot(makeEntry("", 0xFFFF));
    // Written by an earlier diskpack: B's body before A's.
    VolumeAssembler unordered;
    unordered.directory(2, 1).minimumSize(16 * blockBytes);
    // A has its body at block 5 and B at block 3, so directory order is not block order.
    for (const auto& [name, start] : {std::pair{"A", 5U}, std::pair{"B", 3U}}) {
        lif::DirectoryEntry& entry = unordered.addSlot(makeEntry(name, 0xE21C, {0, 2, 0, 0}));
        entry.startRecord = start;
        entry.fileLength = 1;
    }
    unordered.addSlot(makeEntry("", 0xFFFF));
    const ByteBuffer unorderedImage = unordered.build();
    const ByteBuffer twiceImage = twice.build();
    ByteBuffer overHeader = twiceImage;
    // Byte 11 is the low byte of the big-endian DirectoryStart in bytes 8 to 11. With the upper
    // bytes zero, it now reads 0, the block of the header itself.
    overHeader[11] = 0;  // DirectoryStart 0
    // A body past the medium's end: the files cannot be compacted.
    VolumeAssembler tooLong;
    tooLong.directory(2, 1).minimumSize(8 * blockBytes);
    lif::DirectoryEntry& past = tooLong.addSlot(makeEntry("PAST", 0xE214));
    past.startRecord = 3;
    // 3000 blocks from block 3 end at block 3003, past the 2464 that the header's geometry gives.
    past.fileLength = 3000;
    // A header whose geometry claims 16,777,216 blocks, and a body past the largest volume
    // (1,048,576 blocks), inside that geometry: the image holds none of its bytes.
    VolumeAssembler farAway;
    farAway.directory(2, 1).minimumSize(8 * blockBytes);
    // 2^24 tracks * 1 surface * 1 block = 16,777,216 blocks claimed.
    farAway.header().tracksPerSurface = 1U << 24U;
    farAway.header().numberOfSurfaces = 1;
    farAway.header().blocksPerTrack = 1;
    lif::DirectoryEntry& far = farAway.addSlot(makeEntry("FAR", 0xE214));
    // Block 2^21 = 2097152 plus 4 ends at 2097156: inside the geometry, but the image is only 8
    // blocks, 2048 bytes.
    far.startRecord = 1U << 21U;
    far.fileLength = 4;
    farAway.addSlot(makeEntry("", 0xFFFF));
    // The sample with DirectoryBlocks 7 for its 4: the directory reaches over the first bodies,
    // which diskpeel still reads whole from their entries.
    ByteBuffer sampleOverBodies = sampleVolume();
    // Byte 19 is the low byte of DirectoryBlocks (bytes 16 to 19). 7 blocks from block 2 end at
    // block 9, past NOTES at block 6.
    sampleOverBodies[19] = 7;
    constexpr std::string_view refusedFix =
        "; diskpeel --check lists every error; no edit is made on such a volume: unpack its files "
        "with diskpeel and pack them onto a new volume\r\n";
    const std::string unorderedError =
        "diskpack: the volume: breaks the LIF rule order: slot 1 (B): its body starts at block 3, "
        "before the body of slot 0 (block 5)" +
        std::string(refusedFix);
    const std::string overBodiesError =
        "diskpack: the volume: breaks the LIF rule overlap: slot 0 (NOTES): its body starts at "
        "block 6, before the end of the directory (block 9) (and 2 more errors)" +
        std::string(refusedFix);
    // An HP-85 image: the directory at block 1.
    VolumeAssembler hp85;
    // The directory starts at block 1 and not 2. The test expects byte 11 to read 1 after the edit
    // too.
    hp85.directory(1, 1);
    hp85.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    hp85.addSlot(makeEntry("", 0xFFFF));

    struct Case {
        std::string_view name;
        ByteBuffer volume;
        std::vector<std::string> arguments;  // VOLUME is V.LIF, OLD.ROM and GAME.ROM exist
        std::string wantTail;                // the end of standard output
        std::string wantError;
        std::vector<std::string> wantEntries;  // diskpeel's entry lines afterwards
    };
    // Summaries follow from the 2464-block header. For example, the first case gives 2464 - 3 - 2
    // = 2459 free, and the wide directory gives 2464 - 65 - 1 = 2398.
    const Case cases[] = {
        {"deleted files are cleared and counted; --replace of one of them adds it",
         packedByHp71().build(),
         {"--replace", "V.LIF", "OLD.ROM"},
         "OLD        (E21C) added\r\n"
         "2 slots behind the end marker cleared (deleted files)\r\n\r\n"
         "2 files, 2 blocks used, 2459 blocks free\r\n",
         "",
         {"GAME       (E214)", "OLD        (E21C)"}},
        {"--compact takes a volume with deleted files behind the marker; its one file, at the "
         "first block, does not move",
         packedByHp71().build(),
         {"--compact", "V.LIF"},
         "Packing files ...\r\n\r\n"
         "2 slots behind the end marker cleared (deleted files)\r\n\r\n"
         "1 file, 1 block used, 2460 blocks free\r\n",
         "",
         {"GAME       (E214)"}},
        {"a name held twice is refused for --remove",
         twice.build(),
         {"--remove", "game", "V.LIF"},
         "",
         "diskpack: game: game is held by more than one file (slots 0 and 1); NAME@SLOT picks "
         "one (game@0)\r\n",
         {"GAME       (E214)", "GAME       (E214)"}},
        {"NAME@SLOT picks one",
         twice.build(),
         {"--remove", "game@1", "--rename", "GAME@0=FIRST", "V.LIF"},
         "GAME       (E214) removed\r\nFIRST      (E214) renamed from GAME\r\n\r\n"
         "1 file, 1 block used, 2460 blocks free\r\n",
         "",
         {"FIRST      (E214)"}},
        {"a label and a file on an image that ends with its last body: replaced whole",
         shortImage.build(),
         {"--label", "NEWLBL", "V.LIF", "OLD.ROM"},
         "OLD        (E21C) added\r\n\r\n2 files, 2 blocks used, 2459 blocks free\r\n",
         "",
         {"GAME       (E214)", "OLD        (E21C)"}},
        {"a slot of three digits",
         wide.build(),
         {"--remove", "GAME@150", "V.LIF"},
         "GAME       (E21C) removed\r\n\r\n1 file, 1 block used, 2398 blocks free\r\n",
         "",
         {"GAME       (E214)"}},
        {"a name twice to --remove is told as given twice",
         twice.build(),
         {"--remove", "GAME@1", "--remove", "game@1", "V.LIF"},
         "",
         "diskpack: game@1: given twice in this run\r\n",
         {"GAME       (E214)", "GAME       (E214)"}},
        {"a name as typed first: hello, not HELLO",
         cased.build(),
         {"--remove", "hello", "V.LIF"},
         "hello      (E21C) removed\r\n\r\n1 file, 1 block used, 2460 blocks free\r\n",
         "",
         {"HELLO      (E214)"}},
        {"a file's own name wins over NAME@SLOT",
         pickOrName.build(),
         {"--remove", "A@1", "V.LIF"},
         "A@1        (E21C) removed\r\n\r\n1 file, 1 block used, 2460 blocks free\r\n",
         "",
         {"A          (E214)"}},
        {"a slot that does not hold the name picks nothing",
         twice.build(),
         {"--remove", "GAME@2", "V.LIF"},
         "",
         "diskpack: GAME@2: no such file on the volume\r\n",
         {"GAME       (E214)", "GAME       (E214)"}},
        {"and for --replace",
         twice.build(),
         {"--replace", "V.LIF", "GAME.ROM"},
         "",
         "diskpack: GAME.ROM: GAME is held by more than one file (slots 0 and 1); --remove "
         "NAME@SLOT takes one off first\r\n",
         {"GAME       (E214)", "GAME       (E214)"}},
        {"DirectoryStart 0 is refused before anything is planned",
         overHeader,
         {"V.LIF", "OLD.ROM"},
         "",
         "diskpack: V.LIF: its directory starts at block 0, over the volume header\r\n",
         {}},
        {"a body past the medium's end: no edit, --compact included",
         tooLong.build(),
         {"--compact", "V.LIF"},
         "",
         "diskpack: the volume: breaks the LIF rule medium: slot 0 (PAST): its body ends at "
         "block 3003, past the end of the medium (block 2464)" +
             std::string(refusedFix),
         {}},
        // Moved, the body would come back as zeros in place of its bytes.
        {"a body past the end of the image: --compact is refused",
         farAway.build(),
         {"--compact", "V.LIF"},
         "",
         "diskpack: the volume: breaks the LIF rule short-body: slot 0 (FAR): the image ends at "
         "byte 2048, before the end of its body (block 2097156)" +
             std::string(refusedFix),
         {}},
        {"32 bytes that begin 80 00 are a volume too short",
         ByteBuffer(twiceImage.begin(), twiceImage.begin() + 32),
         {"V.LIF", "OLD.ROM"},
         "",
         "diskpack: V.LIF: shorter than a volume header (32 bytes)\r\n",
         {}},
        {"bodies out of order: an addition is refused",
         unorderedImage,
         {"V.LIF", "OLD.ROM"},
         "",
         std::string(unorderedError),
         {}},
        {"and so is --compact",
         unorderedImage,
         {"--compact", "V.LIF"},
         "",
         std::string(unorderedError),
         {}},
        {"a directory over the bodies: --compact is refused, naming every error",
         sampleOverBodies,
         {"--compact", "V.LIF"},
         "",
         std::string(overBodiesError),
         {}},
        {"and so are an addition and a removal",
         sampleOverBodies,
         {"--remove", "GAME", "V.LIF", "OLD.ROM"},
         "",
         std::string(overBodiesError),
         {}},
        {"a directory at block 1 stays there",
         hp85.build(),
         {"V.LIF", "OLD.ROM"},
         "OLD        (E21C) added\r\n\r\n2 files, 2 blocks used, 2460 blocks free\r\n",
         "",
         {"GAME       (E214)", "OLD        (E21C)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // The two inputs below are written in every case, whether or not the case names them.
        scratch.write("V.LIF", c.volume);
        scratch.write("OLD.ROM", ByteBuffer(256, 0x89));
        scratch.write("GAME.ROM", ByteBuffer(256, 8));
        const RunResult run = pack(scratch, c.arguments);
        // Only the end of standard output is compared, since the header report before it differs
        // from volume to volume.
        EXPECT_TRUE(run.output.ends_with(c.wantTail)) << run.output;
        EXPECT_EQ(run.error, c.wantError);
        EXPECT_EQ(run.exitStatus, c.wantError.empty() ? 0 : 1);
        const ByteBuffer image = *scratch.read("V.LIF");
        // On any refusal the image must equal what was written, byte for byte, and nothing else is
        // checked.
        if (!c.wantError.empty()) {
            EXPECT_EQ(image, c.volume);
            continue;
        }
        const RunResult checked = runProgram(diskpeel(), {"--check", "V.LIF"}, scratch.path());
        // Whatever each edit did, the volume it leaves breaks no rule diskpeel --check knows.
        EXPECT_TRUE(checked.output.ends_with("0 errors, 0 notes\r\n")) << checked.output;
        EXPECT_EQ(image[11], c.volume[11]);  // DirectoryStart
        std::vector<std::string> entries;
        // Each slot becomes its 10-byte name and a type. Only E21C and E214 occur on these
        // volumes, so any other type is shown as E214.
        for (const ByteBuffer& slot : slotsOf(image)) {
            entries.push_back(std::string(slot.begin(), slot.begin() + 10) + " (" +
                              (slot[10] == 0xE2 && slot[11] == 0x1C ? "E21C" : "E214") + ")");
        }
        EXPECT_EQ(entries, c.wantEntries);
    }
}

TEST(DiskpackRun, ARunThatAsksNothingWritesNothing) {
    // A volume as an HP-71 leaves it: deleted files behind the end marker, which diskpeel
    // still lists. A run with no FILE and no edit reports the volume and leaves it byte for
    // byte; edits on a volume that does not exist make none.
    const ByteBuffer volume = packedByHp71().build();
    const std::string missing =
        ": no such file (--remove and --rename edit an existing volume)\r\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string wantTail;  // the end of standard output
        std::string wantError;
        int wantStatus;
    };
    // V.LIF alone just reports: 1 file in 1 block, 2464 - 3 - 1 = 2460 free.
    const Case cases[] = {
        {{"V.LIF"}, "Packing files ...\r\n\r\n1 file, 1 block used, 2460 blocks free\r\n", "", 0},
        // --replace without a FILE would replace nothing: refused as asking for nothing.
        {{"--replace", "V.LIF"},
         "",
         "diskpack: --replace puts FILEs in place of the files of their names, and no FILE is "
         "given (try --help)\r\n",
         2},
        {{"--remove", "GAME", "typo.lif"},
         "Reading volume typo.lif ... \r\n",
         "diskpack: typo.lif" + missing,
         1},
        {{"--rename", "GAME=PLAY", "typo.lif"},
         "Reading volume typo.lif ... \r\n",
         "diskpack: typo.lif" + missing,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        ScratchDirectory scratch;
        scratch.write("V.LIF", volume);
        const RunResult run = pack(scratch, c.arguments);
        EXPECT_TRUE(run.output.ends_with(c.wantTail)) << run.output;
        // None of these runs may take a missing volume as one to create.
        EXPECT_EQ(run.output.find("Creating"), std::string::npos);
        EXPECT_EQ(run.error, c.wantError);
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        // V.LIF is unchanged in all four cases, whether the run read it or named another file.
        EXPECT_EQ(scratch.read("V.LIF"), volume);
        // The mistyped volume name must not come into being.
        EXPECT_FALSE(scratch.read("typo.lif").has_value());
    }
}

TEST(DiskpackRun, RebuildsTheSampleFromItsLifFiles) {
    // diskpeel --lif-files of the sample, packed in directory order onto a new volume of the
    // same medium and directory size: the same directory entries, and the same files from
    // diskpeel, LIF files included (their StartRecord too).
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // --lif-files writes every file of the sample as a LIF file, its entry included, under the
    // names packed next.
    const RunResult peeled =
        runProgram(diskpeel(), {"-q", "--lif-files", "SAMPLE.LIF"}, scratch.path());
    ASSERT_EQ(peeled.exitStatus, 0) << peeled.error;
    // 32 entries are 4 directory blocks, as in the sample, so each body can go back to the same
    // StartRecord.
    const RunResult packedRun =
        pack(scratch, {"-q", "--entries", "32", "NEW.LIF", "NOTES.DAT", "HELLO.BAS", "MY FILE.BAS",
                       "KEYWORDS.LEX", "SYSROM.ROM", "SCORES.DAT"});
    ASSERT_EQ(packedRun.exitStatus, 0) << packedRun.error;
    // The slots match in full, StartRecord and dates included: the dates come from the LIF files
    // and not from the run.
    EXPECT_EQ(slotsOf(*scratch.read("NEW.LIF")), slotsOf(sampleVolume()));
    Files original = unpacked(scratch, "SAMPLE.LIF");
    Files rebuilt = unpacked(scratch, "NEW.LIF");
    EXPECT_EQ(rebuilt, original);
    EXPECT_EQ(rebuilt.size(), 6U);
}

TEST(DiskpackRun, NeverReplacesWhatItMustNot) {
    // The launcher's platform has no permission bits of this kind, so the test cannot run there.
    if (underLauncher()) {
        GTEST_SKIP() << "permission bits are a POSIX facility";
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    scratch.write("A.ROM", ByteBuffer(256, 1));
    // The volume given as a FILE too.
    const RunResult itself = pack(scratch, {"V.LIF", "V.LIF"});
    EXPECT_EQ(itself.error, "diskpack: V.LIF: it is the volume being written\r\n");
    EXPECT_EQ(itself.exitStatus, 1);
    // A read-only volume stays; a writable one keeps its mode.
    std::filesystem::permissions(scratch / "V.LIF", std::filesystem::perms::owner_read);
    const RunResult readOnly = pack(scratch, {"V.LIF", "A.ROM"});
    EXPECT_EQ(readOnly.exitStatus, 1);
    // Only the start is fixed; the rest is the system's own error text.
    EXPECT_TRUE(readOnly.error.starts_with("diskpack: cannot write V.LIF: ")) << readOnly.error;
    EXPECT_EQ(*scratch.read("V.LIF"), sampleVolume());
    std::filesystem::permissions(scratch / "V.LIF", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_read);
    EXPECT_EQ(pack(scratch, {"V.LIF", "A.ROM"}).exitStatus, 0);
    // After a successful rewrite the volume still has the mode it had before.
    EXPECT_EQ(std::filesystem::status(scratch / "V.LIF").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // A directory is no volume, and a non-LIF file is not replaced.
    std::filesystem::create_directory(scratch / "DIR.LIF");
    const RunResult directory = pack(scratch, {"DIR.LIF", "A.ROM"});
    EXPECT_EQ(directory.error, "diskpack: DIR.LIF: a directory, not a volume\r\n");
    // Three hundred 'x' bytes: its first two read as VolumeID 7878 in the error.
    scratch.write("TEXT.LIF", std::string(300, 'x'));
    const RunResult notLif = pack(scratch, {"TEXT.LIF", "A.ROM"});
    EXPECT_EQ(notLif.error,
              "diskpack: TEXT.LIF: not a LIF volume (VolumeID 7878, expected 8000): a text file, "
              "which magstrip and diskpack take as text\r\n");
    EXPECT_EQ(notLif.exitStatus, 1);
    EXPECT_EQ(*scratch.read("TEXT.LIF"), ByteBuffer(300, 'x'));
    // The shape of a new volume asked for an existing one is refused, not ignored.
    const ByteBuffer volume = *scratch.read("V.LIF");
    // Shaping options on an existing volume are refused even though there is no FILE.
    const RunResult reshaped = pack(scratch, {"--entries", "8", "V.LIF"});
    EXPECT_EQ(reshaped.error,
              "diskpack: V.LIF: exists; --medium, --blocks and --entries make a new volume\r\n");
    EXPECT_EQ(reshaped.exitStatus, 1);
    EXPECT_EQ(*scratch.read("V.LIF"), volume);
}

TEST(DiskpackRun, TwoRunsEditingOneVolumeAtOnceLoseNoFile) {
    // Both read the volume before either wrote it, and the second write dropped the first
    // run's file while both said "added". Now a run either waits for the other and adds its
    // file to what the other left, or is refused and leaves the volume as the other left it.
    ScratchDirectory scratch;
    // A large volume, so no round of the test can run out of room.
    ASSERT_EQ(pack(scratch, {"-q", "--blocks", "65536", "V.LIF"}).exitStatus, 0);
    std::set<std::string> expected;
    // Each round races two runs on the same volume. The set of names that should be on the volume
    // grows with every run that succeeds.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::array<std::string, 2> names{"A" + std::to_string(round),
                                               "B" + std::to_string(round)};
        std::array<RunResult, 2> runs;
        std::array<std::thread, 2> threads;
        for (std::size_t i = 0; i < 2; ++i) {
            scratch.write(names[i] + ".TXT", std::string_view("10 REM\n"));
            // Each thread writes only its own runs element, so the two runs need no lock between
            // them.
            threads[i] = std::thread([&, i] {
                runs[i] = pack(scratch, {"-q", "V.LIF", names[i] + ".TXT"});
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (runs[i].exitStatus == 0) {
                expected.insert(names[i]);
            } else {
                // A run that fails may only fail this way, with status 1.
                EXPECT_EQ(runs[i].error,
                          "diskpack: cannot open V.LIF: in use by another program\r\n");
                EXPECT_EQ(runs[i].exitStatus, 1);
            }
        }
        std::set<std::string> onVolume;
        for (const ByteBuffer& slot : slotsOf(*scratch.read("V.LIF"))) {
            // The name is the slot's first 10 bytes, cut at the first space of its padding.
            std::string name = asText(ByteBuffer(slot.begin(), slot.begin() + 10));
            onVolume.insert(name.substr(0, name.find(' ')));
        }
        // Equal sets: every file reported added is there, across all rounds, and no other.
        ASSERT_EQ(onVolume, expected);
    }
}

TEST(DiskpackRun, EditsTheFileALinkLeadsToKeepingItsOwnerAndModeAndWritesNothingIdle) {
    // The launcher's platform lacks the links, owners and modes used here.
    if (underLauncher()) {
        GTEST_SKIP() << "links, owners and modes are POSIX facilities here";
    }
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch / "DISKS");
    scratch.write("DISKS/REAL.LIF", sampleVolume());
    // V.LIF is a link, and the run must edit the file it leads to.
    std::filesystem::create_symlink("DISKS/REAL.LIF", scratch / "V.LIF");
    ::chmod((scratch / "DISKS/REAL.LIF").c_str(), 0640);
    // With no user to hand the file to, ownership is not checked.
    const std::optional<unsigned> user = unprivilegedUser();  // root hands the volume over
    if (user) {
        ASSERT_EQ(::chown((scratch / "DISKS/REAL.LIF").c_str(), *user, *user), 0);
    }
    scratch.write("A.ROM", ByteBuffer(256, 1));
    const RunResult added = pack(scratch, {"-q", "V.LIF", "A.ROM"});
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.exitStatus, 0);
    // The link still leads where it did, so the run did not replace the link with a plain file.
    EXPECT_EQ(std::filesystem::read_symlink(scratch / "V.LIF"), "DISKS/REAL.LIF");
    const ByteBuffer image = *scratch.read("DISKS/REAL.LIF");
    // The sample's files unpacked on their own, plus A.ROM, are what the edited volume must yield.
    Files wanted = [] {
        ScratchDirectory sample;
        sample.write("V.LIF", sampleVolume());
        return unpacked(sample, "V.LIF");
    }();
    wanted["A.ROM"] = std::string(256, '\x01');
    EXPECT_EQ(unpacked(scratch, "V.LIF"), wanted);
    struct stat edited {};
    ASSERT_EQ(::stat((scratch / "DISKS/REAL.LIF").c_str(), &edited), 0);
    // Only the permission bits are compared, 0640 as set before the edit.
    EXPECT_EQ(edited.st_mode & 07777U, 0640U);
    if (user) {
        EXPECT_EQ(edited.st_uid, *user);
        EXPECT_EQ(edited.st_gid, *user);
    }
    // A run with nothing to change leaves the very file, its time included.
    const RunResult idle = pack(scratch, {"-q", "V.LIF"});
    EXPECT_EQ(idle.exitStatus, 0) << idle.error;
    struct stat after {};
    ASSERT_EQ(::stat((scratch / "DISKS/REAL.LIF").c_str(), &after), 0);
    // Same inode and same nanoseconds: the idle run neither replaced nor rewrote the file.
    EXPECT_EQ(after.st_ino, edited.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, edited.st_mtim.tv_nsec);
    EXPECT_EQ(*scratch.read("DISKS/REAL.LIF"), image);
    // The walk lists everything left in scratch. The set shows no temporary or lock file stays
    // after the two runs.
    std::set<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(scratch.path())) {
        names.insert(item.path().lexically_relative(scratch.path()).string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"A.ROM", "DISKS", "DISKS/REAL.LIF", "V.LIF"}))
        << "no file beside them";
}

TEST(DiskpackRun, SameCommandSameImage) {
    ScratchDirectory first;
    ScratchDirectory second;
    // Two separate directories and runs. The fixed date makes the second image match the first
    // byte for byte.
    for (const ScratchDirectory* scratch : {&first, &second}) {
        scratch->write("A.TXT", std::string_view("LINE\n"));
        ASSERT_EQ(pack(*scratch, {"--label", "REPRO", "V.LIF", "A.TXT"}).exitStatus, 0);
    }
    EXPECT_EQ(*first.read("V.LIF"), *second.read("V.LIF"));
}

TEST(DiskpackRun, AFailedWriteLeavesTheVolumeAsItWas) {
    if (underLauncher()) {
        GTEST_SKIP() << "file-size limits are a POSIX facility";
    }
    // Replaced whole, the new image stops at the limit and the volume stays byte for byte; in
    // place, the body stops at the limit in free blocks and the volume holds what it held.
    struct Case {
        // The error text names "File too large", what the system reports once a write passes the
        // file-size limit.
        const char* what;
        std::vector<std::string> arguments;
        std::uint64_t limit;
        bool sameBytes;  // the image itself untouched, not only its files
    };
    const std::vector<Case> cases{
        {"replaced whole", {"--label", "NEW", "V.LIF", "A.ROM"}, 100000, true},
        {"in place", {"V.LIF", "A.ROM"}, 3000, false},  // the body goes to block 14, at 3584
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ScratchDirectory scratch;
        scratch.write("V.LIF", sampleVolume());
        scratch.write("A.ROM", ByteBuffer(256, 1));
        // A run is launched under a file-size limit: 100000 bytes is far below a whole 630784-byte
        // image, and 3000 is below block 14.
        RunOptions options{.fileSizeLimit = row.limit, .environment = fixedDate};
        const RunResult run = runProgram(diskpack(), row.arguments, scratch.path(), options);
        EXPECT_EQ(run.output, banner + "Reading volume V.LIF ... \r\n");
        // A failed write says what the volume holds: what it held.
        EXPECT_EQ(run.error,
                  "diskpack: cannot write V.LIF: File too large; the volume is as it was\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        // Only V.LIF and A.ROM remain: a failed run leaves no partial image beside them.
        EXPECT_EQ(scratch.contents().size(), 2U) << "no file beside them";
        // Whether replaced whole or written in place, the volume still yields the sample's files.
        EXPECT_EQ(unpacked(scratch, "V.LIF"), [] {
            ScratchDirectory sample;
            sample.write("V.LIF", sampleVolume());
            return unpacked(sample, "V.LIF");
        }());
        // The in-place case is not compared byte for byte, only file for file, as its case says.
        if (row.sameBytes) {
            EXPECT_EQ(*scratch.read("V.LIF"), sampleVolume());
        }
    }
}

TEST(DiskpackRun, TakesAFileThroughAPipe) {
    if (underLauncher()) {
        GTEST_SKIP() << "/dev/stdin is a POSIX facility";
    }
    ScratchDirectory scratch;
    // The body reaches the run through its standard input, 20 bytes of 0x10.
    RunOptions options{.input = std::string(20, '\x10'), .environment = fixedDate};
    const RunResult run =
        runProgram(diskpack(), {"--type", "E214", "--name", "piped", "V.LIF", "/dev/stdin"},
                   scratch.path(), options);
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    // The size field 40, low byte first, is twice the 20 bytes. The body takes block 65, the first
    // after a new volume's directory.
    EXPECT_EQ(slotsOf(*scratch.read("V.LIF")),
              (std::vector<ByteBuffer>{entryBytes(
                  placed(makeEntry("PIPED", 0xE214, {40, 0, 0, 0}), 65, 1, fixedDateBytes))}));
}

// --from edits the volume it copies, and never opens a VOLUME that stands: a FIFO there would
// hold the run waiting for a writer.
TEST(DiskpackRun, FromRemovesOnTheCopyAndNeverOpensAVolumeThatStands) {
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // Removing from the copy leaves SAMPLE.LIF as it was, which is why the line after can still
    // unpack it whole.
    const RunResult removed =
        pack(scratch, {"-q", "--from", "SAMPLE.LIF", "--remove", "HELLO", "NEW.LIF"});
    EXPECT_EQ(removed.error, "");
    EXPECT_EQ(removed.exitStatus, 0);
    Files files = unpacked(scratch, "SAMPLE.LIF");
    files.erase("HELLO.BAS");
    EXPECT_EQ(unpacked(scratch, "NEW.LIF"), files);
    if (underLauncher()) {
        return;  // FIFOs are a POSIX facility here
    }
    // A FIFO stands where the new volume would go; opening it for reading would block until a
    // writer comes.
    ASSERT_EQ(::mkfifo((scratch / "FIFO.LIF").c_str(), 0600), 0);
    std::atomic<bool> done = false;
    RunResult run;
    // The run goes on a thread so the test can notice if it hangs instead of hanging with it.
    std::thread packing([&] {
        run = pack(scratch, {"--from", "SAMPLE.LIF", "FIFO.LIF"});
        done = true;
    });
    // The test polls every 10 ms for up to 5 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool waited = !done;
    if (waited) {  // let it go
        ::close(::open((scratch / "FIFO.LIF").c_str(), O_WRONLY | O_CLOEXEC));
    }
    packing.join();
    EXPECT_FALSE(waited) << "the run waited for a writer";
    // The run must refuse the standing name without opening it.
    EXPECT_EQ(run.error, "diskpack: FIFO.LIF: exists; --from makes a new volume\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(DiskpackRun, NeedsLittleMoreMemoryThanTheVolumeAndItsFiles) {
    if (addressSanitized) {
        GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
    }
    if (underLauncher()) {
        GTEST_SKIP() << "address-space limits are a POSIX facility";
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    scratch.write("A.ROM", ByteBuffer(256, 1));
    // A volume larger than the largest one taken, almost all of it a hole: told without being
    // read.
    scratch.write("HUGE.LIF", sampleVolume());
    // 2^28 + 1 = 268435457 bytes, one more than 1048576 blocks * 256 = 2^28, the largest volume
    // taken.
    std::filesystem::resize_file(scratch / "HUGE.LIF", (std::uintmax_t{1} << 28U) + 1);
    // 48 MiB of address space: enough for the sample and A.ROM, far too little to hold the 256 MiB
    // file.
    RunOptions options{.addressSpaceLimit = std::uint64_t{48} << 20U, .environment = fixedDate};
    const RunResult added = runProgram(diskpack(), {"V.LIF", "A.ROM"}, scratch.path(), options);
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.exitStatus, 0);
    const RunResult huge = runProgram(diskpack(), {"HUGE.LIF", "A.ROM"}, scratch.path(), options);
    EXPECT_EQ(huge.error,
              "diskpack: HUGE.LIF: larger than the largest volume taken (1048576 blocks)\r\n");
    EXPECT_EQ(huge.exitStatus, 1);
}

TEST(DiskpackRun, DatesABodyByItsFileInLocalTimeOrBySourceDateEpochInUtc) {
    if (underLauncher()) {
        GTEST_SKIP() << "setting a file's time is done here the POSIX way";
    }
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> environment;
        std::array<std::uint8_t, 6> date;  // the body's CreationDate
        std::string error;                 // empty: the run adds the body
    };
    // Five hours west of UTC, no summer time; the file is dated 22:13:20 UTC, 17:13:20 there.
    const Case cases[] = {
        {"the file's time, local", {{"TZ", "XST5"}}, {0x23, 0x11, 0x14, 0x17, 0x13, 0x20}, ""},
        {"SOURCE_DATE_EPOCH, in UTC whatever the zone",
         {{"TZ", "XST5"}, {"SOURCE_DATE_EPOCH", "1600000000"}},
         {0x20, 0x09, 0x13, 0x12, 0x26, 0x40},
         ""},
        {"an invalid SOURCE_DATE_EPOCH",
         {{"TZ", "XST5"}, {"SOURCE_DATE_EPOCH", "16e8"}},
         {},
         "diskpack: SOURCE_DATE_EPOCH: not a count of seconds since 1970 (16e8)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("A.ROM", ByteBuffer(256, 1));
        // The file's own time is set to the same second count fixedDate gives.
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "A.ROM").c_str(), times, 0), 0);
        // runProgram is called directly, so SOURCE_DATE_EPOCH is set only where the case sets it.
        const RunResult run = runProgram(diskpack(), {"-q", "V.LIF", "A.ROM"}, scratch.path(),
                                         {.environment = c.environment});
        EXPECT_EQ(run.error, c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(run.exitStatus, 1);
            // An invalid SOURCE_DATE_EPOCH stops the run before any volume is created.
            EXPECT_FALSE(scratch.read("V.LIF")) << "nothing written";
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0);
        // A new volume's first body goes to block 65. Only the date differs between cases.
        EXPECT_EQ(slotsOf(*scratch.read("V.LIF")),
                  (std::vector<ByteBuffer>{entryBytes(
                      placed(makeEntry("A", 0xE21C, {0x00, 0x02, 0x00, 0x00}), 65, 1, c.date))}));
    }
}

TEST(DiskpackRun, QuietPrintsNoReport) {
    ScratchDirectory scratch;
    scratch.write("A.ROM", ByteBuffer(256, 1));
    const RunResult run = pack(scratch, {"-q", "V.LIF", "A.ROM"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    // The volume is still written; -q silences only the report.
    EXPECT_TRUE(scratch.read("V.LIF"));
}

}  // namespace
}  // namespace lifcard::testing

namespace lifcard::testing {
namespace {

TEST(DiskpackRun, MakesAPlainVolumeFromAnArchivedImageAndNeverRewritesOne) {
    // The sample volume cut into tracks, from which both archive forms below are built.
    const std::vector<ArchivedTrack> tracks = tracksOf(sampleVolume(), 2, 16, 1, 3);
    ScratchDirectory scratch;
    scratch.write("DISK.TD0", teleDiskFile(tracks, {TeleDiskEncoding::runLength, true, "SAMPLE"}));
    scratch.write("DISK.IMD", imageDiskFile(tracks, ""));
    scratch.write("EXTRA.TXT", std::string_view("ONE MORE\r\n"));

    // The archive itself is never edited: the refusal names the form that takes it.
    const std::pair<std::string, std::string> archives[] = {
        {"DISK.TD0",
         "diskpack: DISK.TD0: a TeleDisk image is not rewritten; diskpack --from DISK.TD0 NEW.LIF "
         "[FILE...] makes a LIF volume of it\r\n"},
        {"DISK.IMD",
         "diskpack: DISK.IMD: an ImageDisk image is not rewritten; diskpack --from DISK.IMD "
         "NEW.LIF [FILE...] makes a LIF volume of it\r\n"},
    };
    for (const auto& [name, want] : archives) {
        SCOPED_TRACE(name);
        // Each archive given as VOLUME is refused, and its error names the --from form instead.
        const RunResult refused = pack(scratch, {name, "EXTRA.TXT"});
        EXPECT_EQ(refused.error, want);
        EXPECT_EQ(refused.exitStatus, 1);
    }
    // --from: the sample's volume, plus the FILEs given.
    const RunResult copied = pack(scratch, {"--from", "DISK.TD0", "COPY.LIF"});
    EXPECT_EQ(copied.error, "");
    EXPECT_EQ(copied.exitStatus, 0);
    // The same volume as --from the plain sample gives (whose unused slots become 0xFF).
    scratch.write("SAMPLE.LIF", sampleVolume());
    ASSERT_EQ(pack(scratch, {"--from", "SAMPLE.LIF", "PLAIN.LIF"}).exitStatus, 0);
    EXPECT_EQ(scratch.read("COPY.LIF"), scratch.read("PLAIN.LIF"));
    // The copy is exactly as large as the sample volume.
    EXPECT_EQ(scratch.read("COPY.LIF")->size(), sampleVolume().size());
    // --from with a FILE: the copy gets the archive's files plus the new one.
    const RunResult added = pack(scratch, {"--from", "DISK.IMD", "MORE.LIF", "EXTRA.TXT"});
    EXPECT_EQ(added.exitStatus, 0) << added.error;
    const RunResult listed = runProgram(diskpeel(), {"--list", "MORE.LIF"}, scratch.path());
    // Both the added EXTRA and the sample's SCORES are in the listing.
    EXPECT_NE(listed.output.find("EXTRA "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("SCORES "), std::string::npos) << listed.output;

    // A SOURCE that is not there.
    const RunResult missing = pack(scratch, {"--from", "NONE.IMD", "NEW.LIF"});
    EXPECT_EQ(missing.error, "diskpack: NONE.IMD: no such file\r\n");
    EXPECT_EQ(missing.exitStatus, 1);

    // A VOLUME that exists is not replaced by --from.
    const RunResult exists = pack(scratch, {"--from", "DISK.IMD", "COPY.LIF"});
    EXPECT_EQ(exists.error, "diskpack: COPY.LIF: exists; --from makes a new volume\r\n");
    EXPECT_EQ(exists.exitStatus, 1);

    // A damaged archive is not copied; diskpeel is the way to its files.
    std::vector<ArchivedTrack> damaged = tracks;
    // Sector 8 of the first track is marked missing; the error ties it to block 7 and HELLO.
    for (ArchivedSector& sector : damaged[0].sectors) {
        if (sector.number == 8) {
            sector.state = SectorState::missing;  // block 7: HELLO
        }
    }
    scratch.write("BAD.IMD", imageDiskFile(damaged, ""));
    const RunResult bad = pack(scratch, {"--from", "BAD.IMD", "BAD.LIF"});
    EXPECT_EQ(bad.error,
              "diskpack: BAD.IMD: damaged, so its volume is not copied (diskpeel writes the files "
              "it holds): track 0, head 0, sector 8 (block 7) is missing: it holds HELLO\r\n");
    EXPECT_EQ(bad.exitStatus, 1);
    // A damaged source creates no volume at all.
    EXPECT_FALSE(scratch.read("BAD.LIF").has_value());
}

// The volume of a 64-block disk holding HELLO (block 3) and NOTES (blocks 4 to 20, across
// the first two tracks), archived as it was: tracks numbered 1 to 16, and what else the disk
// held. diskpeel and diskpack --from read each image as the volume, file for file.
TEST(DiskpackRun, AnArchivedDiskIsReadAsItWasByEveryProgram) {
    ScratchDirectory scratch;
    scratch.write("HELLO.TXT", std::string_view("HELLO THERE\r\nSECOND LINE\r\n"));
    std::string notes;
    // 180 lines of notes, long enough to need 17 blocks, from 4 to 20.
    for (int line = 0; line < 180; ++line) {
        notes += "LINE " + std::to_string(line) + " OF THE NOTES\r\n";
    }
    scratch.write("NOTES.TXT", notes);
    // 64 blocks, with 1 directory block at 2. HELLO takes block 3 and NOTES 4-20: 18 used, 64 - 3
    // - 18 = 43 free.
    ASSERT_EQ(pack(scratch, {"--blocks", "64", "--entries", "8", "V.LIF", "HELLO.TXT", "NOTES.TXT"})
                  .exitStatus,
              0);
    const ByteBuffer plain = *scratch.read("V.LIF");
    ASSERT_EQ(plain.size(), 64U * 256);
    // PLAIN.LIF, copied from the plain volume, is what each archive's copy must equal.
    ASSERT_EQ(pack(scratch, {"--from", "V.LIF", "PLAIN.LIF"}).exitStatus, 0);
    std::filesystem::create_directory(scratch / "want");
    // The files diskpeel writes from the plain volume are the reference for each archive's files.
    ASSERT_EQ(runProgram(diskpeel(), {"-d", "want", "V.LIF"}, scratch.path()).exitStatus, 0);
    const std::string listing = runProgram(diskpeel(), {"--list", "V.LIF"}, scratch.path()).output;
    ASSERT_NE(listing.find("2 files, 18 blocks used, 43 blocks free"), std::string::npos)
        << listing;

    struct Case {
        std::string_view name;
        std::string archive;  // its name
        ByteBuffer bytes;
        std::string notes;  // the notes' text after "PROGRAM: note: "
    };
    // One sector numbered 17 on a fifth track, past the disk's four.
    std::vector<ArchivedTrack> stray = tracksOf(plain, 2, 16, 1, 1);
    stray.push_back(trackOf(2, 0, {sectorNumbered(17, ByteBuffer(256, 0xEE))}));
    // A sector of NOTES (block 20: track 1, sector 5) kept without its address mark.
    std::vector<ArchivedTrack> noId = tracksOf(plain, 2, 16, 1, 1);
    // Track index 1 starts at block 16, so sector index 4 is block 20. Its number is changed, and
    // the expected note says it is placed by its position.
    noId[1].sectors[4].noAddressMark = true;
    noId[1].sectors[4].number = 21;
    // A sector of free space (block 40: track 1, head 0, sector 9) missing.
    std::vector<ArchivedTrack> freeDamage = tracksOf(plain, 2, 16, 1, 1);
    // Track index 2 starts at block 32, so sector index 8 is block 40, free space, and so only a
    // note.
    freeDamage[2].sectors[8].state = SectorState::missing;
    const std::vector<Case> cases{
        {"damage in free blocks", "FREE.TD0", teleDiskFile(freeDamage, {}),
         "FREE.TD0: track 1, head 0, sector 9 (block 40) is missing: it holds no file\r\n"},
        {"a stray sector past the disk", "DISK.IMD", imageDiskFile(stray, ""),
         "DISK.IMD: track 2, head 0: 1 sector set aside, not part of the volume (1 past the "
         "volume's 64 blocks)\r\n"},
        {"a sector without its address mark", "DISK.TD0",
         teleDiskFile(noId, {TeleDiskEncoding::runLength, true, ""}),
         "DISK.TD0: track 0, head 1, sector 5 (block 20) was kept without its address mark: "
         "placed by its position in the track\r\n"},
    };
    // A note is the same text whichever program tells it; only the prefix changes.
    const auto noted = [](std::string_view program, const std::string& text) {
        return std::string(program) + ": note: " + text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.write(c.archive, c.bytes);
        // Each archive gets its own output directory, so files from one case cannot stand in for
        // another's.
        const std::string outputs = "out-" + c.archive + "/";
        std::filesystem::create_directory(scratch / ("out-" + c.archive));
        const RunResult peeled = runProgram(diskpeel(), {"-d", outputs, c.archive}, scratch.path());
        EXPECT_EQ(peeled.error, noted("diskpeel", c.notes));
        EXPECT_EQ(peeled.exitStatus, 0);
        for (const std::string name : {"HELLO.TXT", "NOTES.TXT"}) {
            EXPECT_EQ(scratch.read(outputs + name), scratch.read("want/" + name));
        }
        // The listing, its usage line included, is the plain volume's.
        std::string wantListing = listing;
        // "V.LIF" is 5 characters; the listing names its volume, and that name is the only
        // difference allowed.
        wantListing.replace(wantListing.find("V.LIF"), 5, c.archive);
        EXPECT_EQ(runProgram(diskpeel(), {"--list", c.archive}, scratch.path()).output,
                  wantListing);
        // --from gives the same note diskpeel gave, and a copy equal to PLAIN.LIF.
        const RunResult copied = pack(scratch, {"--from", c.archive, "COPY.LIF"});
        EXPECT_EQ(copied.error, noted("diskpack", c.notes));
        EXPECT_EQ(copied.exitStatus, 0);
        EXPECT_EQ(scratch.read("COPY.LIF"), scratch.read("PLAIN.LIF"));
        // Removed so the next case's --from does not find COPY.LIF already existing.
        std::filesystem::remove(scratch / "COPY.LIF");
    }
}

}  // namespace
}  // namespace lifcard::testing
