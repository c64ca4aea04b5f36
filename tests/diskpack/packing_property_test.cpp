// The packing property of the fuzz harness, replayed over runs built in code: files of every
// form onto a new volume, the sample volume edited and compacted, another tool's directory with
// a file replaced, the rebuild from a volume's LIF files, and edits of damaged volumes.
#include <gtest/gtest.h>

#include "tests/support/invariants.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

constexpr std::size_t blockBytes = 256;

ByteBuffer counting(std::size_t size) {
    return countingBytes(size);
}

ByteBuffer textOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(PackingProperty, HoldsForRunsOfEveryKind) {
    auto game = makeEntry("GAME", 0xE214, {0x58, 0x02, 0, 0});
    game.fileLength = 2;
    game.startRecord = 9;
    const std::vector<std::pair<std::uint8_t, ByteBuffer>> everyForm{
        {0, lifFile(game, counting(512))},
        {1, textOf("10 DISP \"HI\"\r\n\r\nODD\r\nCUT\x1Ahere\n")},
        {2, counting(300)},
        {3, counting(20)}};
    // A text whose last record runs past its body: its diskpeel bytes depend on what follows.
    VolumeAssembler overrun;
    overrun.addSlot(makeEntry("LONG", 0x0001)).fileLength = 1;
    overrun.directory(2, 1).minimumSize(32 * blockBytes);
    ByteBuffer overrunImage = overrun.build();
    overrunImage[2 * 256 + 15] = 3;  // StartRecord 3
    overrunImage[3 * 256 + 254] = 0x01;
    overrunImage[3 * 256 + 255] = 0x00;  // a record of 256 characters from the last 2 bytes
    const struct {
        std::string_view name;
        ByteBuffer run;
    } cases[] = {
        {"every form onto a new volume, then rebuilt", packingRun(16, everyForm)},
        {"the sample: a file removed, files added, compacted, rebuilt",
         packingRun(1 | 2 | 8 | 16, everyForm, sampleVolume())},
        {"the sample, everything replaced", packingRun(1 | 4, everyForm, sampleVolume())},
        {"a text running past its body, files placed after it",
         packingRun(1, {{2, counting(256)}, {2, counting(600)}}, overrunImage)},
        {"nothing but a flags byte", ByteBuffer{0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fuzzing::checkVolumePacking(c.run), "");
    }
}

// A sequence input of the packing property: flag bit 5, the shape and size bytes, then runs of
// four bytes (operation, and three that pick names, sizes, kinds and places).
ByteBuffer sequence(std::uint8_t shape, std::uint8_t size, const std::vector<std::uint8_t>& runs) {
    ByteBuffer input(3 + runs.size());
    input[0] = 32;
    input[1] = shape;
    input[2] = size;
    std::copy(runs.begin(), runs.end(), input.begin() + 3);
    return input;
}

TEST(PackingProperty, HoldsOverSequencesOfEditsOnEveryShape) {
    // Operations: 0 and 1 add, 2 replace, 3 several at once, 4 remove, 5 rename, 6 compact,
    // 7 add an empty body. Shape bits: 0 one-block directory, 1 DirectoryStart 1, 2 geometry
    // words of 0, 3 purged slots, 4 deleted files behind the marker, 5-7 files.
    const struct {
        std::string_view name;
        ByteBuffer input;
    } shapes[] = {
        {"a one-block directory filled to its last slot, an empty body added then a file",
         sequence(1 | 4 << 5, 0x80, {7, 1, 0, 0, 0, 2, 1, 0, 6, 0, 0, 0, 0, 2, 1, 0})},
        {"a purged run, then files into its place, removed and compacted",
         sequence(1 | 8 | 2 << 5, 5, {4, 0, 0, 0, 0, 3, 2, 0, 0, 4, 1, 1, 6, 1, 3, 2})},
        {"deleted files behind the marker, replaced and compacted",
         sequence(16 | 2 << 5, 9, {2, 0, 1, 0, 6, 0, 0, 0, 0, 5, 3, 1, 5, 1, 0, 0})},
        {"bodies that end at the last block, a wanted place past it",
         sequence(2 << 5, 0x81, {0, 1, 2, 81, 4, 1, 0, 0, 0, 1, 1, 7})},
        {"DirectoryStart 1 and geometry words of 0",
         sequence(1 | 2 | 4 | 1 << 5, 20, {0, 2, 3, 0, 3, 1, 3, 1, 5, 2, 4, 0, 6, 1, 2, 2})},
        {"a name given twice, then replaced twice in one run",
         sequence(3 << 5, 3, {3, 0, 0, 1, 3, 0, 1, 1, 3, 6, 1, 3})},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(fuzzing::checkVolumePacking(shape.input), "");
    }
    // And sequences from a fixed pseudo-random stream: the same inputs on every run.
    std::uint32_t state = 0x2464U;
    const auto next = [&] {
        state = state * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(state >> 24U);
    };
    for (int seed = 0; seed < 600; ++seed) {
        ByteBuffer input{32};
        for (int i = 0; i < 2 + 4 * 12; ++i) {
            input.push_back(next());
        }
        const std::string fault = fuzzing::checkVolumePacking(input);
        ASSERT_EQ(fault, "") << "sequence " << seed;
    }
}

TEST(PackingProperty, AnEditOfADamagedVolumeKeepsEveryFileOrIsRefused) {
    // The sample with its header or directory changed as damage or a hostile hand changes them:
    // the directory over the bodies, bodies over one another or out of order, past the medium,
    // purged or unused slots among the files. Every edit that is made keeps every other file
    // byte for byte as diskpeel read it before; the others are refused.
    constexpr std::size_t directoryStartByte = 11;
    constexpr std::size_t directoryBlocksByte = 19;
    constexpr std::size_t directory = 2 * blockBytes;
    std::uint32_t state = 0x9114U;
    const auto next = [&] {
        state = state * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(state >> 24U);
    };
    const ByteBuffer sample = sampleVolume();
    const std::vector<std::pair<std::uint8_t, ByteBuffer>> files{
        {2, counting(700)}, {1, textOf("10 DISP \"NEW\"\r\n")}};
    int edited = 0;
    int refused = 0;
    for (int seed = 0; seed < 400; ++seed) {
        ByteBuffer volume = sample;
        for (int change = 1 + next() % 3; change > 0; --change) {
            const std::uint8_t value = next();
            const std::size_t slot = next() % 7;
            switch (next() % 6) {
                case 0:
                    volume[directoryBlocksByte] = static_cast<std::uint8_t>(1 + value % 10);
                    break;
                case 1:
                    volume[directoryStartByte] = static_cast<std::uint8_t>(1 + value % 5);
                    break;
                case 2:  // StartRecord's low byte
                    volume[directory + slot * 32 + 15] = static_cast<std::uint8_t>(value % 40);
                    break;
                case 3:  // FileLength's low byte
                    volume[directory + slot * 32 + 19] = static_cast<std::uint8_t>(value % 40);
                    break;
                case 4:  // a purged or unused slot, or a file in the end marker's slot
                    volume[directory + slot * 32 + 10] = value % 2 == 0 ? 0x00 : 0xFF;
                    volume[directory + slot * 32 + 11] = value % 4 < 2 ? 0x00 : 0xFF;
                    break;
                default:  // FileLength's high bytes: a body past the medium
                    volume[directory + slot * 32 + 17] = value;
                    break;
            }
        }
        // Bit 0 the volume, 1 --compact, 2 --replace, 3 the first file removed.
        const auto flags = static_cast<std::uint8_t>(1U | (next() & 14U));
        bool made = false;
        ASSERT_EQ(fuzzing::checkVolumePackingRun(packingRun(flags, files, volume), made), "")
            << "seed " << seed;
        (made ? edited : refused) += 1;
    }
    // Both roads are taken, often: the damage is neither always fatal nor always harmless.
    EXPECT_GT(edited, 40);
    EXPECT_GT(refused, 40);
    RecordProperty("edited", edited);
    RecordProperty("refused", refused);
}

}  // namespace
}  // namespace lifcard::testing
