// An HP-71 file as hexadecimal nibbles, read as the LIF file the HP-71 would copy it to.
#include "lif/hp71_ram_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lif/file_form.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::AssemblerMagic;
using testing::MemoryFile;
using testing::memoryFileDigits;

// One byte per character, so text may hold any byte, zeros included, when built from a sized
// `std::string`.
ByteBuffer bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// 0, 1, ... 15, 0, 1, ...: `count` nibbles.
std::vector<std::uint8_t> countingNibbles(std::size_t count) {
    std::vector<std::uint8_t> nibbles;
    for (std::size_t n = 0; n < count; ++n) {
        // The count wraps after 15, so nibble 16 is 0 again.
        nibbles.push_back(static_cast<std::uint8_t>(n % 16));
    }
    return nibbles;
}

// The bytes countingNibbles(2 * count) packs into, the first nibble of each in the low half:
// 10 32 54 76 98 BA DC FE 10 ...
ByteBuffer countingPairs(std::size_t count) {
    // Sixteen counting nibbles pack into these eight bytes. For example nibbles 0 and 1 give 0x10,
    // because the first goes in the low half.
    const ByteBuffer eight{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    ByteBuffer pairs;
    for (std::size_t n = 0; n < count; ++n) {
        pairs.push_back(eight[n % eight.size()]);
    }
    return pairs;
}

TEST(Hp71RamFile, SpellsTheLifFileTheHp71CopiesToADisk) {
    struct Case {
        std::string_view name;
        MemoryFile file;
        AssemblerMagic magic;
        std::size_t perLine;
        ByteBuffer entry;    // the 32 bytes of the LIF entry, StartRecord 0
        ByteBuffer carried;  // the body's first bytes; the rest of its block is zeros
    };
    // 25 nibbles: the first 24 pack into the 12 counting bytes. The 25th is 24 % 16 = 8, alone in
    // the low half of a last byte, giving 0x08.
    ByteBuffer lexBody = countingPairs(12);
    lexBody.push_back(0x08);  // the odd last nibble
    // The two LEX cases differ only in the magic's byte order and expect the same entry and body,
    // so the magic does not change the result. The program's 600 nibbles fill 300 bytes, more than
    // one 256-byte block, in lines of 64 digits. The secure text's type follows the 0x0001 to
    // 0xE0D1 mapping tested below.
    const std::vector<Case> cases{
        {"a LEX of 25 nibbles after the magic of a little-endian host",
         {"KEYLEX", 0xE208, 0, "1234", "870615", countingNibbles(25)},
         AssemblerMagic::littleEndian,
         0,
         bytes(std::string("KEYLEX    \xE2\x08\0\0\0\0\0\0\0\x01\x87\x06\x15\x12\x34\0\x80\x01"
                           "\x19\0\0\0",
                           32)),
         lexBody},
        {"the same after the magic of a big-endian host",
         {"KEYLEX", 0xE208, 0, "1234", "870615", countingNibbles(25)},
         AssemblerMagic::bigEndian,
         0,
         bytes(std::string("KEYLEX    \xE2\x08\0\0\0\0\0\0\0\x01\x87\x06\x15\x12\x34\0\x80\x01"
                           "\x19\0\0\0",
                           32)),
         lexBody},
        {"a secure BASIC program as an emulator dumps it, in lines",
         {"PROG", 0xE214, 1, "0905", "991231", countingNibbles(600)},
         AssemblerMagic::none,
         64,
         bytes(std::string("PROG      \xE2\x15\0\0\0\0\0\0\0\x02\x99\x12\x31\x09\x05\0\x80\x01"
                           "\x58\x02\0\0",
                           32)),
         countingPairs(300)},
        {"a text",
         {"NOTES", 0x0001, 0, "0000", "860101", {0, 0, 2, 0, 1, 4, 2, 4, 0xF, 0xF, 0xF, 0xF}},
         AssemblerMagic::none,
         0,
         bytes(std::string("NOTES     \0\x01\0\0\0\0\0\0\0\x01\x86\x01\x01\0\0\0\x80\x01\0\0\0\0",
                           32)),
         {0x00, 0x02, 0x41, 0x42, 0xFF, 0xFF}},
        {"a secure text",
         {"NOTES", 0x0001, 1, "0000", "860101", {0, 0, 2, 0, 1, 4, 2, 4, 0xF, 0xF, 0xF, 0xF}},
         AssemblerMagic::none,
         0,
         bytes(std::string(
             "NOTES     \xE0\xD1\0\0\0\0\0\0\0\x01\x86\x01\x01\0\0\0\x80\x01\x0C\0\0\0", 32)),
         {0x00, 0x02, 0x41, 0x42, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string digits = memoryFileDigits(c.file, c.magic, c.perLine);
        // The digits alone, not the name OUT.HEX, must lead recognition to the HP-71 hex form.
        EXPECT_EQ(recogniseFile(bytes(digits), "OUT.HEX").form, FileForm::hp71HexFile);
        const Result<SpelledLifFile, Refusal> spelled = spelledLifFile(bytes(digits));
        ASSERT_TRUE(spelled.ok()) << spelled.error().message;
        const auto entry = encodeDirectoryEntry(spelled.value().entry);
        EXPECT_EQ(ByteBuffer(entry.begin(), entry.end()), c.entry);
        // `bodyNibbles` keeps the exact count, including an odd last nibble that the byte body
        // cannot show.
        EXPECT_EQ(spelled.value().bodyNibbles, c.file.body.size());
        ByteBuffer body = c.carried;
        // The expected body is the carried bytes padded with zeros to the whole blocks of the
        // entry's file length.
        body.resize(blocksToBytes(spelled.value().entry.fileLength), 0);
        EXPECT_EQ(spelled.value().body, body);
    }
}

TEST(Hp71RamFile, ADumpThatIsNoneIsRefusedOrNamedOtherwise) {
    const MemoryFile lex{"KEYLEX", 0xE208, 0, "1234", "870615", countingNibbles(25)};
    std::string shortOfItsLength = memoryFileDigits(lex, AssemblerMagic::littleEndian);
    // Dropping the last digit leaves 61 of the 62 nibbles the header announces.
    shortOfItsLength.pop_back();
    // With the magic present the file is still taken as an HP-71 dump, so the shortfall is a
    // refusal with a message.
    const Result<SpelledLifFile, Refusal> cut = spelledLifFile(bytes(shortOfItsLength));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(
        cut.error().message,
        "an HP-71 file as hexadecimal nibbles whose header announces 62 nibbles; it holds 61");
    // Without the magic, a file whose digits do not hold its header's length is none.
    std::string noMagic = memoryFileDigits(lex, AssemblerMagic::none);
    noMagic.pop_back();
    // Without the magic, the same shortfall leaves the file recognised as plain text.
    EXPECT_EQ(recogniseFile(bytes(noMagic), "OUT.HEX").form, FileForm::text);
    // A name that starts with a digit is no HP-71 file name, so the dump is not recognised.
    const MemoryFile badName{"1ABC", 0xE208, 0, "1234", "870615", countingNibbles(25)};
    EXPECT_EQ(recogniseFile(bytes(memoryFileDigits(badName, AssemblerMagic::none)), "OUT.HEX").form,
              FileForm::text);
    const MemoryFile data{"RECS", 0xE0F0, 0, "1234", "870615", countingNibbles(24)};
    // A file of type 0xE0F0 with 24 nibbles is refused when spelled as a LIF file.
    EXPECT_FALSE(spelledLifFile(bytes(memoryFileDigits(data, AssemblerMagic::none))).ok());
}

TEST(Hp71RamFile, TheLifTypeOfEachMemoryType) {
    struct Case {
        std::uint16_t memoryType;
        std::uint8_t flags;
        std::uint16_t lifType;
    };
    // Some types take the whole flag value added (0xE214 plus 0 to 3, 0xE208 plus 3, 0xE204 plus
    // 2). Others take only a flag of 1 (0xE20C, 0x0001 to 0xE0D1). Some take none (0xE0D0,
    // 0xE21C).
    const Case cases[] = {
        {0xE214, 0, 0xE214}, {0xE214, 1, 0xE215}, {0xE214, 2, 0xE216}, {0xE214, 3, 0xE217},
        {0xE208, 3, 0xE20B}, {0xE204, 2, 0xE206}, {0xE218, 1, 0xE219}, {0xE20C, 1, 0xE20D},
        {0xE20C, 2, 0xE20C}, {0xE0F0, 1, 0xE0F1}, {0x0001, 1, 0xE0D1}, {0x0001, 2, 0x0001},
        {0xE0D0, 1, 0xE0D0}, {0xE21C, 3, 0xE21C},
    };
    for (const Case& c : cases) {
        // Two traces, so a failure shows both the memory type and the flags.
        SCOPED_TRACE(c.memoryType);
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(lifTypeOfMemoryFile(c.memoryType, c.flags), c.lifType);
    }
}

}  // namespace
}  // namespace lifcard::lif
