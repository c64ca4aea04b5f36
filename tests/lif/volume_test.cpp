// Writing LIF volumes: the header, dates, media, lone LIF files and the layout of an image
// being edited, each checked against bytes written out by hand or read back by the reader.
#include "lif/volume.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lif/creation_date.hpp"
#include "lif/lif_file.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

constexpr std::size_t blockBytes = 256;

TEST(VolumeHeaderEncoding, WritesEveryFieldWhereTheReaderFindsIt) {
    const Medium& disk = media[0];
    const VolumeHeader volume =
        newVolumeHeader(disk, 39, "GAMES", {0x86, 0x03, 0x14, 0x10, 0x05, 0x42});
    const auto bytes = encodeVolumeHeader(volume);
    const std::array<std::uint8_t, 42> want{
        0x80, 0x00, 'G',  'A',  'M',  'E',  'S',  ' ',  0x00, 0x00, 0x00, 0x02, 0x10, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4D,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x86, 0x03, 0x14, 0x10, 0x05, 0x42};
    EXPECT_EQ(bytes, want);
    const std::optional<VolumeHeader> back = parseVolumeHeader(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->volumeLabel, "GAMES ");
    EXPECT_EQ(back->directoryBlocks, 39U);
    EXPECT_EQ(back->initialisationDate, volume.initialisationDate);
}

