// Writes the seed corpus of every harness, built with the tests' fixture builders, so that no
// seed is an opaque blob: make_seeds DIRECTORY writes DIRECTORY/HARNESS/NAME for each seed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card/card_writer.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/text_input.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/floppy_archives.hpp"
#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"

namespace {

using namespace lifcard;
using namespace lifcard::testing;
using lifcard::magstrip::InputKind;
using namespace std::string_literals;

// One seed file: main writes `bytes` to DIRECTORY/`harness`/`name`, so `harness` must match a name
// in the harness table and `name` must be unique within that harness.
struct Seed {
    std::string harness;
    std::string name;
    ByteBuffer bytes;
};

ByteBuffer counting(std::size_t size) {
    return countingBytes(size);
}

// Copies the characters as bytes with no terminator; a caller passing a `""s` literal keeps
// embedded zero bytes, which a plain literal would cut at the first `\0`.
ByteBuffer textOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Six volumes for volume_extraction: a well-formed one with a purged slot, hostile names and
// extents, an empty directory, and three broken layouts derived from the well-formed build.
std::vector<Seed> volumeSeeds() {
    VolumeAssembler everyKind;
    everyKind.label("SEEDS");
    everyKind.addFile("NOTES", 0x0001, textBody({"10 DISP \"HI\"", "", "ODD"}));
    everyKind.addFile("GAME", 0xE214, counting(300), {0x58, 0x02, 0, 0});
    everyKind.addSlot(makeEntry("GONE", 0xFFFF));
    everyKind.addFile("SYSROM", 0xE21C, counting(256));
    everyKind.addFile("SCORES", 0xE0F0, counting(40), {5, 0, 8, 0});
    everyKind.addFile("STRANGE", 0xE20E, counting(10));

    VolumeAssembler hostile;
    hostile.addFile("../UP", 0xE214, counting(16));
    // The `s` suffix keeps the zero byte and the `C` after it in the name; without it the name
    // would end at `A/B`.
    hostile.addFile("A/B\0C"s, 0xE0D1, textBody({"X"}));
    hostile.addFile("          ", 0x0001, textBody({}));
    // Start 0xFFFFFFF0 plus length 0x20 is 0x100000010, which does not fit in 32 bits, so any
    // end-of-file sum wraps.
    auto far = makeEntry("FAR", 0xE21D);
    far.startRecord = 0xFFFFFFF0;
    far.fileLength = 0x20;
    hostile.addSlot(far);

    VolumeAssembler empty;
    empty.directory(2, 4);
    // Every kind, cut inside the body of STRANGE: a volume cut short.
    ByteBuffer cut = everyKind.build();
    // Assumes the built volume is longer than 200 bytes; the cut keeps its header and directory
    // and drops the tail.
    cut.resize(cut.size() - 200);
    // A header whose DirectoryBlocks is the largest it holds, over slots that hold files.
    ByteBuffer endless = everyKind.build();
    std::fill_n(endless.begin() + 16, 4, 0xFF);
    // A text whose last record runs past its one block into the body of the file after it.
    VolumeAssembler runsOver;
    // The prefix 0x00FA is 250, matching the 250 `x` bytes that fill the rest of the first record.
    ByteBuffer over{0x00, 0xFA};
    over.resize(2 + 0xFA, 'x');
    // This brings the body to 256 bytes; the second prefix claims 6 bytes while only `A` and `B`
    // remain, so the record runs past the body.
    over.insert(over.end(), {0x00, 0x06, 'A', 'B'});
    runsOver.addFile("PEEK85S", 0x0001, over);
    runsOver.addFile("ADDED", 0xE21C, counting(256));
    return {{"volume_extraction", "every-kind", everyKind.build()},
            {"volume_extraction", "text-running-past-its-body", runsOver.build()},
            {"volume_extraction", "hostile-names", hostile.build()},
            {"volume_extraction", "empty-directory", empty.build()},
            {"volume_extraction", "every-kind-cut-short", cut},
            {"volume_extraction", "directory-blocks-at-their-largest", endless}};
}

// LIF files for lif_file_card. The entry's last argument and the body sizes give records, data,
// two-track and too-large cases, and `short` is 31 bytes, one fewer than a 32-byte LIF directory
// entry.
std::vector<Seed> lifFileSeeds() {
    auto demo = makeEntry("DEMO", 0xE214, {0x10, 0, 0, 0});
    demo.creationDate = {0x99, 0x12, 0x31, 0x23, 0x59, 0x00};
    return {
        {"lif_file_card", "worked-example", lifFile(demo, workedExampleBody)},
        {"lif_file_card", "two-tracks",
         lifFile(makeEntry("LONG", 0xE208, {0x10, 0x0A, 0, 0}), counting(1300))},
        {"lif_file_card", "records",
         lifFile(makeEntry("SCORES", 0xE0F0, {5, 0, 8, 0}), counting(40))},
        {"lif_file_card", "data", lifFile(makeEntry("DATA", 0xE0D0, {0, 3, 0, 0}), counting(24))},
        {"lif_file_card", "text-type", lifFile(makeEntry("NOTES", 0x0001), textBody({"AB"}))},
        {"lif_file_card", "too-large", lifFile(makeEntry("BIG", 0xE214, {0xF9, 0xFF, 1, 0}), {})},
        {"lif_file_card", "short", ByteBuffer(31, 0x20)},
    };
}

// Plain text files for text_file_card, covering CR, LF and CR LF line ends, Ctrl-Z, a missing last
// line end, a large body and an empty one.
std::vector<Seed> textSeeds() {
    return {
        {"text_file_card", "lines", textOf("10 DISP \"HELLO\"\r\n20 END\r\n")},
        {"text_file_card", "rules",
         textOf("A\rB\nLF ONLY\nCUT\x1AHERE\r\n\x1A"
                "AFTER")},
        {"text_file_card", "no-final-line-end", textOf("ODD\r\nLAST")},
        {"text_file_card", "largest", ByteBuffer(65528, 'x')},
        {"text_file_card", "empty", {}},
    };
}

// The same LIF and text inputs also seed card_round_trip under its own directory, plus four LIF
// files the other lists lack and one saved finding.
std::vector<Seed> roundTripSeeds() {
    std::vector<Seed> seeds;
    // Each seed is taken by value so its harness can be renamed, then moved into the result.
    for (Seed seed : lifFileSeeds()) {
        seed.harness = "card_round_trip";
        seeds.push_back(std::move(seed));
    }
    for (Seed seed : textSeeds()) {
        seed.harness = "card_round_trip";
        seeds.push_back(std::move(seed));
    }
    seeds.push_back({"card_round_trip", "rom",
                     lifFile(makeEntry("SYSROM", 0xE21C, {0x00, 0x02, 0, 0}), counting(256))});
    seeds.push_back({"card_round_trip", "text-type-e0d1",
                     lifFile(makeEntry("MEMO", 0xE0D1, {0x14, 0, 0, 0}), textBody({"AB", "C"}))});
    seeds.push_back({"card_round_trip", "two-full-tracks",
                     lifFile(makeEntry("EVEN", 0xE214, {0x28, 0x0A, 0, 0}), counting(1300))});
    seeds.push_back({"card_round_trip", "data-of-32-blocks",
                     lifFile(makeEntry("SDATA", 0xE0D0, {0x04, 0x00, 0, 0}), counting(8192))});
    // What the fuzz smoke once found: a lower-case name that upper-cased begins like an HP 48
    // object, whose card's LIF file magstrip then took for one.
    seeds.push_back({"card_round_trip", "finding-lower-case-object-name",
                     lifFile(makeEntry("hphp48-x", 0xE214, {0x10, 0, 0, 0}), counting(8))});
    return seeds;
}

// The card magstrip's core makes of a LIF file or a text file.
ByteBuffer cardOf(const magstrip::InputReading& reading, bool hp49) {
    return card::writeCardImage(reading.source, hp49);
}

std::vector<Seed> cardSeeds() {
    // Wraps the entry and body into a LIF file and reads it back with magstrip's LIF reader, so
    // each card is exactly what magstrip would write for that file; `hp49` defaults to false.
    const auto fromLif = [](const lif::DirectoryEntry& entry, ByteView body, bool hp49 = false) {
        return cardOf(magstrip::readLifFile(lifFile(entry, body)), hp49);
    };
    // Cards for card_reading. The last two skip magstrip's readers and hand the writer a built
    // reading, so a name that is not upper-cased first, or a record holding a CR, reaches the
    // card.
    return {
        {"card_reading", "worked-example", workedExampleCard(false)},
        {"card_reading", "worked-example-hp49", workedExampleCard(true)},
        {"card_reading", "three-tracks",
         fromLif(makeEntry("LONG", 0xE208, {0x30, 0x0A, 0, 0}), counting(1304))},
        {"card_reading", "two-full-tracks-and-an-empty-one",
         fromLif(makeEntry("EVEN", 0xE214, {0x28, 0x0A, 0, 0}), counting(1300), true)},
        {"card_reading", "no-body", fromLif(makeEntry("EMPTY", 0xE214), {})},
        {"card_reading", "records",
         fromLif(makeEntry("SCORES", 0xE0F0, {5, 0, 8, 0}), counting(40))},
        {"card_reading", "rom",
         fromLif(makeEntry("SYSROM", 0xE21C, {0x00, 0x02, 0, 0}), counting(256))},
        {"card_reading", "text",
         cardOf(magstrip::readTextFile(textOf("10 DISP \"HELLO\"\r\n\r\nODD\r\n"), "notes.txt"),
                false)},
        {"card_reading", "text-type-e0d1",
         fromLif(makeEntry("MEMO", 0xE0D1, {0x14, 0, 0, 0}), textBody({"AB", "C"}))},
        {"card_reading", "data-of-32-blocks",
         fromLif(makeEntry("SDATA", 0xE0D0, {0x04, 0x00, 0, 0}), counting(8192))},
        // Cards laid out as the writer lays them out, carrying what magstrip never writes.
        {"card_reading", "finding-object-like-name",
         cardOf({InputKind::lifFile,
                 std::nullopt,
                 {"HPHP48-X  ", 0xE214, {0x10, 0, 0, 0}, 16, counting(8)},
                 std::nullopt,
                 0,
                 {}},
                false)},
        {"card_reading", "finding-text-line-with-cr",
         cardOf({InputKind::text,
                 std::nullopt,
                 {"NOTES     ", 0x0001, {}, 16, {0, 3, 'A', '\r', 'B', 0, 0xFF, 0xFF}},
                 std::nullopt,
                 0,
                 {}},
                false)},
    };
}

// Object headers for header_swap: full HP 48 and HP 49 prefixes, one cut to seven bytes, and a
// card image that is no object at all.
std::vector<Seed> headerSeeds() {
    return {
        {"header_swap", "hp48", textOf("HPHP48-R\x2C\x2A\x50\x00\xFF"s)},
        {"header_swap", "hp49", textOf("HPHP49-B")},
        {"header_swap", "seven-bytes", textOf("HPHP48-")},
        {"header_swap", "card", workedExampleCard(false)},
    };
}

// Inputs for volume_packing: four run sequences, and runs of packingRun over a fresh volume and
// over three prebuilt disks.
std::vector<Seed> packingSeeds() {
    auto game = makeEntry("GAME", 0xE214, {0x58, 0x02, 0, 0});
    // Overrides the length and start that makeEntry gave, so the entry's extent no longer follows
    // from the 512-byte body.
    game.fileLength = 2;
    game.startRecord = 9;
    const ByteBuffer gameFile = lifFile(game, counting(512));
    const std::vector<std::pair<std::uint8_t, ByteBuffer>> everyForm{
        {0, gameFile},
        {1, textOf("10 DISP \"HI\"\r\n\r\nODD\r\n")},
        {2, counting(300)},
        {3, counting(20)}};

    VolumeAssembler other;  // another tool's directory: a purged slot, the end marker, zeros
    other.directory(2, 2).minimumSize(40 * 256);
    other.addFile("FIRST", 0xE214, counting(256));
    // A slot of type 0x0000 with a nonzero extent, followed by a live file, so the packer meets a
    // purged slot before the end marker.
    auto purged = makeEntry("GONE", 0x0000);
    purged.startRecord = 5;
    purged.fileLength = 1;
    other.addSlot(purged);
    other.addFile("F1", 0xE21C, counting(256));
    other.addSlot(makeEntry("", 0xFFFF));
    VolumeAssembler small;  // a disk as an HP-71 writes it, cut after its last file
    small.label("SMALL");
    small.addFile("NOTES", 0x0001, textBody({"10 DISP \"HI\"", "", "ODD"}));
    small.addFile("F0", 0xE214, counting(300), {0x58, 0x02, 0, 0});
    small.addFile("SYSROM", 0xE21C, counting(512), {0x00, 0x04, 0, 0});
    small.addSlot(makeEntry("", 0xFFFF));
    // A text whose last record runs past its one block into the free blocks after it, which
    // the file added fills.
    VolumeAssembler runsOver;
    ByteBuffer over{0x00, 0xFA};
    over.resize(2 + 0xFA, 'x');
    over.insert(over.end(), {0x00, 0x06, 'A', 'B'});
    runsOver.addFile("PEEK85S", 0x0001, over);
    runsOver.addSlot(makeEntry("", 0xFFFF));
    // Sequences of runs (flag bit 5): the shape byte, the size byte, then 4 bytes a run.
    const auto sequence = [](std::uint8_t shape, std::uint8_t size,
                             std::vector<std::uint8_t> runs) {
        // The leading 32 is flag bit 5, which selects the sequence form.
        runs.insert(runs.begin(), {32, shape, size});
        return ByteBuffer(runs.begin(), runs.end());
    };
    return {
        {"volume_packing", "sequence-full-directory-empty-body",
         sequence(1 | 4 << 5, 0x80, {7, 1, 0, 0, 0, 2, 1, 0, 6, 0, 0, 0, 0, 2, 1, 0})},
        {"volume_packing", "sequence-purged-run-compacted",
         sequence(1 | 8 | 2 << 5, 5, {4, 0, 0, 0, 0, 3, 2, 0, 0, 4, 1, 1, 6, 1, 3, 2})},
        {"volume_packing", "sequence-deleted-files-behind-the-marker",
         sequence(16 | 2 << 5, 9, {2, 0, 1, 0, 6, 0, 0, 0, 0, 5, 3, 1, 5, 1, 0, 0})},
        {"volume_packing", "sequence-directory-at-block-1-no-geometry",
         sequence(1 | 2 | 4 | 1 << 5, 20, {0, 2, 3, 0, 3, 1, 3, 1, 5, 2, 4, 0, 6, 1, 2, 2})},
        {"volume_packing", "new-volume-every-form", packingRun(16, everyForm)},
        {"volume_packing", "disk-edited-and-compacted",
         packingRun(1 | 2 | 8 | 16, everyForm, small.build())},
        {"volume_packing", "text-running-past-its-body-beside-a-free-gap",
         packingRun(1, {{2, textOf("10 DISP \"ADDED\"")}}, runsOver.build())},
        {"volume_packing", "another-tools-directory-replaced",
         packingRun(1 | 4, {{2, counting(100)}, {1, textOf("NEW")}}, other.build())},
    };
}

// LEX bodies and ROM images for lex_catalogue, including one whose tables are patched after
// layout.
std::vector<Seed> lexSeeds() {
    const std::vector<LexTableSource> tables{
        lexTable(0x5E, 1, {{"PERM", 0xF}, {"COMB", 0xF}}).withMessageTable().withPollHandler(),
        lexTable(0xE1, 8, {{"ATTN", 0xD}, {"KEYWAIT$", 0xF}, {"LEXOFF", 0x9}}).withSpeedTable(),
    };
    const std::vector<RomFileSource> rom{
        {"ALARMLX", 0xE208, {lexTable(0xAE, 1, {{"ALARM", 0xD}, {"ALARM$", 0xF}})}},
        {"DEMO", 0xE214, {}},
        {"BEEPLEX", 0xE208, tables},
    };
    // The second table's chain loops back to the first; its last keyword's text offset
    // points past the text table's end.
    NibbleWriter looped;
    const std::vector<LexTableLayout> layout = writeLexTables(looped, tables);
    looped.patchRelative(layout[1].start + 6, 0, 5);
    // The written offset is the text table's size plus one, so it lands exactly one byte past the
    // table's end.
    looped.patch(layout[1].mainTable + 18, layout[1].textTableEnd - layout[1].textTable + 1, 3);
    return {
        {"lex_catalogue", "two-tables-speed-messages-poll", lexBody(tables)},
        {"lex_catalogue", "rom-of-two-lex-files", romImage(rom)},
        {"lex_catalogue", "rom-after-8-nibbles", romImage(rom, 8)},
        {"lex_catalogue", "chain-loop-and-text-past-its-table", looped.bytes()},
    };
}

}  // namespace

