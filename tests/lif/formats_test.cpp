// The LIF records and the file-type table.
#include "lif/formats.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using enum ExtractionMode;

// Each row is an inclusive range of codes, and every code in it must map to the row's extension
// and mode. Codes between the rows are not checked here.
TEST(FileTypeTable, MapsEveryListedCodeAndItsHoles) {
    struct Case {
        std::uint16_t first;
        std::uint16_t last;
        std::string_view extension;
        ExtractionMode mode;
    };
    const Case cases[] = {
        {0x0001, 0x0001, ".TXT", text},    {0x0002, 0xE01F, ".UFO", lifFile},
        {0xE020, 0xE020, ".W41", lifFile}, {0xE021, 0xE02F, ".UFO", lifFile},
        {0xE030, 0xE030, ".X41", lifFile}, {0xE040, 0xE040, ".A41", lifFile},
        {0xE050, 0xE050, ".K41", lifFile}, {0xE051, 0xE051, ".R75", lifFile},
        {0xE052, 0xE052, ".T75", lifFile}, {0xE053, 0xE053, ".A75", lifFile},
        {0xE054, 0xE057, ".UFO", lifFile}, {0xE058, 0xE058, ".D75", lifFile},
        {0xE060, 0xE060, ".S41", lifFile}, {0xE070, 0xE070, ".R41", lifFile},
        {0xE080, 0xE080, ".P41", lifFile}, {0xE088, 0xE088, ".B75", lifFile},
        {0xE089, 0xE089, ".L75", lifFile}, {0xE08A, 0xE08A, ".W75", lifFile},
        {0xE08B, 0xE08B, ".R75", lifFile}, {0xE0B0, 0xE0B0, ".B75", lifFile},
        {0xE0D0, 0xE0D0, ".D41", lifFile}, {0xE0D1, 0xE0D1, ".TXT", text},
        {0xE0D2, 0xE0D4, ".UFO", lifFile}, {0xE0D5, 0xE0D5, ".TXT", text},
        {0xE0F0, 0xE0F1, ".DAT", lifFile}, {0xE0F2, 0xE203, ".UFO", lifFile},
        {0xE204, 0xE207, ".BIN", lifFile}, {0xE208, 0xE20B, ".LEX", lifFile},
        {0xE20C, 0xE20D, ".KEY", lifFile}, {0xE20E, 0xE213, ".UFO", lifFile},
        {0xE214, 0xE217, ".BAS", lifFile}, {0xE218, 0xE219, ".FTH", lifFile},
        {0xE21A, 0xE21B, ".UFO", lifFile}, {0xE21C, 0xE21F, ".ROM", raw},
        {0xE220, 0xE221, ".UFO", lifFile}, {0xE222, 0xE223, ".GRA", lifFile},
        {0xE224, 0xE225, ".ADR", lifFile}, {0xE226, 0xE22B, ".UFO", lifFile},
        {0xE22C, 0xE22D, ".OBJ", lifFile}, {0xE22E, 0xE22F, ".SYM", lifFile},
        {0xE230, 0xFFFE, ".UFO", lifFile},
    };
    for (const Case& c : cases) {
        // A 32-bit counter lets the loop pass a row's last code without wrapping a 16-bit value,
        // which could otherwise loop forever at 0xFFFF.
        for (std::uint32_t code = c.first; code <= c.last; ++code) {
            SCOPED_TRACE(code);
            const FileTypeRule rule = ruleForFileType(static_cast<std::uint16_t>(code));
            ASSERT_EQ(rule.extension, c.extension);
            ASSERT_EQ(rule.mode, c.mode);
        }
    }
    // Codes 0x0000 and 0xFFFF lie outside every row and mark empty slots.
    EXPECT_TRUE(isEmptySlot(0x0000));
    EXPECT_TRUE(isEmptySlot(0xFFFF));
    EXPECT_FALSE(isEmptySlot(0x0001));
}

