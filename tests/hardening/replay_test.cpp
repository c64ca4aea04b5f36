// The fuzz harnesses' properties replayed in-process: over inputs built in code, the shapes the
// fuzzers start from and the inputs a fuzzer has found breaking a property; and over every
// input of the corpus in fuzz/corpus, as the fuzz stage runs them before their mutants.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fuzz/harnesses.hpp"

#include "tests/card/test_cards.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/invariants.hpp"
#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using namespace std::string_literals;

struct Case {
    std::string_view name;
    std::function<std::string(ByteView)> check;
    ByteBuffer input;
};

ByteBuffer bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Each case is checked in-process, with no program run and no file written; a case passes when its
// check returns the empty string.
TEST(FuzzProperties, HoldForTheReplayedInputs) {
    using namespace lifcard::fuzzing;
    // Four entries built to strain extraction: a name holding CR LF, a name of "..", and two
    // bodies whose start and length are set far past the image.
    VolumeAssembler hostile;
    hostile.addFile("A\r\nB", 0x0001, textBody({"X"}));  // a line break inside an entry line
    hostile.addFile("..", 0xE21C, ByteBuffer(256, 1));
    auto far = makeEntry("FAR", 0xE0D5);
    // Start and length both at their largest, so the body begins and ends beyond any byte of this
    // small image.
    far.startRecord = 0xFFFFFFFF;
    far.fileLength = 0xFFFFFFFF;
    hostile.addSlot(far);
    auto whole = makeEntry("WHOLE", 0xE0D1);
    whole.fileLength = 0xFFFFFFFF;  // a text body over the whole image, header included
    hostile.addSlot(whole);

    // Where ImplementationBytes announce a body, read low byte first they give twice its byte
    // count: 28 0A is 2600 for the 1300-byte body, and F8 FF 01 00 is 131064 for the 65532-byte
    // round-trip body.
    const Case cases[] = {
        {"volume: empty file", checkVolumeExtraction, {}},
        {"volume: hostile entries", checkVolumeExtraction, hostile.build()},
        {"volume: directory over the whole image", checkVolumeExtraction,
         [] {
             // 4096 bytes are 16 blocks of 256, every byte 0x41, so each block the directory
             // reaches reads as entries.
             ByteBuffer image(4096, 0x41);
             std::fill_n(image.begin() + 8, 4, 0x00);   // DirectoryStart 0
             // A directory that would run from block 0 far past the image's 16 blocks.
             std::fill_n(image.begin() + 16, 4, 0xFF);  // DirectoryBlocks
             return image;
         }()},
        {"LIF file: empty", checkLifFileCard, {}},
        {"LIF file: R a multiple of 1300", checkLifFileCard,
         lifFile(makeEntry("EVEN", 0xE214, {0x28, 0x0A, 0, 0}), ByteBuffer(1300, 7))},
        {"LIF file: largest body, file cut short", checkLifFileCard,
         lifFile(makeEntry("BIG", 0xE214, {0xF8, 0xFF, 0x01, 0}), ByteBuffer(100, 9))},
        {"LIF file: records over the limit", checkLifFileCard,
         lifFile(makeEntry("REC", 0xE0F1, {0xFF, 0xFF, 0xFF, 0xFF}), {})},
        {"LIF file: TEXT type", checkLifFileCard, lifFile(makeEntry("T", 0x0001), {})},
        {"LIF file: a volume", checkLifFileCard, sampleVolume()},
        {"LIF file: a text", checkLifFileCard, bytes("3.14159265 CONSTANT PI\r\n: SQ DUP * ;\r\n")},
        {"text: empty", checkTextFileCard, {}},
        {"text: line rules", checkTextFileCard,
         bytes("A\rB\r\nC\x1A"
               "D\n\r\x1A\n\x1A"
               "E")},
        {"text: largest body", checkTextFileCard, ByteBuffer(65528, 'x')},
        {"text: one byte over", checkTextFileCard, bytes(std::string(65529, 'x'))},
        {"text: 0xFFFF characters", checkTextFileCard, ByteBuffer(65535, 'y')},
        {"round trip: empty input", checkCardRoundTrip, {}},
        {"round trip: two full tracks and one without data", checkCardRoundTrip,
         lifFile(makeEntry("EVEN", 0xE214, {0x28, 0x0A, 0, 0}), ByteBuffer(1300, 7))},
        {"round trip: largest body", checkCardRoundTrip,
         lifFile(makeEntry("big", 0xE21F, {0xF8, 0xFF, 0x01, 0x77}), ByteBuffer(65532, 9))},
        {"round trip: a text type in a LIF file", checkCardRoundTrip,
         lifFile(makeEntry("MEMO", 0xE0D5, {0x18, 0, 0, 0}), textBody({"A\rB", "C"}))},
        {"round trip: a line with CR inside", checkCardRoundTrip, bytes("A\rB\r\n\x1A")},
        {"card: worked example", checkCardReading, workedExampleCard(true)},
        {"card: another header letter", checkCardReading,
         [] {
             ByteBuffer card = workedExampleCard(false);
             // Byte 7 is the letter after "HPHP48-", as in the header cases below; zero puts
             // another letter there.
             card[7] = 0;
             return card;
         }()},
        {"card: a lower-case name", checkCardReading,
         [] {
             ByteBuffer card = workedExampleCard(false);
             // Writes the two nibbles of 'd' at nibble 71 (42 + 29), a lower-case letter in place
             // of the name's.
             setNibbles(card, 42 + 29, 2, 'd');
             return card;
         }()},
        {"round trip: a lower-case name that begins like an HP 48 object", checkCardRoundTrip,
         lifFile(makeEntry("hphp48-x", 0xE214, {0x10, 0, 0, 0}), ByteBuffer(8, 5))},
        // --lif-text names the card after the text file diskpeel would write, here "NOTES  :
        // (.TXT", of which the text input keeps " (" after the ":": a name that no text file
        // cardpeel writes gives back.
        {"round trip: a lone LIF text file named across a colon", checkCardRoundTrip,
         lifFile(makeEntry("NOTES  : (", 0x0001), textBody({"A"}))},
        {"round trip: a data file whose records fill its blocks", checkCardRoundTrip,
         lifFile(makeEntry("SDATA", 0xE0D0, {0x04, 0x00, 0, 0}), ByteBuffer(8192, 0x41))},
        {"card: a LIF type named like an HP 48 object", checkCardReading,
         card::writeCardImage(
             card::CardSource{"HPHP48-X  ", 0xE214, {0x10, 0, 0, 0}, 16, ByteBuffer(8, 1)},
             false)},
        {"card: a ROM whose ImplementationBytes do not announce its body", checkCardReading,
         card::writeCardImage(
             card::CardSource{"SYSROM    ", 0xE21C, {}, 16, ByteBuffer(8, 1)}, true)},
        {"card: a text card whose line holds a CR", checkCardReading,
         card::writeCardImage(
             card::CardSource{
                 "NOTES     ", 0x0001, {}, 16, {0, 3, 'A', '\r', 'B', 0, 0xFF, 0xFF}},
             false)},
        {"card: cut short", checkCardReading,
         [] {
             ByteBuffer card = workedExampleCard(false);
             // One byte short, so the card's last track ends early.
             card.pop_back();
             return card;
         }()},
        {"card: a track out of order", checkCardReading,
         [] {
             ByteBuffer card = cardOfLifFile("HELLO", 0xE214, 1304);
             // A single nibble is rewritten so that, as the case name says, a track no longer
             // comes in its order.
             setNibbles(card, 2805, 1, 5);
             return card;
         }()},
        {"card: no track", checkCardReading,
         [] {
             ByteBuffer card = workedExampleCard(false);
             // Only the first 21 bytes (42 nibbles) remain; the five nibbles from nibble 21 are
             // then set to 21, leaving a card with no track.
             card.resize(21);
             setNibbles(card, 21, 5, 21);
             return card;
         }()},
        {"card: a LIF type named like a volume", checkCardReading,
         card::writeCardImage(card::CardSource{"\x80\0F1      "s, 0xE214,
                                                       {0x10, 0, 0, 0}, 16, ByteBuffer(8, 1)},
                                  false)},
        // One FILE F0.LIF of 8 bytes: no LIF file, but plain text.
        {"packing: a text named .LIF", checkVolumePacking, bytes("\x00\x01\x00\x00\x08" "10 REM\r\n"s)},
        {"LEX: empty", checkLexCatalogue, {}},
        {"LEX: a chain of more tables than are read", checkLexCatalogue,
         lexBody(std::vector<LexTableSource>(300, lexTable(7, 1, {{"K", 0xF}})))},
        {"LEX: a ROM whose second file header is cut", checkLexCatalogue,
         [] {
             ByteBuffer rom = romImage({{"ONE", 0xE208, {lexTable(1, 1, {{"A", 0xF}})}},
                                        {"TWO", 0xE208, {lexTable(2, 1, {{"B", 0xF}})}}});
             // Dropping the last 30 bytes cuts into the second file's header while the first file
             // stays whole.
             rom.resize(rom.size() - 30);
             return rom;
         }()},
        {"header: empty", checkHeaderSwap, {}},
        {"header: 7 bytes", checkHeaderSwap, bytes("HPHP49-")},
        {"header: HP 48 object", checkHeaderSwap, bytes("HPHP48-R\0\xFFZ"s)},
        {"header: other letter", checkHeaderSwap, bytes("HPHP49-Xyz")},
    };
    for (const Case& c : cases) {
        // Names the failing case in the report, since the check's message alone does not say which
        // input broke it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.check(c.input), "");
    }
}