// Archived-image seeds: one small volume split into tracks, written clean and damaged as ImageDisk
// and as TeleDisk with each encoding.
std::vector<Seed> archiveSeeds() {
    VolumeAssembler small;
    small.label("FLOPPY").minimumSize(16 * 256);
    small.addFile("NOTES", 0x0001, textBody({"ON A FLOPPY", "", "AAAAAAAA"}));
    small.addFile("GAME", 0xE214, counting(700), {0x78, 0x05, 0, 0});
    const ByteBuffer volume = small.build();
    const std::vector<ArchivedTrack> tracks = tracksOf(volume, 2, 4, 1, 3);
    // The damaged copy marks one sector missing, one bad and one with a bad CRC, and leaves
    // `tracks` intact for the clean images. The indexes assume tracksOf returns at least four
    // tracks with at least three sectors on the second.
    std::vector<ArchivedTrack> damaged = tracks;
    damaged[0].sectors[1].state = SectorState::missing;
    damaged[1].sectors[2].state = SectorState::markedBad;
    damaged[3].sectors[0].state = SectorState::badCrc;
    return {
        {"archived_image", "imagedisk", imageDiskFile(tracks, "A COMMENT")},
        {"archived_image", "imagedisk-damaged", imageDiskFile(damaged, "")},
        {"archived_image", "teledisk-raw", teleDiskFile(tracks, {})},
        {"archived_image", "teledisk-pattern",
         teleDiskFile(tracks, {TeleDiskEncoding::pattern, false, "TWO\nLINES"})},
        {"archived_image", "teledisk-run-length-damaged",
         teleDiskFile(damaged, {TeleDiskEncoding::runLength, false, ""})},
        {"archived_image", "teledisk-advanced",
         teleDiskFile(damaged, {TeleDiskEncoding::runLength, true, "PACKED"})},
    };
}

// Exits with 2 unless given exactly one directory.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds DIRECTORY\n", stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Groups are written in this order; each harness directory is created before its first file is
    // written.
    for (const auto& group :
         {volumeSeeds(), lifFileSeeds(), textSeeds(), headerSeeds(), roundTripSeeds(), cardSeeds(),
          packingSeeds(), lexSeeds(), archiveSeeds()}) {
        for (const Seed& seed : group) {
            std::filesystem::create_directories(root / seed.harness);
            // Truncating makes a rerun replace every seed rather than append to it.
            std::ofstream file(root / seed.harness / seed.name, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
            // A file that failed to open leaves the stream failed, so this one check covers
            // opening and writing. The first failure stops the run, and seeds already written stay
            // on disk.
            if (!file) {
                std::fprintf(stderr, "make_seeds: cannot write %s\n", seed.name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