TEST(Media, HaveTheirSizesAndDirectories) {
    struct Case {
        std::string_view name;
        std::uint32_t blocks;
        std::uint32_t directoryBlocks;
    };
    const Case cases[] = {{"9114", 2464, 63},      {"82161", 512, 8},       {"hdrive1", 2560, 63},
                          {"hdrive2", 8000, 125},  {"hdrive4", 16000, 250}, {"hdrive8", 32000, 250},
                          {"hdrive16", 64000, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Medium* medium = mediumNamed(c.name);
        ASSERT_NE(medium, nullptr);
        EXPECT_EQ(medium->blocks(), c.blocks);
        EXPECT_EQ(defaultDirectoryBlocks(*medium), c.directoryBlocks);
    }
    EXPECT_EQ(mediumNamed("9115"), nullptr);
    for (const std::uint32_t blocks : {1U, 17U, 48U, 64U, 2464U, 1U << 20U}) {
        SCOPED_TRACE(blocks);
        EXPECT_EQ(mediumOfBlocks(blocks).blocks(), blocks);
    }
    // A volume of a given size gets one entry for every 8 blocks.
    EXPECT_EQ(defaultDirectoryBlocks(mediumOfBlocks(2464)), 39U);
    EXPECT_EQ(defaultDirectoryBlocks(mediumOfBlocks(1)), 1U);
}

TEST(CreationDateEncoding, WritesBcdOrNoDate) {
    struct Case {
        std::string_view name;
        std::int64_t seconds;
        CreationDateBytes want;
    };
    const Case cases[] = {
        {"the first second of 1970", 0, {0x70, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {"29 February 2000", 951782400, {0x00, 0x02, 0x29, 0x00, 0x00, 0x00}},
        {"an afternoon of 2023", 1700000000, {0x23, 0x11, 0x14, 0x22, 0x13, 0x20}},
        {"the last second of 2069", 3155759999, {0x69, 0x12, 0x31, 0x23, 0x59, 0x59}},
        {"2070 has no two-digit year", 3155760000, {}},
        {"1969 neither", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeCreationDate(civilTime(c.seconds)), c.want);
    }
}

TEST(LoneLifFile, IsKnownByItsTwoLengths) {
    // A BASIC file of 300 nibbles (150 bytes) in one block.
    const DirectoryEntry basic = testing::makeEntry("GAME", 0xE214, {0x2C, 0x01, 0x00, 0x00});
    DirectoryEntry oneBlock = basic;
    oneBlock.fileLength = 1;
    DirectoryEntry empty = oneBlock;
    empty.fileType = 0xFFFF;
    // 301 nibbles: the last byte holds one nibble.
    DirectoryEntry odd = testing::makeEntry("ODD", 0xE214, {0x2D, 0x01, 0x00, 0x00});
    odd.fileLength = 1;
    // A TEXT entry's ImplementationBytes hold no length: 16 nibbles here mean nothing.
    DirectoryEntry text = testing::makeEntry("NOTES", 0x0001, {0x10, 0x00, 0x00, 0x00});
    text.fileLength = 1;
    DirectoryEntry controlName = oneBlock;
    controlName.fileName = "GAME\x1B";
    const std::string source(3525, 'x');
    const ByteBuffer textStart(source.begin(), source.end());
    struct Case {
        std::string_view name;
        ByteBuffer file;
        bool lifFile;
        bool cutShort;
    };
    const Case cases[] = {
        {"entry and whole blocks", testing::lifFile(oneBlock, ByteBuffer(256, 1)), true, false},
        {"cut at the announced body", testing::lifFile(oneBlock, ByteBuffer(150, 1)), true, false},
        {"between the two, read padded", testing::lifFile(oneBlock, ByteBuffer(151, 1)), true,
         false},
        {"shorter than announced", testing::lifFile(oneBlock, ByteBuffer(149, 1)), false, true},
        {"longer than its blocks", testing::lifFile(oneBlock, ByteBuffer(257, 1)), false, false},
        {"an entry alone, FileLength 0", testing::lifFile(basic, {}), true, false},
        {"an odd nibble count rounds up", testing::lifFile(odd, ByteBuffer(151, 1)), true, false},
        {"one byte short of it", testing::lifFile(odd, ByteBuffer(150, 1)), false, true},
        {"a TEXT file of whole blocks", testing::lifFile(text, ByteBuffer(256, 1)), true, false},
        {"a TEXT file cut where its bytes 28-30 would say",
         testing::lifFile(text, ByteBuffer(8, 1)), false, true},
        {"an empty slot's entry", testing::lifFile(empty, ByteBuffer(256, 1)), false, false},
        {"shorter than an entry", ByteBuffer(31, 0xE2), false, false},
        // Only a plausible entry makes a LIF file, whole or cut short.
        {"a name with a control byte", testing::lifFile(controlName, ByteBuffer(256, 1)), false,
         false},
        {"a text that looks like a cut entry", textStart, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recogniseLoneLifFile(c.file).has_value(), c.lifFile);
        EXPECT_EQ(isCutShortLifFile(c.file), c.cutShort);
    }
}

// An entry is a file's when a LIF reader would take it for one: a printable name, a type that
// holds a file, lengths that fit the largest volume.
TEST(LoneLifFile, IsKnownByAPlausibleEntry) {
    const auto entryWith = [](const std::function<void(ByteBuffer&)>& change) {
        ByteBuffer entry =
            testing::lifFile(testing::makeEntry("GAME", 0xE214, {0x2C, 0x01, 0, 0}), {});
        change(entry);
        return entry;
    };
    const auto put32 = [](ByteBuffer& entry, std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            entry[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    struct Case {
        std::string_view name;
        ByteBuffer entry;
        bool want;
    };
    const Case cases[] = {
        {"a BASIC file", entryWith([](ByteBuffer&) {}), true},
        {"Roman-8 from A0 up", entryWith([](ByteBuffer& e) {
             e[4] = 0xA0;
             e[5] = 0xFF;
         }),
         true},
        {"a byte 9F", entryWith([](ByteBuffer& e) { e[9] = 0x9F; }), false},
        {"a DEL", entryWith([](ByteBuffer& e) { e[0] = 0x7F; }), false},
        {"a NUL in the padding", entryWith([](ByteBuffer& e) { e[9] = 0x00; }), false},
        {"type 0", entryWith([](ByteBuffer& e) { e[10] = e[11] = 0x00; }), false},
        {"type FFFF", entryWith([](ByteBuffer& e) { e[10] = e[11] = 0xFF; }), false},
        {"the blocks of the largest volume",
         entryWith([&](ByteBuffer& e) { put32(e, 16, largestVolumeBlocks); }), true},
        {"a block more", entryWith([&](ByteBuffer& e) { put32(e, 16, largestVolumeBlocks + 1); }),
         false},
        {"records of more bytes than the largest volume", entryWith([](ByteBuffer& e) {
             e[10] = 0xE0;
             e[11] = 0xF0;
             e[28] = e[29] = e[30] = e[31] = 0xFF;
         }),
         false},
        {"a text", ByteBuffer(40, 'x'), false},
        {"31 bytes", ByteBuffer(31, 0x41), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlausibleEntry(c.entry), c.want);
    }
}

// The files a reader finds in `image`: name, type, StartRecord, FileLength.
std::vector<std::tuple<std::string, std::uint16_t, std::uint32_t, std::uint32_t>> readBack(
    ByteView image) {
    const VolumeHeader volume = *parseVolumeHeader(image);
    std::vector<std::tuple<std::string, std::uint16_t, std::uint32_t, std::uint32_t>> files;
    for (const DirectorySlot& slot : DirectoryWalk(image, volume)) {
        files.emplace_back(slot.entry.fileName, slot.entry.fileType, slot.entry.startRecord,
                           slot.entry.fileLength);
    }
    return files;
}

std::uint16_t typeOfSlot(ByteView image, std::uint64_t slot) {
    return static_cast<std::uint16_t>(*readBigEndian(image, 2 * blockBytes + slot * 32 + 10, 2));
}

VolumeLayout smallVolume(std::uint32_t directoryBlocks = 1) {
    return VolumeLayout::create(newVolumeHeader(mediumOfBlocks(16), directoryBlocks, "", {}), 16);
}

TEST(VolumeLayout, PlacesBodiesInTheFirstGapAndKeepsTheEndMarker) {
    VolumeLayout volume = smallVolume();
    EXPECT_EQ(volume.image().size(), 16U * 256U);
    EXPECT_EQ(typeOfSlot(volume.image(), 0), 0xFFFF);
    ASSERT_TRUE(volume.add(testing::makeEntry("A", 0xE214), ByteBuffer(300, 1)).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("B", 0xE214), ByteBuffer(256, 2)).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("C", 0xE214), ByteBuffer(10, 3)).ok());
    using Files = decltype(readBack({}));
    EXPECT_EQ(readBack(volume.image()), (Files{{"A         ", 0xE214, 3, 2},
                                               {"B         ", 0xE214, 5, 1},
                                               {"C         ", 0xE214, 6, 1}}));
    EXPECT_EQ(typeOfSlot(volume.image(), 3), 0xFFFF);
    // The body is padded with zeros to whole blocks.
    EXPECT_EQ(volume.image()[3 * 256 + 299], 1);
    EXPECT_EQ(volume.image()[3 * 256 + 300], 0);

    volume.remove(*volume.findFile("B"));
    EXPECT_EQ(typeOfSlot(volume.image(), 1), 0x0000);  // a purged slot
    EXPECT_EQ(volume.usage().freeBlocks, 16U - 3U - 3U);
    // A one-block body takes the freed gap and the purged slot; a two-block one cannot.
    ASSERT_TRUE(volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(2, 4)).ok());
    EXPECT_EQ(std::get<2>(readBack(volume.image())[1]), 5U);
    ASSERT_TRUE(volume.add(testing::makeEntry("E", 0xE214), ByteBuffer(512, 5)).ok());
    EXPECT_EQ(std::get<2>(readBack(volume.image())[3]), 7U);
}

TEST(VolumeLayout, RefusesWhatDoesNotFitAndChangesNothing) {
    VolumeLayout volume = smallVolume();
    ASSERT_TRUE(volume.add(testing::makeEntry("A", 0xE214), ByteBuffer(blockBytes * 5, 1)).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("B", 0xE214), ByteBuffer(blockBytes * 3, 1)).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("C", 0xE214), ByteBuffer(blockBytes * 3, 1)).ok());
    volume.remove(*volume.findFile("B"));
    const ByteBuffer before(volume.image().begin(), volume.image().end());
    const auto split = volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(blockBytes * 4, 1));
    ASSERT_FALSE(split.ok());
    EXPECT_EQ(split.error().message,
              "no room in one piece: it needs 4 blocks, the volume has 5 free but at most 3 "
              "together");
    EXPECT_EQ(split.error().remedy, Remedy::compact);
    // Exactly as much as is free, in two pieces: compacting still makes the room.
    const auto exact = volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(blockBytes * 5, 1));
    ASSERT_FALSE(exact.ok());
    EXPECT_EQ(exact.error().message,
              "no room in one piece: it needs 5 blocks, the volume has 5 free but at most 3 "
              "together");
    EXPECT_EQ(exact.error().remedy, Remedy::compact);
    const auto full = volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(blockBytes * 6, 1));
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message, "the volume is full: it needs 6 blocks, 5 are free");
    EXPECT_EQ(ByteBuffer(volume.image().begin(), volume.image().end()), before);

    const Result<bool, Refusal> compacted = volume.compact();
    ASSERT_TRUE(compacted.ok());
    EXPECT_TRUE(compacted.value());  // C moved
    using Files = decltype(readBack({}));
    EXPECT_EQ(readBack(volume.image()),
              (Files{{"A         ", 0xE214, 3, 5}, {"C         ", 0xE214, 8, 3}}));
    EXPECT_EQ(typeOfSlot(volume.image(), 2), 0xFFFF);  // the purged slot is gone
    // Once compact, nothing moves.
    const ByteBuffer compact(volume.image().begin(), volume.image().end());
    const Result<bool, Refusal> again = volume.compact();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    EXPECT_EQ(ByteBuffer(volume.image().begin(), volume.image().end()), compact);
    EXPECT_TRUE(volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(blockBytes * 5, 1)).ok());
}