// A multi-file volume longer than a disk, cut at every block boundary of its directory and
// bodies (inside its long first body, every 64th): each output is its file's bytes or is not
// written, as the extraction property states it.
TEST(FuzzProperties, HoldForAVolumeCutAtEveryBlock) {
    VolumeAssembler volume;
    volume.directory(2, 2);
    // FILLER alone is 2480 blocks (634880 bytes), more than the 2464 blocks (630784 bytes) of the
    // full image in the hostile-input suite.
    volume.addFile("FILLER", 0xE21C, countingBytes(std::size_t{2480} * 256));
    volume.addFile("NOTES", 0x0001, textBody({"10 DISP \"HI\"", "", "ODD"}));
    // 58 02 is 600, twice GAME's 300 bytes; SYSROM's 00 04 is 1024, twice its 512.
    volume.addFile("GAME", 0xE214, countingBytes(300), {0x58, 0x02, 0, 0});
    volume.addFile("EMPTY", 0xE214, {});
    volume.addFile("SYSROM", 0xE21C, countingBytes(512), {0x00, 0x04, 0, 0});
    // Two 16-bit fields, 5 and 8, whose product 40 is the body's byte count.
    volume.addFile("SCORES", 0xE0F0, countingBytes(40), {5, 0, 8, 0});
    const ByteBuffer whole = volume.build();
    // The built volume is a whole number of blocks, so no byte is lost by this division.
    const std::size_t blocks = whole.size() / 256;
    // The bound is inclusive, so the cuts run from the empty prefix up to the whole image.
    for (std::size_t cut = 0; cut <= blocks; ++cut) {
        // Kept: the first four cuts (header and directory), the last 16 cuts up to the whole
        // image, and every 64th between; for example cut 100 is skipped and cut 128 is kept.
        if (cut >= 4 && cut + 16 <= blocks && cut % 64 != 0) {
            continue;
        }
        SCOPED_TRACE(cut);
        // Each prefix ends on a block boundary, cut × 256 bytes long.
        EXPECT_EQ(fuzzing::checkVolumeExtraction(ByteView(whole).first(cut * 256)), "");
    }
}

