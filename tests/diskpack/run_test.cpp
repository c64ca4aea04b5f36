// diskpack's run on bytes, as its main and the page call it: what it refuses, told as the
// console tells it, and the volume it makes when it refuses nothing.
#include "diskpack/run.hpp"

#include <gtest/gtest.h>

#include "tests/support/lif_assembler.hpp"
#include "tests/support/volume_reader.hpp"

namespace lifcard::diskpack {
namespace {

// Drives PackRun straight on byte buffers. onVolume opens a run over an existing image and returns
// a Refusal when the bytes are no volume; onNewVolume starts a run from Settings alone. After
// that, add, refuse and finish are called in turn, and finish hands back the errors, the report
// and whether to write. onMedium builds the Settings every case starts from: the first medium of
// lif::media, its default directory size and, when one is given, a new label.
Settings onMedium(std::string_view label = {}) {
    Settings settings;
    settings.medium = lif::media[0];
    settings.directoryBlocks = lif::defaultDirectoryBlocks(settings.medium);
    if (!label.empty()) {
        settings.edits.label = std::string(label);
    }
    return settings;
}

TEST(PackRun, VolumesRefusedAsTheConsoleTellsThem) {
    // Seven bytes that begin with the VolumeID 80 00 but end long before a header does, so the
    // refusal is about length; the 7 in the expected message is this buffer's size.
    ByteBuffer shortLif{0x80, 0x00, 'S', 'H', 'O', 'R', 'T'};
    struct Case {
        std::string_view name;
        ByteBuffer content;
        std::string_view want;
    };
    // The empty input is told exactly as 512 zero bytes are: its VolumeID reads as 0000, so no
    // length refusal is given for it.
    const Case cases[] = {
        {"no LIF volume", ByteBuffer(512, 0), "not a LIF volume (VolumeID 0000, expected 8000)"},
        {"a volume shorter than its header, VolumeID 8000", shortLif,
         "shorter than a volume header (7 bytes)"},
        {"empty", {}, "not a LIF volume (VolumeID 0000, expected 8000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain settings with no edits, so any refusal here comes from the bytes alone, before any
        // file is added.
        const Result<PackRun, Refusal> run = PackRun::onVolume("V.LIF", c.content, onMedium());
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().message, c.want);
    }
}

TEST(PackRun, EveryRefusalOfTheRunToldInOrderAndNothingTaken) {
    testing::VolumeAssembler assembler;
    assembler.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    Settings asked = onMedium();
    // Asking for a new volume over an image that exists is refused, and that message leads the
    // list: it is found when the run opens, before the refusals of the calls below.
    asked.newVolumeAsked = true;
    // NONE names no file of the volume, and its refusal comes last in the expected list, after
    // those of refuse and add.
    asked.edits.removals.emplace_back("NONE");
    Result<PackRun, Refusal> run = PackRun::onVolume("V.LIF", assembler.build(), asked);
    ASSERT_TRUE(run.ok());
    // A refusal the caller makes itself joins the run's own, kept in call order.
    run.value().refuse("diskpack: cannot read GONE.TXT: unreadable");
    // One byte past largestInput() cannot fit. add returns no note for it, and its refusal appears
    // only among finish's errors.
    EXPECT_TRUE(
        run.value().add("BIG.TXT", ByteBuffer(run.value().largestInput() + 1, 'A'), {}).empty());
    // A file that fits is accepted, yet the report below stays empty: once any refusal stands,
    // finish takes nothing.
    EXPECT_TRUE(run.value().add("NOTES.TXT", ByteBuffer{'A', '\n'}, {}).empty());
    const PackRun::Finished finished = run.value().finish();
    EXPECT_EQ(finished.errors,
              (std::vector<std::string>{
                  "diskpack: V.LIF: exists; --medium, --blocks and --entries make a new volume",
                  "diskpack: cannot read GONE.TXT: unreadable",
                  "diskpack: BIG.TXT: larger than the whole volume",
                  "diskpack: NONE: no such file on the volume"}));
    EXPECT_TRUE(finished.report.empty());
}

TEST(PackRun, ANewVolumeTakesItsFilesAndReportsThem) {
    // A new volume has no image that could be refused, so onNewVolume returns the run itself, not
    // a Result.
    PackRun run = PackRun::onNewVolume(onMedium("DISK"), {});
    // The Ctrl-Z is the fourth byte counted from one (index 3). The text ends there, and the B
    // after it is told as a note, not an error.
    const std::vector<std::string> notes =
        run.add("notes.txt", ByteBuffer{'A', '\r', '\n', 0x1A, 'B'}, {});
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "notes.txt: a Ctrl-Z (byte 4) ends the text: the byte after it was not read"}));
    const PackRun::Finished finished = run.finish();
    EXPECT_TRUE(finished.errors.empty());
    EXPECT_FALSE(finished.report.empty());
    const std::optional<testing::VolumeReading> volume = testing::readVolume(run.image());
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->files.size(), 1U);
    // The entry's first ten bytes are its name, padded with blanks: notes.txt arrives upper-cased
    // and without its extension.
    EXPECT_EQ(std::string(volume->files[0].entry.begin(), volume->files[0].entry.begin() + 10),
              "NOTES     ");
    // Bytes 2 to 7 of the image are the label: DISK padded with blanks to six.
    EXPECT_EQ(std::string(run.image().begin() + 2, run.image().begin() + 8), "DISK  ");
}