TEST(VolumeLayout, TakesAWantedPlaceOnlyWhenItIsFree) {
    VolumeLayout volume = smallVolume();
    ASSERT_TRUE(volume.add(testing::makeEntry("A", 0xE214), ByteBuffer(256, 1), 10).ok());
    // Block 11 begins the second gap; the first one would hold the body too.
    ASSERT_TRUE(volume.add(testing::makeEntry("E", 0xE214), ByteBuffer(256, 1), 11).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("B", 0xE214), ByteBuffer(512, 1), 9).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("C", 0xE214), ByteBuffer(256, 1), 15).ok());
    ASSERT_TRUE(volume.add(testing::makeEntry("D", 0xE214), ByteBuffer(512, 1), 15).ok());
    // Each entry stands where its StartRecord puts it in the directory.
    using Files = decltype(readBack({}));
    EXPECT_EQ(readBack(volume.image()),
              (Files{{"B         ", 0xE214, 3, 2},  // 9 and 10 are not both free
                     {"D         ", 0xE214, 5, 2},  // 15 and 16: past the volume's end
                     {"A         ", 0xE214, 10, 1},
                     {"E         ", 0xE214, 11, 1},
                     {"C         ", 0xE214, 15, 1}}));
}

TEST(VolumeLayout, DirectoryFullIsRefused) {
    VolumeLayout volume = smallVolume();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(volume.add(testing::makeEntry("F" + std::to_string(i), 0xE214), {}).ok());
    }
    const auto ninth = volume.add(testing::makeEntry("F8", 0xE214), {});
    ASSERT_FALSE(ninth.ok());
    EXPECT_EQ(ninth.error().message, "the directory is full (8 entries)");
}