// Every corpus input, seeds and findings alike, keeps its harness's property.
TEST(FuzzProperties, HoldForTheCorpus) {
    // The corpus path is fixed when the test is built.
    const std::filesystem::path corpus = LIFCARD_FUZZ_CORPUS;
#ifdef _WIN32
    // Only on Windows does a missing corpus skip the test; elsewhere the directory_iterator below
    // throws and the test errors.
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "the corpus is not reachable from here";
    }
#endif
    std::size_t inputs = 0;
    for (const fuzzing::Harness& harness : fuzzing::harnesses) {
        std::vector<std::filesystem::path> paths;
        // Each harness reads the subdirectory named after it.
        for (const auto& entry : std::filesystem::directory_iterator(corpus / harness.name)) {
            paths.push_back(entry.path());
        }
        // directory_iterator gives no set order; sorting makes runs and their traces repeat.
        std::sort(paths.begin(), paths.end());
        // An empty subdirectory fails here but lets the remaining harnesses run.
        EXPECT_FALSE(paths.empty()) << harness.name;
        for (const std::filesystem::path& path : paths) {
            SCOPED_TRACE(std::string(harness.name) + "/" + path.filename().string());
            std::ifstream file(path, std::ios::binary);
            // Read in binary mode with istreambuf_iterator, so every byte, CR and NUL included,
            // reaches the check unchanged.
            const ByteBuffer input{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
            EXPECT_EQ(harness.check(input), "");
            ++inputs;
        }
    }
    // Fails if no input was checked at all, even when every harness loop passed.
    EXPECT_GT(inputs, 0U);
}

}  // namespace
}  // namespace lifcard::testing
