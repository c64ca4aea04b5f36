// The packing property of the fuzz harness, replayed over runs built in code: files of every
// form onto a new volume, the sample volume edited and compacted, another tool's directory with
// a file replaced, and the rebuild from a volume's LIF files.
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

}  // namespace
}  // namespace lifcard::testing