TEST(VolumeLayout, OpensOnlyLifVolumesWithTheirDirectoryInside) {
    testing::VolumeAssembler assembler;
    assembler.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    ByteBuffer image = assembler.build();
    EXPECT_TRUE(VolumeLayout::open(image).ok());
    ByteBuffer notLif = image;
    notLif[0] = 0;
    EXPECT_FALSE(VolumeLayout::open(notLif).ok());
    ByteBuffer cut(image.begin(), image.begin() + 2 * blockBytes + 100);
    EXPECT_FALSE(VolumeLayout::open(cut).ok());
}

TEST(VolumeLayout, ClearsTheSlotsBehindTheEndMarkerAndFreesTheirBlocks) {
    // A directory an HP-71 left after packing: an end marker, then a deleted file's entry and
    // a zeroed slot. Every slot behind the marker becomes unused, and the deleted file's block
    // is free for the next body.
    testing::VolumeAssembler assembler;
    assembler.directory(2, 1);
    assembler.addFile("A", 0xE214, ByteBuffer(256, 1));
    assembler.addSlot(testing::makeEntry("", 0xFFFF));
    auto& stale = assembler.addSlot(testing::makeEntry("OLD", 0xE214));
    stale.startRecord = 4;
    stale.fileLength = 1;
    assembler.addSlot(testing::makeEntry("", 0x0000));
    assembler.minimumSize(16 * blockBytes);
    Result<VolumeLayout, Refusal> volume = VolumeLayout::open(assembler.build());
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume.value().clearedSlots(), 1U);
    EXPECT_EQ(volume.value().files().size(), 1U);
    ASSERT_TRUE(volume.value().add(testing::makeEntry("B", 0xE214), ByteBuffer(256, 2)).ok());
    using Files = decltype(readBack({}));
    EXPECT_EQ(readBack(volume.value().image()),
              (Files{{"A         ", 0xE214, 3, 1}, {"B         ", 0xE214, 4, 1}}));
    for (std::uint64_t slot = 2; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        const ByteView bytes = volume.value().slotBytes(slot);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xFF; }));
    }
}