TEST(DirectoryEntry, ParsesEncodesAndRefusesShortSlots) {
    // A 32-byte slot: a 10-byte name, then a 2-byte type, a 4-byte start and a 4-byte length, all
    // big-endian, then 6 date bytes, a 2-byte volume number and 4 implementation bytes.
    const std::uint8_t raw[] = {'W',  'O',  'R',  'K',  'F',  'I',  'L',  'E',  ' ',  ' ',  0xE2,
                                0x14, 0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x12,
                                0x31, 0x23, 0x59, 0x00, 0x80, 0x01, 0x23, 0x01, 0x00, 0x00};
    const auto entry = parseDirectoryEntry(raw, 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileName, "WORKFILE  ");
    EXPECT_EQ(entry->fileType, 0xE214);
    EXPECT_EQ(entry->startRecord, 0x0102U);
    EXPECT_EQ(entry->fileLength, 0xFFFFFFFFU);
    // bodyLength is the block count times 256, so 0xFFFFFFFF blocks need a 64-bit result.
    EXPECT_EQ(entry->bodyLength(), 0xFFFFFFFFULL * 256);
    EXPECT_EQ(entry->creationDate[0], 0x99);
    EXPECT_EQ(entry->volumeNumber, 0x8001);
    EXPECT_EQ(entry->implementationBytes.bytes[0], 0x23);
    EXPECT_EQ(entry->implementationBytes.bytes[1], 0x01);

    // Encoding the parsed entry must reproduce all 32 raw bytes.
    const auto encoded = encodeDirectoryEntry(*entry);
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), std::begin(raw)));

    // A slot needs 32 bytes from the offset: 31 bytes fail, and so does offset 1 in a 32-byte
    // buffer.
    EXPECT_FALSE(parseDirectoryEntry(ByteView(raw).first(31), 0));
    EXPECT_FALSE(parseDirectoryEntry(raw, 1));
}

TEST(VolumeHeader, ReadsEveryReportedField) {
    testing::VolumeAssembler volume;
    // The label keeps its NUL and 0x01 bytes, hence the length-taking string constructor. A track
    // count above 16 bits shows that field is wider.
    volume.label(std::string("\0\0ABC\1", 6)).header().tracksPerSurface = 0x12345;
    const ByteBuffer image = volume.directory(2, 3).build();
    const auto header = parseVolumeHeader(image);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->volumeId, 0x8000);
    EXPECT_EQ(header->volumeLabel, std::string("\0\0ABC\1", 6));
    EXPECT_EQ(header->directoryStart, 2U);
    EXPECT_EQ(header->directoryBlocks, 3U);
    EXPECT_EQ(header->tracksPerSurface, 0x12345U);
    // 35 bytes are too few for a header.
    EXPECT_FALSE(parseVolumeHeader(ByteView(image).first(35)));
}

