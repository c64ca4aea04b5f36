// ImageDisk and TeleDisk images made by the tests' own writer from assembled volumes: every
// encoding read back to the volume byte for byte, damaged sectors reported exactly, and broken
// or hostile images refused.
#include "lif/archived_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/floppy_archives.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::ArchivedTrack;
using testing::SectorState;
using testing::TeleDiskEncoding;

// Geometry shared by every fixture archive: 256-byte sectors, 2 heads, 16 sectors a track and 8
// cylinders.
constexpr std::size_t blockBytes = 256;
constexpr std::uint8_t heads = 2;
constexpr std::uint8_t sectorsPerTrack = 16;
constexpr std::size_t cylinders = 8;
// Track index cylinder×2+head holds blocks index×16 to index×16+15. For example, cylinder 3 head 0
// is index 6, blocks 96 to 111, and the whole volume is 65,536 bytes.
constexpr std::size_t volumeBlocks = cylinders * heads * sectorsPerTrack;  // 256

// Bytes no match can shorten, so that the compressed stream holds more than 0x8000 literal
// characters and the adaptive tree is rebuilt along the way.
ByteBuffer noiseBytes(std::size_t size) {
    // The seed and the multiply-and-add on a 32-bit state that wraps are both fixed, so every call
    // of one size gives the same bytes. Each byte is bits 16 to 23 of the state.
    ByteBuffer bytes(size);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<std::uint8_t>(state >> 16U);
    }
    return bytes;
}

// A volume of 8 cylinders, 2 heads and 16 sectors: a text file, a body of counting bytes, one
// of noise, long runs of zeros between and after them.
const ByteBuffer& volume() {
    // Built once, on the first call, and shared by every test as a const reference. Tests that
    // need an altered expectation take a copy.
    static const ByteBuffer image = [] {
        testing::VolumeAssembler assembler;
        // Padded to the full 65,536 bytes, so zeros run from the end of NOISE to the last block.
        assembler.label("FLOPPY").minimumSize(volumeBlocks * blockBytes);
        // The header's geometry matches the archives' tracks, so unpacking finds the medium
        // declared and sized to 256 blocks.
        assembler.header().tracksPerSurface = cylinders;
        assembler.header().numberOfSurfaces = heads;
        assembler.header().blocksPerTrack = sectorsPerTrack;
        assembler.addFile("NOTES", 0x0001, testing::textBody({"FIRST LINE", "", "AAAAAAAAAAAA"}));
        assembler.addFile("COUNTS", 0xE214, testing::countingBytes(3 * blockBytes));
        // At 150 blocks, NOISE fills blocks 7 to 156, and blocks 157 to 255 stay zero.
        assembler.addFile("NOISE", 0xE214, noiseBytes(150 * blockBytes));
        return assembler.build();
    }();
    return image;
}

// The defaults give sectors numbered from 0 in storage order. Other values of firstSector and
// interleave make tracksOf store them out of order, and the reader must put them back in block
// order.
std::vector<ArchivedTrack> tracks(std::uint8_t firstSector = 0, std::uint8_t interleave = 1) {
    return testing::tracksOf(volume(), heads, sectorsPerTrack, firstSector, interleave);
}