// How full a volume is, counted from its directory's slots alone and from its layout: the
// files before the end marker take their blocks, clipped to the body area; an empty body splits
// its gap for placing but not for counting; a refusal is the layout's.
TEST(VolumeUsage, IsCountedAloneAsTheLayoutCountsIt) {
    struct Slot {
        std::uint16_t type;
        std::uint32_t start;
        std::uint32_t length;
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        std::uint64_t files, used, free, largest;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> freeRuns;
    };
    // A volume of 20 blocks whose one directory block (8 slots) is block 2: bodies from block 3.
    const std::vector<Case> cases{
        {"a purged slot, the end marker, a deleted file behind it",
         {{0xE214, 3, 2}, {0x0000, 5, 1}, {0xE214, 8, 3}, {0xFFFF, 0, 0}, {0xE214, 5, 4}},
         2,
         5,
         12,
         9,
         {{5, 3}, {11, 9}}},
        {"an empty body",
         {{0xE214, 3, 1}, {0xE214, 10, 0}, {0xFFFF, 0, 0}},
         2,
         1,
         16,
         10,
         {{4, 16}}},
        {"overlapping, into the directory, past the end",
         {{0xE214, 3, 4}, {0xE214, 5, 4}, {0xE214, 1, 3}, {0xE214, 18, 5}, {0xFFFF, 0, 0}},
         4,
         8,
         9,
         9,
         {{9, 9}}},
        {"a full directory",
         {{0xE214, 3, 1},
          {0xE214, 4, 1},
          {0xE214, 5, 1},
          {0xE214, 6, 1},
          {0xE214, 7, 1},
          {0xE214, 8, 1},
          {0xE214, 9, 1},
          {0xE214, 10, 1}},
         8,
         8,
         9,
         9,
         {{11, 9}}},
    };
    const auto fields = [](const VolumeUsage& usage) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
        for (const BlockRange& run : usage.freeRuns) {
            runs.emplace_back(run.start, run.length);
        }
        return std::tuple(usage.files, usage.usedBlocks, usage.freeBlocks, usage.largestGap,
                          usage.totalBlocks, runs);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::VolumeAssembler assembler;
        assembler.directory(2, 1);
        assembler.header().tracksPerSurface = 1;
        assembler.header().numberOfSurfaces = 1;
        assembler.header().blocksPerTrack = 20;
        assembler.minimumSize(20 * blockBytes);
        for (const Slot& slot : c.slots) {
            auto& entry = assembler.addSlot(testing::makeEntry("F", slot.type));
            entry.startRecord = slot.start;
            entry.fileLength = slot.length;
        }
        const ByteBuffer image = assembler.build();
        const auto expected =
            std::tuple(c.files, c.used, c.free, c.largest, std::uint64_t{20}, c.freeRuns);
        // The whole image, and its header and directory alone in an image of 20 blocks.
        for (const std::uint64_t held :
             {std::uint64_t{image.size()}, std::uint64_t{3 * blockBytes}}) {
            SCOPED_TRACE(held);
            const ByteBuffer beginning(image.begin(),
                                       image.begin() + static_cast<std::ptrdiff_t>(held));
            const Result<VolumeUsage, Refusal> alone = volumeUsage(beginning, 20 * blockBytes);
            ASSERT_TRUE(alone.ok());
            EXPECT_EQ(fields(alone.value()), expected);
            Result<VolumeLayout, Refusal> layout = VolumeLayout::open(beginning, 20 * blockBytes);
            ASSERT_TRUE(layout.ok());
            EXPECT_EQ(fields(layout.value().usage()), expected);
        }
    }
    testing::VolumeAssembler assembler;
    assembler.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    ByteBuffer notLif = assembler.build();
    notLif[0] = 0;
    const Result<VolumeUsage, Refusal> alone = volumeUsage(notLif, notLif.size());
    ASSERT_FALSE(alone.ok());
    EXPECT_EQ(alone.error().message, "not a LIF volume (VolumeID other than 8000)");
    EXPECT_EQ(VolumeLayout::open(notLif).error().message, alone.error().message);
}