// Worked rules: by default, bytes 0-2 are a little-endian nibble count. Data types count 16-nibble
// records big-endian, so 3 records give 48. Record types multiply a little-endian count by a
// little-endian size, 2 × 10 bytes, and double the result, giving 40 nibbles. HP-41 counts are
// big-endian: programs in bytes, so 0x0102 bytes give 0x0204 nibbles, and others in registers of
// 16 nibbles, so 0x10 registers give 256.
TEST(ImplementationBytes, AnnounceTheBodyLengthByType) {
    struct Case {
        std::string_view name;
        std::uint16_t fileType;
        std::array<std::uint8_t, 4> bytes;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"24-bit nibble count, byte 3 not counted", 0xE214, {0x23, 0x01, 0x02, 0xFF}, 0x020123},
        {"data: 16 nibbles a record, the count big-endian", 0xE0D0, {0x00, 0x03, 0xFF, 0xFF}, 48},
        {"data: 0x0400 records fill 8,192 bytes", 0xE0D0, {0x04, 0x00, 0x00, 0x00}, 16384},
        {"records: count times size in bytes, twice", 0xE0F0, {0x02, 0x00, 0x0A, 0x00}, 40},
        {"the alternate record type", 0xE0F1, {0x02, 0x00, 0x0A, 0x00}, 40},
        {"products past 32 bits", 0xE0F1, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFULL * 0xFFFF * 2},
        {"a text type other than 0x0001", 0xE0D1, {0x08, 0x00, 0x00, 0x00}, 8},
        // The HP-41 files count big-endian in bytes 0-1: a program in bytes, others in registers.
        {"an HP-41 program of 0x0102 bytes", 0xE080, {0x01, 0x02, 0x00, 0x00}, 0x0204},
        {"HP-41 key assignments, 3 registers", 0xE050, {0x00, 0x03, 0x00, 0x00}, 48},
        {"an HP-41 status file, 0x10 registers", 0xE060, {0x00, 0x10, 0x00, 0x00}, 256},
        {"an HP-41 write-all with X-memory", 0xE020, {0x01, 0x00, 0x00, 0x00}, 4096},
        {"an HP-41 ROM dump, bytes 2-3 not counted", 0xE070, {0x00, 0x02, 0xFF, 0xFF}, 32},
        {"an HP-75 type between them counts nibbles", 0xE052, {0x10, 0x00, 0x00, 0x00}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(announcedBodyNibbles(c.fileType, ImplementationBytes{c.bytes}), c.want);
    }
}

TEST(DirectoryWalk, YieldsTheSlotsHoldingAFileInOrder) {
    testing::VolumeAssembler volume;
    // The two unlisted slots between A and B are skipped, but they still take room, so B sits
    // three 32-byte slots past A, at 512 + 96.
    volume.addFile("A", 0xE214, ByteBuffer(10, 1));
    volume.addSlot(testing::makeEntry("GONE", type::unusedSlot));
    volume.addSlot(testing::makeEntry("", type::emptySlot));
    volume.addFile("B", 0x0001, ByteBuffer(3, 2));
    const ByteBuffer image = volume.minimumSize(630784).build();
    const VolumeHeader header = parseVolumeHeader(image).value();
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const DirectorySlot& slot : DirectoryWalk(image, header)) {
        seen.emplace_back(slot.entry.fileName, slot.offset);
        // Each slot's bytes must be a view of the image at its reported offset.
        EXPECT_TRUE(std::equal(slot.bytes.begin(), slot.bytes.end(), image.begin() + slot.offset));
    }
    const std::vector<std::pair<std::string, std::uint64_t>> want{{"A         ", 512},
                                                                  {"B         ", 512 + 96}};
    EXPECT_EQ(seen, want);
}

// An accepted name runs from one to eight ASCII letters and digits and starts with a letter, of
// either case. A digit first, punctuation, a blank or a non-ASCII byte is refused.
TEST(FileName, AnHp71TakesOneToEightLettersAndDigits) {
    struct Case {
        std::string_view name;
        bool want;
    };
    const Case cases[] = {
        {"CLOCK", true},   {"c1", true},         {"ABCDEFGH", true}, {"ABCDEFGHI", false},
        {"1CLOCK", false}, {"MY-CLOCK", false},  {"", false},        {"A B", false},
        {"CLOCK.", false}, {"\xC9T\xC9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isHp71FileName(c.name), c.want);
    }
}

TEST(VolumeHeader, ItsFirstTwoBytesTellAVolume) {
    // Exactly 0x80 then 0x00 must open the buffer, and a single byte is too short to tell.
    EXPECT_TRUE(beginsAsVolume(ByteBuffer{0x80, 0x00}));
    EXPECT_FALSE(beginsAsVolume(ByteBuffer{0x80, 0x01}));
    EXPECT_FALSE(beginsAsVolume(ByteBuffer{0x00, 0x80}));
    EXPECT_FALSE(beginsAsVolume(ByteBuffer{0x80}));
}

}  // namespace
}  // namespace lifcard::lif