TEST(PackRun, AFileTheVolumeHoldsAlreadyIsUnchangedWhereverItsBodiesAreRead) {
    // GAME given as the LIF file the volume holds (200 body bytes, its block padded with
    // zeros): unchanged, and nothing to write, whether the run holds the whole volume or its
    // head and a reader; without a reader it cannot tell, and a block padded otherwise on the
    // volume is not what the FILE would make.
    const std::string unchanged = "unchanged (the volume holds these bytes already)";
    struct Case {
        std::string_view name;
        bool whole;
        bool reader;
        std::uint8_t padding;
        std::string change;
        bool write;
    };
    const Case cases[] = {
        {"held whole", true, false, 0, unchanged, false},
        {"its head and a reader", false, true, 0, unchanged, false},
        {"its head alone", false, false, 0, "replaced", true},
        {"held whole, padded otherwise", true, false, 0xEE, "replaced", true},
        {"its head and a reader, padded otherwise", false, true, 0xEE, "replaced", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::VolumeAssembler assembler;
        // The length field 90 01 is 0x0190 = 400 nibbles, which is 200 bytes, the body given here.
        assembler.addFile("GAME", 0xE214, ByteBuffer(200, 7), {0x90, 0x01, 0, 0});
        ByteBuffer image = assembler.build();
        // Slot 0 of the directory starts at byte 512; its entry tells where the body starts.
        const lif::DirectoryEntry entry = *lif::parseDirectoryEntry(image, 512);
        // The 56 bytes after the 200 body bytes fill the block (200 + 56 = 256). Zeros match what
        // the FILE would make; 0xEE does not.
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(entry.bodyStart() + 200), 56,
                    c.padding);
        // The FILE handed to add is the slot's 32-byte entry followed by the 200 body bytes, with
        // no padding.
        ByteBuffer game(image.begin() + 512, image.begin() + 544);  // the first slot's entry
        game.insert(game.end(), 200, 7);
        Settings asked = onMedium();
        asked.edits.replace = true;
        // The head is the first three blocks, up to the directory's end, with no body in it.
        const std::uint64_t headBytes = lif::blocksToBytes(3);  // to the directory's end
        const ByteBuffer held =
            c.whole ? image : ByteBuffer(image.begin(), image.begin() + headBytes);
        // held is either the whole image or only its head, while image.size() still gives the full
        // length. Without a reader, a head-only run cannot compare the body, so it reports the
        // file replaced.
        Result<PackRun, Refusal> run = PackRun::onVolume("V.LIF", held, image.size(), asked, false,
                                                         c.reader ? readFrom(image) : ReadVolume{});
        ASSERT_TRUE(run.ok()) << run.error().message;
        EXPECT_TRUE(run.value().add("GAME.BAS", game, {}).empty());
        const PackRun::Finished finished = run.value().finish();
        EXPECT_TRUE(finished.errors.empty());
        EXPECT_EQ(finished.write, c.write);
        EXPECT_NE(std::find(finished.report.begin(), finished.report.end(),
                            "GAME       (E214) " + c.change),
                  finished.report.end());
    }
}

}  // namespace
}  // namespace lifcard::diskpack