TEST(UnusedSlots, EveryByteCountsAndTheMarkerIsFoundFromWhereAsked) {
    // Unused slots only: every byte 0xFF, however long, and no byte of any other value at any
    // place, across block borders.
    for (const std::size_t size : {0, 1, 255, 256, 257, 600, 4096}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(unusedSlotsOnly(ByteBuffer(size, 0xFF)));
    }
    for (std::size_t at = 0; at < 600; ++at) {
        ByteBuffer bytes(600, 0xFF);
        bytes[at] = 0xFE;
        EXPECT_FALSE(unusedSlotsOnly(bytes)) << at;
    }
    // A directory of 2 blocks at block 2 with the end marker in slot 9 (block 3): found from
    // any byte before the slot's end, not from one past its start.
    testing::VolumeAssembler assembler;
    assembler.directory(2, 2);
    for (int n = 0; n < 9; ++n) {
        assembler.addSlot(testing::makeEntry("F" + std::to_string(n), 0xE214));
    }
    assembler.addSlot(testing::makeEntry("", 0xFFFF));
    assembler.minimumSize(4 * blockBytes);
    const ByteBuffer image = assembler.build();
    const VolumeHeader header = parseVolumeHeader(image).value();
    const std::uint64_t marker = 2 * blockBytes + std::uint64_t{9} * 32;
    EXPECT_TRUE(holdsEndMarker(image, header, 0));
    EXPECT_TRUE(holdsEndMarker(image, header, marker));
    EXPECT_FALSE(holdsEndMarker(image, header, marker + 1));
    EXPECT_FALSE(holdsEndMarker(ByteView(image).first(marker + 31), header, 0)) << "cut short";
}

TEST(VolumeLayout, NamesFollowTheirEntriesWhenEntriesMove) {
    // A in block 3, B in block 5, C in block 6, the slots after them unused: a file of one
    // block goes into block 4, its entry into slot 1, and B and C move down a slot each. The
    // names are asked before and after, so that what answers first is kept up to date.
    testing::VolumeAssembler assembler;
    assembler.directory(2, 1);
    for (const auto& [name, start] : {std::pair{"A", 3U}, {"B", 5U}, {"C", 6U}}) {
        DirectoryEntry& entry = assembler.addSlot(testing::makeEntry(name, 0xE214));
        entry.startRecord = start;
        entry.fileLength = 1;
    }
    assembler.minimumSize(16 * blockBytes);
    ByteBuffer image = assembler.build();
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(2 * blockBytes + std::size_t{3} * 32),
              image.begin() + static_cast<std::ptrdiff_t>(3 * blockBytes), 0xFF);
    Result<VolumeLayout, Refusal> volume = VolumeLayout::open(image);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume.value().filesNamed("B"), std::vector<std::uint64_t>{1});
    ASSERT_EQ(volume.value().add(testing::makeEntry("X", 0xE214), ByteBuffer(256, 2)).value(), 1U);
    for (const auto& [name, slot] : {std::pair{"A", 0U}, {"X", 1U}, {"B", 2U}, {"C", 3U}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(volume.value().filesNamed(name), std::vector<std::uint64_t>{slot});
        EXPECT_EQ(volume.value().findFile(name), slot);
    }
    volume.value().rename(2, "C");
    EXPECT_EQ(volume.value().filesNamed("C"), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(volume.value().filesNamed("B").empty());
}

}  // namespace
}  // namespace lifcard::lif