TEST(ArchivedImage, EveryEncodingReadsBackAsItsVolume) {
    struct Case {
        std::string_view name;
        // Called inside the loop, so each archive is built only when its row runs.
        std::function<ByteBuffer()> archive;
        ArchiveKind kind;
        // The comment the reader must return. For an imageDisk archive it is the header line
        // followed by the given comment. For a teleDisk one it is the comment with a line end
        // added, so "GAMES DISK\nSIDE A" comes back ending in "\n".
        std::string comment;
    };
    const std::string imdHead = "IMD 1.18: 13/12/2026 18:00:00\r\n";
    // Takes the list by value and reverses it, so the reader must place each track by its own
    // cylinder and head, not by where it is stored.
    const auto reversed = [](std::vector<ArchivedTrack> list) {
        std::reverse(list.begin(), list.end());
        return list;
    };
    const std::vector<Case> cases{
        {"imagedisk in order", [&] { return testing::imageDiskFile(tracks(), ""); },
         ArchiveKind::imageDisk, imdHead},
        {"imagedisk interleaved, tracks reversed, sectors from 1",
         [&] { return testing::imageDiskFile(reversed(tracks(1, 3)), "HP 9114 disk"); },
         ArchiveKind::imageDisk, imdHead + "HP 9114 disk"},
        {"teledisk raw", [&] { return testing::teleDiskFile(tracks(), {}); }, ArchiveKind::teleDisk,
         ""},
        {"teledisk patterns, interleaved",
         [&] {
             return testing::teleDiskFile(tracks(0, 5), {TeleDiskEncoding::pattern, false, ""});
         },
         ArchiveKind::teleDisk, ""},
        {"teledisk run-length, tracks reversed",
         [&] {
             return testing::teleDiskFile(reversed(tracks(1, 7)),
                                          {TeleDiskEncoding::runLength, false, ""});
         },
         ArchiveKind::teleDisk, ""},
        {"teledisk advanced, raw, comment",
         [&] {
             return testing::teleDiskFile(tracks(),
                                          {TeleDiskEncoding::raw, true, "GAMES DISK\nSIDE A"});
         },
         ArchiveKind::teleDisk, std::string("GAMES DISK\nSIDE A\n")},
        {"teledisk advanced, run-length, interleaved",
         [&] {
             return testing::teleDiskFile(tracks(1, 3), {TeleDiskEncoding::runLength, true, ""});
         },
         ArchiveKind::teleDisk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteBuffer archive = c.archive();
        // The kind is recognised from the bytes alone, before unpacking.
        EXPECT_EQ(archiveKindOf(archive), c.kind);
        const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
        ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
        EXPECT_EQ(unpacked.value().kind, c.kind);
        // A byte-for-byte comparison with the fixture; the size is checked separately so a failure
        // shows a readable count.
        EXPECT_TRUE(unpacked.value().image == volume());
        EXPECT_EQ(unpacked.value().image.size(), volume().size());
        EXPECT_TRUE(unpacked.value().damage.empty());
        EXPECT_EQ(unpacked.value().comment, c.comment);
        EXPECT_EQ(unpacked.value().cylinders, cylinders);
        EXPECT_EQ(unpacked.value().heads, heads);
        EXPECT_EQ(unpacked.value().sectorsPerTrack, sectorsPerTrack);
        // No sector of another size is skipped and none is set aside, and the medium comes from
        // the volume header because the fixture's geometry fits.
        EXPECT_EQ(unpacked.value().skippedSectors, 0U);
        EXPECT_TRUE(unpacked.value().declared);
        EXPECT_TRUE(unpacked.value().setAside.empty());
    }
}

TEST(ArchivedImage, TheAdvancedCompressionShrinksTheImage) {
    // The compressed stream is read, not just passed: a volume mostly zeros shrinks a lot.
    const ByteBuffer plain = testing::teleDiskFile(tracks(), {});
    const ByteBuffer packed = testing::teleDiskFile(tracks(), {TeleDiskEncoding::raw, true, ""});
    // Integer arithmetic: an uncompressed archive of N bytes requires the advanced one to be below
    // N×3/4, for example under 75,000 bytes for 100,000.
    EXPECT_LT(packed.size(), plain.size() * 3 / 4);
}

// Sectors stored damaged: cylinder 1 head 0 sector 3 missing, cylinder 2 head 1 sector 0 marked
// bad, and (TeleDisk) cylinder 7 head 1 sector 15 with a wrong check byte.
std::vector<ArchivedTrack> damagedTracks(bool withBadCrc) {
    std::vector<ArchivedTrack> list = tracks();
    // Indexes the default layout, where the track index is cylinder×2+head and the sector index
    // equals its number. For example, (1, 0, 3) is list[2].sectors[3], block 2×16+3 = 35, and (7,
    // 1, 15) is list[15].sectors[15], block 255.
    const auto sector = [&](std::size_t cylinder, std::size_t head, std::size_t number) -> auto& {
        return list[cylinder * heads + head].sectors[number];
    };
    sector(1, 0, 3).state = SectorState::missing;
    sector(2, 1, 0).state = SectorState::markedBad;
    if (withBadCrc) {
        sector(7, 1, 15).state = SectorState::badCrc;
    }
    return list;
}

TEST(ArchivedImage, DamagedSectorsAreReportedWithTheirBlocks) {
    struct Case {
        std::string_view name;
        ByteBuffer archive;
        std::vector<DamagedSector> want;
    };
    // Each block follows from the layout: (1×2+0)×16+3 = 35, (2×2+1)×16+0 = 80 and (7×2+1)×16+15 =
    // 255.
    const DamagedSector missing{1, 0, 3, SectorDamage::missing, 35, 1};
    const DamagedSector markedBad{2, 1, 0, SectorDamage::markedBad, 80, 1};
    const DamagedSector badCrc{7, 1, 15, SectorDamage::crcFailed, 255, 1};
    const std::vector<Case> cases{
        {"imagedisk", testing::imageDiskFile(damagedTracks(false), ""), {missing, markedBad}},
        {"teledisk",
         testing::teleDiskFile(damagedTracks(true), {TeleDiskEncoding::runLength, false, ""}),
         {missing, markedBad, badCrc}},
        {"teledisk advanced",
         testing::teleDiskFile(damagedTracks(true), {TeleDiskEncoding::raw, true, ""}),
         {missing, markedBad, badCrc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(c.archive);
        ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
        EXPECT_EQ(unpacked.value().damage, c.want);
        // A missing sector reads as zeros; the others keep the data read.
        ByteBuffer want = volume();
        std::fill_n(want.begin() + 35 * blockBytes, blockBytes, 0);
        EXPECT_TRUE(unpacked.value().image == want);
    }
}

TEST(ArchivedImage, ATrackNeverStoredIsMissingWhole) {
    std::vector<ArchivedTrack> list = tracks();
    list.erase(list.begin() + 3);  // cylinder 1, head 1
    for (const ByteBuffer& archive :
         {testing::imageDiskFile(list, ""), testing::teleDiskFile(list, {})}) {
        const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
        ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
        const std::vector<DamagedSector>& damage = unpacked.value().damage;
        // One entry per sector of the lost track, numbered 0 to 15, covering blocks (1×2+1)×16 =
        // 48 to 63.
        ASSERT_EQ(damage.size(), 16U);
        for (std::uint32_t n = 0; n < 16; ++n) {
            EXPECT_EQ(damage[n], (DamagedSector{1, 1, n, SectorDamage::missing, 48 + n, 1}));
        }
    }
}

// The shapes of disks as they were, not as a tidy grid: each is read back as the volume byte
// for byte, what does not fit set aside and counted for its track.
TEST(ArchivedImage, EachTrackIsPlacedByItsOwnNumbering) {
    struct Case {
        std::string_view name;
        // The list comes from tracks(1, 3), so each track's run of numbers is 1 to 16 and it is
        // stored interleaved when shape sees it.
        std::function<void(std::vector<ArchivedTrack>&)> shape;  // over tracks numbered from 1
        std::vector<SetAsideSectors> setAside;
        std::vector<DamagedSector> damage;  // each a missing sector, read as zeros
    };
    // Filled with 0xEE, so a stray wrongly placed over volume data would show up in the image
    // comparison.
    const ByteBuffer junk(blockBytes, 0xEE);
    // Adds to each number in 8-bit arithmetic: a shift of 16 turns 1–16 into 17–32, and a shift of
    // −1 turns it into 0–15.
    const auto renumber = [](ArchivedTrack& track, int by) {
        for (testing::ArchivedSector& sector : track.sectors) {
            sector.number = static_cast<std::uint8_t>(sector.number + by);
        }
    };
    // A whole track of junk numbered first to first+15, for example 97 to 112, at the cylinder and
    // head given.
    const auto leftOver = [&](std::uint8_t cylinder, std::uint8_t head, std::uint8_t first) {
        ArchivedTrack track = testing::trackOf(cylinder, head, {});
        for (std::uint8_t n = 0; n < sectorsPerTrack; ++n) {
            track.sectors.push_back(
                testing::sectorNumbered(static_cast<std::uint8_t>(first + n), junk));
        }
        return track;
    };
    const std::vector<Case> cases{
        {"a stray numbered past its track's run, stored first",
         [&](auto& list) {
             // list[2] is cylinder 1 head 0. Storing the stray first means the reader cannot take
             // the first stored number as the start of the run.
             list[2].sectors.insert(list[2].sectors.begin(), testing::sectorNumbered(17, junk));
         },
         {{1, 0, 1, 16, 1, 0, 0, 0}},
         {}},
        {"a stray numbered below its track's run",
         [&](auto& list) { list[5].sectors.push_back(testing::sectorNumbered(0, junk)); },
         {{2, 1, 1, 16, 1, 0, 0, 0}},
         {}},
        {"a track numbered 17 to 32, the header's among them",
         [&](auto& list) { renumber(list[0], 16); },
         {},
         {}},
        {"a track numbered from 0", [&](auto& list) { renumber(list[3], -1); }, {}, {}},
        {"a track that lost its first sector, the rest in place",
         [&](auto& list) { list[4].sectors.erase(list[4].sectors.begin()); },
         {},
         {{2, 0, 1, SectorDamage::missing, 64, 1}}},
        {"left-over tracks numbered 97 to 112 past the medium",
         [&](auto& list) {
             // Cylinder 8 lies one past the 8 cylinders the header declares, so these sectors are
             // set aside and the medium stays at 256 blocks.
             list.push_back(leftOver(8, 0, 97));
             list.push_back(leftOver(8, 1, 97));
         },
         {{8, 0, 97, 112, 0, 0, 16, 0}, {8, 1, 97, 112, 0, 0, 16, 0}},
         {}},
        {"one sector on a track past the medium",
         [&](auto& list) {
             list.push_back(testing::trackOf(8, 0, {testing::sectorNumbered(17, junk)}));
         },
         {{8, 0, 17, 32, 0, 0, 1, 0}},
         {}},
        {"a sector whose address names another cylinder, stored first",
         [&](auto& list) {
             // The stray's address names cylinder 9 although it is stored on cylinder 1's track,
             // so it is set aside instead of placed.
             testing::ArchivedSector stray = testing::sectorNumbered(5, junk);
             stray.addressCylinder = 9;
             list[2].sectors.insert(list[2].sectors.begin(), stray);
         },
         {{1, 0, 1, 16, 0, 1, 0, 0}},
         {}},
        {"a sector whose address names another head",
         [&](auto& list) {
             testing::ArchivedSector stray = testing::sectorNumbered(7, junk);
             stray.addressHead = 0;
             list[5].sectors.insert(list[5].sectors.begin(), stray);
         },
         {{2, 1, 1, 16, 0, 1, 0, 0}},
         {}},
        {"a head map, FM recording, deleted-data marks",
         [&](auto& list) {
             // None of these marks changes what is read, so no damage is reported and nothing is
             // set aside.
             list[1].headMap = true;
             list[1].frequencyModulation = true;
             for (testing::ArchivedSector& sector : list[9].sectors) {  // NOISE's end, zeros
                 sector.deletedData = true;
             }
         },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each row, numbered from 1 and interleaved by 3.
        std::vector<ArchivedTrack> list = tracks(1, 3);
        c.shape(list);
        for (const ByteBuffer& archive :
             {testing::imageDiskFile(list, ""), testing::teleDiskFile(list, {})}) {
            const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
            ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
            ByteBuffer want = volume();
            for (const DamagedSector& missing : c.damage) {
                // The expected image is the volume with each missing sector's block zeroed.
                std::fill_n(
                    want.begin() + static_cast<std::ptrdiff_t>(missing.firstBlock * blockBytes),
                    blockBytes, 0);
            }
            EXPECT_TRUE(unpacked.value().image == want);
            // The declared 256 blocks hold even when tracks past the medium are stored.
            EXPECT_EQ(unpacked.value().blocks, volumeBlocks);
            EXPECT_EQ(unpacked.value().damage, c.damage);
            EXPECT_EQ(unpacked.value().setAside, c.setAside);
            // Every sector here carries a usable number, so none has to be placed by its storage
            // position.
            EXPECT_TRUE(unpacked.value().placedByPosition.empty());
            EXPECT_EQ(unpacked.value().sectorsPerTrack, sectorsPerTrack);
        }
    }
}

// TeleDisk's own marks: a sector kept without its address mark, one skipped as unallocated, a
// track header failing its check byte, deleted data read with an error.
TEST(ArchivedImage, TeleDiskSectorMarksAreReadAsTheyAre) {
    struct Case {
        std::string_view name;
        std::uint8_t interleave;
        std::function<void(std::vector<ArchivedTrack>&)> shape;
        std::vector<std::uint64_t> zeroed;  // blocks read as zeros
        std::vector<DamagedSector> damage;
        std::vector<SetAsideSectors> setAside;
        // Each entry gives cylinder, head, sector and block, as the rows' values show.
        std::vector<PlacedByPosition> placed;
    };
    // Cylinder 3 head 0 holds NOISE's blocks 96 to 111; interleaved by 3, its positions hold
    // sectors 0, 11, 6, 1, 12, 7, 2, ... (position n x 11 modulo 16).
    const auto noAddress = [](testing::ArchivedSector& sector) {
        sector.noAddressMark = true;
        sector.number = 21;  // what the missing address would wrongly say
    };
    // Expected when the track header fails its check byte: every sector of cylinder 3 head 0,
    // blocks 96 to 111, is reported as failing.
    std::vector<DamagedSector> crcFailed;
    for (std::uint32_t n = 0; n < 16; ++n) {
        crcFailed.push_back({3, 0, n, SectorDamage::crcFailed, 96 + n, 1});
    }
    // Cylinder 4 head 1 is list[9], blocks 9×16 = 144 to 159.
    std::vector<DamagedSector> deletedBad;
    for (std::uint32_t n = 0; n < 16; ++n) {
        deletedBad.push_back({4, 1, n, SectorDamage::markedBad, 144 + n, 1});
    }
    // In the first row, index 4 of list[6] under interleave 3 holds 4×11 mod 16 = 12, so the
    // sector is placed as number 12 at block 96+12 = 108. In the in-order row, indexes 3 and 4
    // land at blocks 99 and 100.
    const std::vector<Case> cases{
        {"without its address mark, interleaved",
         3,
         [&](auto& list) { noAddress(list[6].sectors[4]); },
         {},
         {},
         {},
         {{3, 0, 12, 108}}},
        {"two without address marks, in order",
         1,
         [&](auto& list) {
             noAddress(list[6].sectors[3]);
             noAddress(list[6].sectors[4]);
         },
         {},
         {},
         {},
         {{3, 0, 3, 99}, {3, 0, 4, 100}}},
        {"without its address mark where the numbers step unevenly",
         1,
         [&](auto& list) {
             // After the swap the stored numbers run 1, 0, 2, and so on, so position no longer
             // gives the number. The unmarked sector at index 8 cannot be placed: block 104 reads
             // as zeros and the track counts one sector set aside.
             std::swap(list[6].sectors[0], list[6].sectors[1]);
             noAddress(list[6].sectors[8]);
         },
         {104},
         {{3, 0, 8, SectorDamage::missing, 104, 1}},
         {{3, 0, 0, 15, 0, 0, 0, 1}},
         {}},
        {"skipped as unallocated",
         1,
         [&](auto& list) { list[6].sectors[2].state = SectorState::skipped; },
         {98},
         {{3, 0, 2, SectorDamage::missing, 98, 1}},
         {},
         {}},
        {"a track header failing its check byte",
         5,
         [&](auto& list) { list[6].badHeaderCheck = true; },
         {},
         crcFailed,
         {},
         {}},
        {"deleted data read with an error",
         1,
         [&](auto& list) {
             for (testing::ArchivedSector& sector : list[9].sectors) {
                 sector.deletedData = true;
                 sector.state = SectorState::markedBad;
             }
         },
         {},
         deletedBad,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ArchivedTrack> list = tracks(0, c.interleave);
        c.shape(list);
        // Each row is checked with run-length data both without and with the advanced compression.
        for (const bool advanced : {false, true}) {
            const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(
                testing::teleDiskFile(list, {TeleDiskEncoding::runLength, advanced, ""}));
            ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
            ByteBuffer want = volume();
            for (const std::uint64_t block : c.zeroed) {
                std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(block * blockBytes),
                            blockBytes, 0);
            }
            EXPECT_TRUE(unpacked.value().image == want);
            EXPECT_EQ(unpacked.value().damage, c.damage);
            EXPECT_EQ(unpacked.value().setAside, c.setAside);
            EXPECT_EQ(unpacked.value().placedByPosition, c.placed);
        }
    }
}

TEST(ArchivedImage, ImageDiskRecordTypesAreReadAsTheyAre) {
    // Cylinder 4 head 1 holds NOISE's last blocks (records 3 and 7) and zeros (4 and 8).
    for (const bool bad : {false, true}) {
        SCOPED_TRACE(bad ? "deleted data read with an error" : "deleted data");
        std::vector<ArchivedTrack> list = tracks(1, 3);
        // list[9] is cylinder 4 head 1, blocks 144 to 159. Its sectors are numbered from 1, so the
        // damage lists sector n+1 for block 144+n.
        for (testing::ArchivedSector& sector : list[9].sectors) {
            sector.deletedData = true;
            sector.state = bad ? SectorState::markedBad : SectorState::sound;
        }
        const ByteBuffer archive = testing::imageDiskFile(list, "");
        // Looks for the record type imageDiskFile was expected to write among the archive's bytes:
        // 7 for deleted data read with an error, 3 for deleted data alone.
        EXPECT_NE(std::find(archive.begin(), archive.end(), bad ? 7 : 3), archive.end());
        const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
        ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
        // Either way the sectors keep their bytes, so the image is the whole volume.
        EXPECT_TRUE(unpacked.value().image == volume());
        std::vector<DamagedSector> want;
        for (std::uint32_t n = 0; bad && n < 16; ++n) {
            want.push_back({4, 1, n + 1, SectorDamage::markedBad, 144 + n, 1});
        }
        EXPECT_EQ(unpacked.value().damage, want);
    }
}

TEST(ArchivedImage, TheVolumeIsTheMediumItsHeaderDeclares) {
    // Two cylinders of a 64-block volume, and a stray on cylinder 2: where the header declares
    // no medium that fits its tracks, the volume reaches as far as the tracks (the stray's
    // cylinder then holds it, its other 31 sectors missing).
    struct Case {
        std::string_view name;
        // Written into the volume header; the archive's tracks always hold two heads of 16
        // sectors.
        std::uint32_t tracks, surfaces, blocksPerTrack;
        std::uint64_t wantBlocks;
        bool wantDeclared;
    };
    // With no fitting declaration the medium reaches the stray's cylinder 2: 3×2×16 = 96 blocks. A
    // declaration of 256×4×16 = 16,384 blocks is too large and is ignored. A declaration of
    // 154×1×16 = 2,464 blocks is kept and laid over two heads as 77 cylinders.
    const std::vector<Case> cases{
        {"the disk's own", 2, 2, 16, 64, true},
        {"none", 0, 0, 0, 96, false},
        {"blocks per track the tracks do not hold", 2, 2, 8, 96, false},
        {"more than a disk's cylinders hold", 256, 4, 16, 96, false},
        {"four surfaces laid over two heads", 1, 4, 16, 64, true},
        {"one surface of 154 tracks, laid over two heads", 154, 1, 16, 2464, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::VolumeAssembler assembler;
        // 64 blocks, which tracksOf cuts into two cylinders of two 16-sector tracks.
        assembler.minimumSize(std::size_t{64} * blockBytes);
        assembler.header().tracksPerSurface = c.tracks;
        assembler.header().numberOfSurfaces = c.surfaces;
        assembler.header().blocksPerTrack = c.blocksPerTrack;
        assembler.addFile("COUNTS", 0xE214, testing::countingBytes(40 * blockBytes));
        const ByteBuffer plain = assembler.build();
        std::vector<ArchivedTrack> list = testing::tracksOf(plain, heads, sectorsPerTrack, 1, 3);
        // A lone track on cylinder 2, past the 64 blocks, holding one junk sector numbered 17.
        list.push_back(
            testing::trackOf(2, 0, {testing::sectorNumbered(17, ByteBuffer(blockBytes, 0xEE))}));
        const Result<UnpackedArchive, Refusal> unpacked =
            unpackArchive(testing::imageDiskFile(list, ""));
        ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
        EXPECT_EQ(unpacked.value().declared, c.wantDeclared);
        EXPECT_EQ(unpacked.value().blocks, c.wantBlocks);
        EXPECT_EQ(unpacked.value().image.size(), c.wantBlocks * blockBytes);
        EXPECT_EQ(unpacked.value().heads, 2U);
        // Only the first 64 blocks are compared with the plain volume; past them the image holds
        // the stray or zeros.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), unpacked.value().image.begin()));
        // The stray lands at block 64, cylinder 2 head 0, only when the medium reaches beyond 64
        // blocks.
        const bool strayPlaced = c.wantBlocks > 64;
        if (strayPlaced) {
            EXPECT_EQ(unpacked.value().image.at(64 * blockBytes), 0xEE);
        }
        EXPECT_EQ(unpacked.value().setAside.size(), strayPlaced ? 0U : 1U);
        // Every block past 64 that does not hold the stray is a missing sector: 96−64−1 = 31, or
        // 2,464−64−1 = 2,399. A 64-block medium has none, and the stray is set aside instead.
        EXPECT_EQ(unpacked.value().damage.size(), c.wantBlocks - 64 - (strayPlaced ? 1 : 0));
    }
}

TEST(ArchivedImage, ADecompressionPastTheLargestDiskIsRefused) {
    // Seven tracks of 254 sectors of 8192 bytes, each data block 65,535 bytes of zeros: 117 MB
    // decompressed, past the 101 MB the largest disk's image holds.
    std::vector<testing::LzhufPiece> pieces;
    for (std::uint8_t cylinder = 0; cylinder < 7; ++cylinder) {
        const ByteBuffer track{254, cylinder, 0};  // 255 would end the track list
        pieces.push_back({track, 0});
        // The track header's check byte is the low byte of teleDiskCrc over its three bytes.
        pieces.back().literal.push_back(static_cast<std::uint8_t>(teleDiskCrc(track) & 0xFFU));
        for (int n = 0; n < 254; ++n) {
            pieces.push_back({{cylinder, 0, static_cast<std::uint8_t>(n), 6, 0, 0, 0xFF, 0xFF}, 0});
            pieces.back().literal.push_back(0);  // stored raw
            pieces.back().zeros = 0xFFFF - 1;
        }
    }
    pieces.push_back({{0xFF}, 0});
    // Ten header bytes, followed by their CRC stored low byte first; the compressed stream starts
    // after these twelve.
    ByteBuffer image{'t', 'd', 0, 0, 21, 0, 3, 0, 0, 1};
    const std::uint16_t crc = teleDiskCrc(image);
    image.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
    image.push_back(static_cast<std::uint8_t>(crc >> 8U));
    // Every piece, from track headers to the end marker, is compressed as one stream.
    const ByteBuffer packed = testing::lzhufCompressPieces(pieces);
    image.insert(image.end(), packed.begin(), packed.end());
    const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(image);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error().message, "decompresses past what the largest disk holds");
}

TEST(ArchivedImage, SignaturesAreKnownByContent) {
    struct Case {
        std::string_view name;
        ByteBuffer bytes;
        std::optional<ArchiveKind> want;
    };
    // Flipping bit 0 of byte 10, the low byte of the header CRC, must make the signature
    // unrecognised.
    ByteBuffer badHeaderCrc = testing::teleDiskFile(tracks(), {});
    badHeaderCrc[10] ^= 1;
    ByteBuffer secondVolume = testing::teleDiskFile(tracks(), {});
    secondVolume[2] = 1;
    const std::string imdName = "IMD       ";  // a lone LIF file named IMD
    const std::vector<Case> cases{
        {"imagedisk", testing::imageDiskFile(tracks(), ""), ArchiveKind::imageDisk},
        {"teledisk", testing::teleDiskFile(tracks(), {}), ArchiveKind::teleDisk},
        {"teledisk advanced", testing::teleDiskFile(tracks(), {TeleDiskEncoding::raw, true, ""}),
         ArchiveKind::teleDisk},
        {"a LIF volume", volume(), std::nullopt},
        {"a LIF file named IMD",
         testing::lifFile(testing::makeEntry("IMD", 0xE214), ByteBuffer(256, 0)), std::nullopt},
        {"teledisk header failing its CRC", badHeaderCrc, std::nullopt},
        {"second volume of a teledisk set", secondVolume, std::nullopt},
        {"IMD cut to its signature", ByteBuffer{'I', 'M', 'D', ' ', '1'}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archiveKindOf(c.bytes), c.want);
    }
}

TEST(ArchivedImage, TheCrcIsTeleDisks) {
    const std::string digits = "123456789";
    // The library's teleDiskCrc and the test support's teleDiskCheck must agree on this header, so
    // archives built by the tests carry checks the reader accepts.
    EXPECT_EQ(teleDiskCrc(bytesOf(digits)), 0x0FB3);
    const ByteBuffer header{'T', 'D', 0, 0, 0x15, 0, 1, 0, 0, 2};
    EXPECT_EQ(teleDiskCrc(header), 0x4106);
    EXPECT_EQ(testing::teleDiskCheck(header), 0x4106);
}

// A TeleDisk image of one track whose first sector is stored with `method` and `data` as its
// data block, the check byte made to fit when the data decodes to `decoded`.
ByteBuffer oneSectorImage(std::uint8_t method, const ByteBuffer& data) {
    // The bytes are laid out in this order: a header with its CRC, a one-sector track header with
    // its check byte, six sector-header bytes, the data length low byte first, the method, the
    // data and the end marker.
    ByteBuffer image{'T', 'D', 0, 0, 21, 0, 3, 0, 0, 1};
    const std::uint16_t crc = teleDiskCrc(image);
    image.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
    image.push_back(static_cast<std::uint8_t>(crc >> 8U));
    const ByteBuffer track{1, 0, 0};
    image.insert(image.end(), track.begin(), track.end());
    image.push_back(static_cast<std::uint8_t>(teleDiskCrc(track) & 0xFFU));
    for (const std::uint8_t field : {0, 0, 0, 1, 0, 0}) {
        image.push_back(field);
    }
    // The length counts the method byte; for example, 255 data bytes give 256, stored as 0x00 then
    // 0x01.
    image.push_back(static_cast<std::uint8_t>((data.size() + 1) & 0xFFU));
    image.push_back(static_cast<std::uint8_t>((data.size() + 1) >> 8U));
    image.push_back(method);
    image.insert(image.end(), data.begin(), data.end());
    image.push_back(0xFF);
    return image;
}

TEST(ArchivedImage, BrokenImagesAreRefused) {
    struct Case {
        std::string_view name;
        ByteBuffer bytes;
        std::string_view want;  // a part of the refusal
    };
    const ByteBuffer imd = testing::imageDiskFile(tracks(), "");
    const ByteBuffer td0 = testing::teleDiskFile(tracks(), {});
    const ByteBuffer packed = testing::teleDiskFile(tracks(), {TeleDiskEncoding::raw, true, ""});
    ByteBuffer oldPacked = packed;
    oldPacked[4] = 15;  // TeleDisk 1.5
    // The header CRC is recomputed over the first ten bytes, so only the version differs and the
    // refusal comes from the version, not from a bad check.
    const std::uint16_t oldCrc = teleDiskCrc(ByteView(oldPacked).first(10));
    oldPacked[10] = static_cast<std::uint8_t>(oldCrc & 0xFFU);
    oldPacked[11] = static_cast<std::uint8_t>(oldCrc >> 8U);
    ByteBuffer badMode = imd;
    badMode[32] = 9;  // the first track's mode
    ByteBuffer badRecord = imd;
    badRecord[32 + 5 + 16] = 9;  // its first sector's record type
    // The 12-byte header of an uncompressed archive, then 513 track headers with no sectors for
    // cylinders n mod 256, each with its check byte, then the end marker.
    ByteBuffer tooManyTracks(td0.begin(), td0.begin() + 12);
    for (int n = 0; n < 513; ++n) {
        const ByteBuffer track{0, static_cast<std::uint8_t>(n % 256), 0};
        tooManyTracks.insert(tooManyTracks.end(), track.begin(), track.end());
        tooManyTracks.push_back(static_cast<std::uint8_t>(teleDiskCrc(track) & 0xFFU));
    }
    tooManyTracks.push_back(0xFF);
    ByteBuffer noMarker = td0;
    // Dropping the last byte removes the end marker.
    noMarker.pop_back();
    // Each row is matched by a fragment of the refusal. Some fragments carry the numbers involved:
    // 255 raw bytes are reported as "holds 255 bytes, not 256", and 800 data bytes plus the method
    // byte as "is 801 bytes long".
    const std::vector<Case> cases{
        {"not an archive", volume(), "neither an ImageDisk nor a TeleDisk image"},
        {"imagedisk without its header end", ByteBuffer{'I', 'M', 'D', ' ', '1', '.', '1'},
         "not closed"},
        {"imagedisk cut inside a sector", ByteBuffer(imd.begin(), imd.end() - 100),
         "ends inside the track at cylinder 7, head 0"},
        {"imagedisk cut inside a track header", ByteBuffer(imd.begin(), imd.begin() + 34),
         "ends inside a track header"},
        {"imagedisk mode", badMode, "holds mode 9"},
        {"imagedisk record type", badRecord, "record type 9"},
        {"teledisk without its end marker", noMarker, "no end marker"},
        {"teledisk comment failing its CRC",
         testing::teleDiskFile(tracks(), {TeleDiskEncoding::raw, false, "A DISK", true}),
         "the comment block fails its CRC"},
        {"teledisk cut inside a sector", ByteBuffer(td0.begin(), td0.end() - 100),
         "ends inside the sector at cylinder 7, head 1"},
        {"teledisk compressed by version 1", oldPacked, "before version 2.0"},
        {"teledisk with more tracks than a disk", tooManyTracks, "more tracks than a disk has"},
        {"raw data one byte short", oneSectorImage(0, ByteBuffer(255, 1)),
         "holds 255 bytes, not 256"},
        {"pattern running past the sector", oneSectorImage(1, ByteBuffer{129, 0, 1, 2}),
         "runs past its 256 bytes"},
        {"pattern ending short", oneSectorImage(1, ByteBuffer{127, 0, 1, 2}),
         "ends after 254 of its 256 bytes"},
        {"pattern cut inside an entry", oneSectorImage(1, ByteBuffer{128, 0, 1}),
         "ends inside an entry"},
        {"run-length block past the sector", oneSectorImage(2, ByteBuffer{2, 65, 1, 2, 3, 4}),
         "runs past its 256 bytes"},
        {"run-length literal past the sector",
         [] {
             ByteBuffer data{0, 255};
             data.resize(257, 7);
             data.push_back(0);
             data.push_back(2);
             data.push_back(8);
             data.push_back(9);
             return oneSectorImage(2, data);
         }(),
         "runs past its 256 bytes"},
        {"run-length cut inside a block", oneSectorImage(2, ByteBuffer{1, 128, 5}),
         "ends inside a block"},
        {"unknown encoding", oneSectorImage(3, ByteBuffer(256, 0)), "encoding 3"},
        {"data block longer than any encoding", oneSectorImage(0, ByteBuffer(800, 0)),
         "is 801 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(c.bytes);
        ASSERT_FALSE(unpacked.ok());
        // A substring search, so a row names only the part of the message that tells the fault.
        EXPECT_NE(unpacked.error().message.find(c.want), std::string::npos)
            << unpacked.error().message;
    }
}

TEST(ArchivedImage, EveryCutOfACompressedImageIsRefusedOrRead) {
    // However the compressed stream is cut, the reader ends: refused, or read with damage.
    const ByteBuffer packed =
        testing::teleDiskFile(tracks(), {TeleDiskEncoding::runLength, true, "CUT"});
    // Cuts start at 12, just past the fixed header, and step by 97 bytes so they land at many
    // points of the stream. The loop finishing at all is part of the check.
    for (std::size_t keep = 12; keep < packed.size(); keep += 97) {
        const Result<UnpackedArchive, Refusal> unpacked =
            unpackArchive(ByteView(packed).first(keep));
        if (unpacked.ok()) {
            // A cut image that is still read stays bounded: 256×2×256 blocks of 256 bytes, or
            // 33,554,432 bytes.
            EXPECT_LE(unpacked.value().image.size(), std::size_t{256} * 2 * 256 * blockBytes);
        }
    }
}

TEST(ArchivedImage, SectorsOfOtherSizesAreSkippedAndCounted) {
    // A track of 512-byte sectors among the 256-byte ones: skipped, the rest read.
    ByteBuffer archive = testing::imageDiskFile(tracks(), "");
    const ByteBuffer extra{5, 9, 0, 1, 2, 1, 2, 0x41};  // cylinder 9: one filled 512-byte sector
    archive.insert(archive.end(), extra.begin(), extra.end());
    // A track of no sectors says nothing of their size: any size code goes.
    const ByteBuffer empty{5, 10, 0, 0, 71};
    archive.insert(archive.end(), empty.begin(), empty.end());
    const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
    // Exactly one sector is skipped, the 512-byte one; the empty track adds none.
    EXPECT_EQ(unpacked.value().skippedSectors, 1U);
    EXPECT_TRUE(unpacked.value().image == volume());
}

TEST(ArchivedImage, ASectorStoredTwiceKeepsItsSoundCopy) {
    // Sector 3 of the first track stored again after the track's own sectors: a sound copy
    // replaces a damaged one, a damaged copy never replaces a sound one, and of two sound
    // copies whose data differ the first is kept and the difference told.
    struct Case {
        std::string_view name;
        SectorState first;
        SectorState again;
        bool againAlike;    // the copy holds the sector's own bytes, else 0x55s
        std::uint8_t want;  // the byte the sector then holds
        std::vector<DamagedSector> damage;
        std::vector<DifferingCopies> differing;
    };
    // Under the default layout, sector 3 of track 0 is block 3, so own holds that block's bytes.
    const ByteBuffer own(volume().begin() + 3 * blockBytes, volume().begin() + 4 * blockBytes);
    const std::vector<Case> cases{
        {"bad, then sound", SectorState::markedBad, SectorState::sound, false, 0x55, {}, {}},
        {"sound, then bad", SectorState::sound, SectorState::markedBad, false, own[0], {}, {}},
        {"sound, then sound unlike",
         SectorState::sound,
         SectorState::sound,
         false,
         own[0],
         {},
         {{0, 0, 3, 3, 2}}},
        {"sound, then sound alike", SectorState::sound, SectorState::sound, true, own[0], {}, {}},
        {"bad, then bad",
         SectorState::markedBad,
         SectorState::markedBad,
         false,
         own[0],
         {{0, 0, 3, SectorDamage::markedBad, 3, 1}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ArchivedTrack> list = tracks();
        list[0].sectors[3].state = c.first;
        // The second copy is appended after the track's own 16 sectors and holds either block 3's
        // bytes or 0x55s, with the row's state.
        testing::ArchivedSector again =
            testing::sectorNumbered(3, c.againAlike ? own : ByteBuffer(blockBytes, 0x55), c.again);
        list[0].sectors.push_back(again);
        for (const ByteBuffer& archive :
             {testing::imageDiskFile(list, ""), testing::teleDiskFile(list, {})}) {
            const Result<UnpackedArchive, Refusal> unpacked = unpackArchive(archive);
            ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
            // Only the first byte of block 3 is compared: own[0] when the first copy is kept, 0x55
            // when the later copy replaced it.
            EXPECT_EQ(unpacked.value().image[3 * blockBytes], c.want);
            // Damage remains only when both copies are bad.
            EXPECT_EQ(unpacked.value().damage, c.damage);
            EXPECT_EQ(unpacked.value().differingCopies, c.differing);
        }
    }
}

TEST(ArchivedImage, ABlockIsNamedByWhatHoldsIt) {
    // The fixture: header at 0, directory at 2, NOTES at 3, COUNTS 4 to 6, NOISE 7 to 156.
    struct Case {
        std::uint64_t block;
        bool volumeHeader;
        bool directory;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases{
        {0, true, false, {}},         {1, false, false, {}},          {2, false, true, {}},
        {3, false, false, {"NOTES"}}, {4, false, false, {"COUNTS"}},  {6, false, false, {"COUNTS"}},
        {7, false, false, {"NOISE"}}, {156, false, false, {"NOISE"}}, {157, false, false, {}},
        {255, false, false, {}},      {1000, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const BlockHolders holders = holdersOf(volume(), c.block);
        EXPECT_EQ(holders.volumeHeader, c.volumeHeader);
        EXPECT_EQ(holders.directory, c.directory);
        EXPECT_EQ(holders.files, c.files);
        // any() is true exactly when the block has some holder.
        EXPECT_EQ(holders.any(), c.volumeHeader || c.directory || !c.files.empty());
    }
    // Two files claiming one block are both named, in directory order.
    testing::VolumeAssembler overlapping;
    overlapping.addFile("FIRST", 0xE214, ByteBuffer(blockBytes, 1));
    lif::DirectoryEntry second = testing::makeEntry("SECOND", 0xE214);
    // SECOND's slot is set by hand to claim block 3 for one block. FIRST, added before it, also
    // occupies block 3, so holdersOf names both in slot order.
    second.startRecord = 3;
    second.fileLength = 1;
    overlapping.addSlot(second);
    EXPECT_EQ(holdersOf(overlapping.build(), 3).files,
              (std::vector<std::string>{"FIRST", "SECOND"}));
}

}  // namespace
}  // namespace lifcard::lif
