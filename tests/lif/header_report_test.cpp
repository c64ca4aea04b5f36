// The volume's own report lines, which every program that shows a volume prints alike.
#include "lif/header_report.hpp"

#include <gtest/gtest.h>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::VolumeAssembler;

TEST(HeaderReport, PrintsNineLabelledLines) {
    VolumeAssembler volume;
    // Setting `tracksPerSurface` through `header()` before `build()` puts a value wider than four
    // hex digits into the image: 0x12345 prints as "12345", so the field is not cut to four
    // digits. The other eight values are whatever the assembler writes by default.
    volume.label("DEMO01").header().tracksPerSurface = 0x12345;
    // Each line pads the field name to 16 characters before "= ", so the nine values line up. The
    // expected order is the order the header report gives them.
    EXPECT_EQ(
        report::headerLines(parseVolumeHeader(volume.build()).value()),
        (std::vector<std::string>{
            "VolumeID         = 8000", "VolumeLabel      = DEMO01", "DirectoryStart   = 0002",
            "System3000ID     = 1000", "DirectoryBlocks  = 0001", "VersionNumber    = 0001",
            "TracksPerSurface = 12345", "NumberOfSurfaces = 0002", "BlocksPerTrack   = 0010"}));
}

// An entry line is the name padded with spaces, then the type as four hex digits in parentheses.
TEST(HeaderReport, NamesAnEntryAndAVolumeItDoesNotTake) {
    EXPECT_EQ(report::entryLine(testing::makeEntry("NOTES", 0xE0D5)), "NOTES      (E0D5)");
    VolumeHeader other;
    other.volumeId = 0x0A1B;
    // The refusal names both the VolumeID it found and the 8000 it wanted, each as four hex
    // digits.
    EXPECT_EQ(report::notLifVolume(other), "not a LIF volume (VolumeID 0A1B, expected 8000)");
}

TEST(HeaderReport, DamagedSectorsAreNamedWithWhatTheyHold) {
    struct Case {
        std::string_view name;
        DamagedSector sector;
        BlockHolders holders;
        std::string want;
    };
    // A `DamagedSector` is given as track, head, sector, kind of damage, first block and block
    // count. A count of 2 from block 2463 reads "block 2463 to 2464". `BlockHolders` gives header,
    // directory, then file names. An empty holder gives "no file". A name's escape byte is shown
    // as the text \x1B rather than sent raw.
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
        // Labels a failure with the case that produced it, since all cases share one `EXPECT_EQ`.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report::damageText(c.sector, c.holders), c.want);
    }
    // A run is named by its first and last sector. Its block range runs from the first sector's
    // block to the last one's, here 1280 to 2463. The verbs turn plural: "are missing", "they
    // hold".
    EXPECT_EQ(report::damagedRunText({40, 0, 1, SectorDamage::missing, 1280, 1},
                                     {76, 1, 16, SectorDamage::missing, 2463, 1}),
              "track 40, head 0, sector 1 to track 76, head 1, sector 16 (blocks 1280 to 2463) are "
              "missing: they hold no file");
    // A run of CRC failures reads "fail their CRC", the plural of the single sector's "fails its
    // CRC".
    EXPECT_EQ(report::damagedRunText({0, 0, 3, SectorDamage::crcFailed, 2, 1},
                                     {0, 0, 4, SectorDamage::crcFailed, 3, 1}),
              "track 0, head 0, sector 3 to track 0, head 0, sector 4 (blocks 2 to 3) fail their "
              "CRC: they hold no file");
}

