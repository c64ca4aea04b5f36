// The volume's own report lines, which every program that shows a volume prints alike.
#include "lif/header_report.hpp"

#include <gtest/gtest.h>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::VolumeAssembler;

TEST(HeaderReport, PrintsNineLabelledLines) {
    VolumeAssembler volume;
    volume.label("DEMO01").header().tracksPerSurface = 0x12345;
    EXPECT_EQ(
        report::headerLines(parseVolumeHeader(volume.build()).value()),
        (std::vector<std::string>{
            "VolumeID         = 8000", "VolumeLabel      = DEMO01", "DirectoryStart   = 0002",
            "System3000ID     = 1000", "DirectoryBlocks  = 0001", "VersionNumber    = 0001",
            "TracksPerSurface = 12345", "NumberOfSurfaces = 0002", "BlocksPerTrack   = 0010"}));
}

TEST(HeaderReport, NamesAnEntryAndAVolumeItDoesNotTake) {
    EXPECT_EQ(report::entryLine(testing::makeEntry("NOTES", 0xE0D5)), "NOTES      (E0D5)");
    VolumeHeader other;
    other.volumeId = 0x0A1B;
    EXPECT_EQ(report::notLifVolume(other), "not a LIF volume (VolumeID 0A1B, expected 8000)");
}

TEST(HeaderReport, DamagedSectorsAreNamedWithWhatTheyHold) {
    struct Case {
        std::string_view name;
        DamagedSector sector;
        BlockHolders holders;
        std::string want;
    };
    const std::vector<Case> cases{
        {"missing, a file",
         {1, 0, 3, SectorDamage::missing, 35, 1},
         {false, false, {"NOTES"}},
         "track 1, head 0, sector 3 (block 35) is missing: it holds NOTES"},
        {"marked bad, header and directory",
         {0, 1, 16, SectorDamage::markedBad, 0, 1},
         {true, true, {}},
         "track 0, head 1, sector 16 (block 0) was marked bad by the imaging tool: it holds the "
         "volume header, the directory"},
        {"a CRC, two files, one name hostile",
         {76, 1, 15, SectorDamage::crcFailed, 2463, 2},
         {false, false, {"GAME", "A\x1B[2J"}},
         "track 76, head 1, sector 15 (block 2463 to 2464) fails its CRC: it holds GAME, "
         "A\\x1B[2J"},
        {"free",
         {2, 0, 0, SectorDamage::missing, 64, 1},
         {},
         "track 2, head 0, sector 0 (block 64) "
         "is missing: it holds no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report::damageText(c.sector, c.holders), c.want);
    }
    EXPECT_EQ(report::skippedSectorsText(1),
              "1 sector of another size or without an address mark, not part of the volume");
    EXPECT_EQ(report::skippedSectorsText(12),
              "12 sectors of another size or without an address mark, not part of the volume");
}

TEST(HeaderReport, CountlessDamagedSectorsAreNamedUpToALimit) {
    // An image that holds no volume: only block 0 (the header's place) holds anything.
    UnpackedArchive archive;
    archive.image.assign(std::size_t{256} * 200, 0);
    for (std::uint32_t block = 0; block < 101; ++block) {
        archive.damage.push_back({0, 0, block, SectorDamage::missing, block, 1});
    }
    archive.skippedSectors = 2;
    const std::vector<report::NamedDamage> named = report::namedDamage(archive);
    ASSERT_EQ(named.size(), 102U);
    EXPECT_EQ(named[0].text,
              "track 0, head 0, sector 0 (block 0) is missing: it holds the volume header");
    EXPECT_TRUE(named[0].harmful);
    EXPECT_EQ(named[99].text, "track 0, head 0, sector 99 (block 99) is missing: it holds no file");
    EXPECT_FALSE(named[99].harmful);
    EXPECT_EQ(named[100].text, "1 more damaged sector, from block 100, not named one by one");
    EXPECT_TRUE(named[100].harmful);
    EXPECT_EQ(named[101].text,
              "2 sectors of another size or without an address mark, not part of the volume");
    EXPECT_FALSE(named[101].harmful);
}

}  // namespace
}  // namespace lifcard::lif