TEST(HeaderReport, WhatTheReadingSetAsideIsNamed) {
    // The four fields are track, head, sector and block.
    EXPECT_EQ(report::placedByPositionText({3, 1, 5, 52}),
              "track 3, head 1, sector 5 (block 52) was kept without its address mark: placed by "
              "its position in the track");
    struct Case {
        std::string_view name;
        SetAsideSectors sectors;
        std::string want;
    };
    // A `SetAsideSectors` holds track, head, the track's lowest and highest sector numbers, then
    // four counts. The counts are: numbered outside the track, address naming another track, past
    // the volume, and no address mark. In "every reason", 1+2+3+4 gives 10. Only counts above zero
    // are listed. A total of 1 takes the singular "sector".
    const std::vector<Case> cases{
        {"past the volume",
         {77, 0, 1, 16, 0, 0, 7, 0},
         "track 77, head 0: 7 sectors set aside, not part of the volume (7 past the volume's "
         "2464 blocks)"},
        {"every reason",
         {4, 1, 1, 16, 1, 2, 3, 4},
         "track 4, head 1: 10 sectors set aside, not part of the volume (1 numbered outside the "
         "track's 1 to 16, 2 whose address names another track, 3 past the volume's 2464 blocks, "
         "4 kept without an address mark, at no sure position)"},
        {"one stray",
         {0, 0, 0, 15, 1, 0, 0, 0},
         "track 0, head 0: 1 sector set aside, not part of the volume (1 numbered outside the "
         "track's 0 to 15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2464 is the volume's block count passed in; it appears only in the "past the volume"
        // reason.
        EXPECT_EQ(report::setAsideText(c.sectors, 2464), c.want);
    }
    EXPECT_EQ(report::skippedSectorsText(1), "1 sector of another size, not part of the volume");
    // The count picks singular or plural: 1 gives "sector", 12 gives "sectors".
    EXPECT_EQ(report::skippedSectorsText(12), "12 sectors of another size, not part of the volume");
}

TEST(HeaderReport, CountlessDamagedSectorsAreNamedUpToALimit) {
    // An image that holds no volume: only block 0 (the header's place) holds anything. Damage
    // of two kinds in turn, so that no run of one kind is named at once.
    UnpackedArchive archive;
    // 200 zero blocks of 256 bytes. A zero image is no volume, so only block 0 is known to hold
    // anything.
    archive.image.assign(std::size_t{256} * 200, 0);
    // 101 damaged blocks, 0 to 100. Alternating missing and marked bad keeps neighbours from
    // joining into a run, so each would need its own line.
    for (std::uint32_t block = 0; block < 101; ++block) {
        archive.damage.push_back({0, 0, block,
                                  block % 2 == 0 ? SectorDamage::missing : SectorDamage::markedBad,
                                  block, 1});
    }
    // The skipped sectors of another size are always named after the damage, here as the last of
    // the 102 lines.
    archive.skippedSectors = 2;
    std::vector<report::NamedDamage> named = report::namedDamage(archive);
    // 100 sectors named one by one (blocks 0 to 99), one line summing the rest from block 100, and
    // one line for the skipped sectors.
    ASSERT_EQ(named.size(), 102U);
    EXPECT_EQ(named[0].text,
              "track 0, head 0, sector 0 (block 0) is missing: it holds the volume header");
    // Harmful because block 0 holds the volume header.
    EXPECT_TRUE(named[0].harmful);
    EXPECT_EQ(named[98].text, "track 0, head 0, sector 98 (block 98) is missing: it holds no file");
    EXPECT_FALSE(named[98].harmful);
    EXPECT_EQ(named[100].text, "1 more damaged sector, from block 100, not named one by one");
    EXPECT_FALSE(named[100].harmful);  // block 100 holds nothing
    EXPECT_EQ(named[101].text, "2 sectors of another size, not part of the volume");
    EXPECT_FALSE(named[101].harmful);

    // The same over a volume whose file reaches block 100: the sectors not named are harm.
    testing::VolumeAssembler volume;
    volume.minimumSize(std::size_t{256} * 200);
    // With a file over block 100, the summary line's unnamed sector is counted as harm.
    volume.addFile("LONG", 0xE214, ByteBuffer(std::size_t{256} * 100, 0x41));  // blocks 3 to 102
    archive.image = volume.build();
    named = report::namedDamage(archive);
    ASSERT_EQ(named.size(), 102U);
    EXPECT_EQ(named[100].text, "1 more damaged sector, from block 100, not named one by one");
    EXPECT_TRUE(named[100].harmful);
}

TEST(HeaderReport, ARunOfDamageOverNothingIsNamedOnce) {
    // Blocks 10 to 40 missing over free space, 41 marked bad, 42 and 43 missing again: the runs
    // are named whole; a sector over a file is named alone.
    testing::VolumeAssembler volume;
    volume.minimumSize(std::size_t{256} * 64);
    volume.addFile("FIRST", 0xE214, ByteBuffer(256, 1));  // block 3
    UnpackedArchive archive;
    archive.image = volume.build();
    // Block 3 holds FIRST and block 4 is free. Both are missing and adjacent, yet each is named on
    // its own line, because a sector over a file is never folded into a run. The sector number is
    // the block plus one throughout.
    for (std::uint32_t block : {3U, 4U}) {
        archive.damage.push_back({0, 0, block + 1, SectorDamage::missing, block, 1});
    }
    // Blocks 10 to 43, with 41 marked bad. The one other-kind sector splits the missing ones into
    // runs 10 to 40 and 42 to 43.
    for (std::uint32_t block = 10; block <= 43; ++block) {
        archive.damage.push_back({0, 0, block + 1,
                                  block == 41 ? SectorDamage::markedBad : SectorDamage::missing,
                                  block, 1});
    }
    // Placed by position: track 0, head 0, sector 13, block 12.
    archive.placedByPosition.push_back({0, 0, 13, 12});
    // A differing copy is track, head, sector, block and the number of sound copies. The one over
    // block 3 names FIRST but, unlike the missing sector, is not counted as harm.
    archive.differingCopies.push_back({0, 0, 4, 3, 2});
    archive.differingCopies.push_back({0, 0, 13, 12, 3});
    // Track 2 of the image: 16 sectors all past the volume's end.
    archive.setAside.push_back({2, 0, 1, 16, 0, 0, 16, 0});
    // The volume's block count, quoted as "the volume's 64 blocks" in the set-aside line.
    archive.blocks = 64;
    const std::vector<report::NamedDamage> named = report::namedDamage(archive);
    // The order is damage (in list order, runs merged), then sectors placed by position, then
    // differing copies, then sectors set aside. Only damage over a file is harmful.
    const std::vector<std::pair<std::string, bool>> want{
        {"track 0, head 0, sector 4 (block 3) is missing: it holds FIRST", true},
        {"track 0, head 0, sector 5 (block 4) is missing: it holds no file", false},
        {"track 0, head 0, sector 11 to track 0, head 0, sector 41 (blocks 10 to 40) are "
         "missing: they hold no file",
         false},
        {"track 0, head 0, sector 42 (block 41) was marked bad by the imaging tool: it holds no "
         "file",
         false},
        {"track 0, head 0, sector 43 to track 0, head 0, sector 44 (blocks 42 to 43) are "
         "missing: they hold no file",
         false},
        {"track 0, head 0, sector 13 (block 12) was kept without its address mark: placed by "
         "its position in the track",
         false},
        {"track 0, head 0, sector 4 (block 3) has 2 sound copies whose data differ: the first is "
         "kept; it holds FIRST",
         false},
        {"track 0, head 0, sector 13 (block 12) has 3 sound copies whose data differ: the first "
         "is kept; it holds no file",
         false},
        {"track 2, head 0: 16 sectors set aside, not part of the volume (16 past the volume's 64 "
         "blocks)",
         false},
    };
    ASSERT_EQ(named.size(), want.size());
    for (std::size_t n = 0; n < want.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(named[n].text, want[n].first);
        EXPECT_EQ(named[n].harmful, want[n].second);
    }
}

}  // namespace
}  // namespace lifcard::lif
