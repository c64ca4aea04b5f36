// The one recogniser of file forms: every form and the shapes at its borders.
#include "lif/file_form.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lif/hex_nibbles.hpp"
#include "lif/lif_file.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::lifFile;
using testing::makeEntry;

// Copies each char as a byte, so escaped non-ASCII bytes such as \xC9 reach the recogniser
// unchanged.
ByteBuffer bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A LIF file of one FileLength block whose entry announces `announced` nibbles, holding `held`
// body bytes.
ByteBuffer loneFile(std::uint32_t announcedNibbles, std::size_t held) {
    // The count is stored low byte first in bytes 0-1, with byte 2 zero. For example, 512 nibbles
    // are 256 bytes and exactly fill the single block.
    DirectoryEntry entry =
        makeEntry("KEY1", 0xE20C,
                  {static_cast<std::uint8_t>(announcedNibbles & 0xFFU),
                   static_cast<std::uint8_t>((announcedNibbles >> 8U) & 0xFFU), 0, 0});
    // One block puts the body's ceiling at 256 bytes: a held body may fall short of the announced
    // size, match it, or exceed it up to that ceiling.
    entry.fileLength = 1;
    return lifFile(entry, ByteBuffer(held, 0x41));
}

// `file` followed by `count` bytes of `pad`.
ByteBuffer padded(ByteBuffer file, std::size_t count, std::uint8_t pad) {
    file.insert(file.end(), count, pad);
    return file;
}

// An HP-41 lone file of one FileLength block: `count` in bytes 0-1 of ImplementationBytes,
// big-endian, as the HP-41 writes it; `held` body bytes.
ByteBuffer hp41File(std::uint16_t fileType, std::uint16_t count, std::size_t held) {
    // Unlike loneFile, the count goes high byte first. Whether it means bytes or registers depends
    // on fileType, as the formats tests show.
    DirectoryEntry entry = makeEntry(
        "HP41", fileType,
        {static_cast<std::uint8_t>(count >> 8U), static_cast<std::uint8_t>(count & 0xFFU), 0, 0});
    entry.fileLength = 1;
    return lifFile(entry, ByteBuffer(held, 0x41));
}

// Cycles the sixteen digits and adds CRLF after every 64th. For example, 512 digits make eight
// full lines, while 510 leave the last line at 62 digits with no line end.
ByteBuffer hexDigits(std::size_t count) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        text += "0123456789ABCDEF"[n % 16];
        if (n % 64 == 63) {
            text += "\r\n";
        }
    }
    return bytes(text);
}

// Each case gives the expected form and, where they apply, the foreign kind, paddedBytes and
// transferPadBytes, which otherwise default to nullopt and 0.
TEST(FileForm, EachFormAndItsBorders) {
    struct Case {
        std::string_view name;
        ByteBuffer file;
        std::string_view fileName;
        FileForm form;
        std::optional<ForeignKind> foreign = std::nullopt;
        std::uint64_t padded = 0;
        std::uint64_t transferPad = 0;
    };
    // Ctrl-Z may pad a transfer only up to the next multiple of 128 bytes. Zeros may pad up to the
    // next 256. One zero more, or Ctrl-Z followed by zeros, leaves the file unknown.
    constexpr std::uint8_t controlZ = 0x1A;
    // Only the first two bytes, 0x80 0x00, make this a volume, and they win over the .TXT name.
    ByteBuffer volume(600, 0);
    volume[0] = 0x80;
    // A byte above 0x7F, a form feed and CRLF are all Roman-8 text. Ctrl-Z is accepted only as the
    // final byte, which is why ctrlZInside below is unknown.
    ByteBuffer roman8 = bytes("CAF\xC9 au lait\f\r\nsecond line\r\n");
    roman8.push_back(0x1A);  // the old end-of-file mark, as the last byte
    ByteBuffer ctrlZInside = bytes("one\x1Atwo\r\n");
    // The zero byte and 0xF0 keep this from being text, so the name decides: .txt gives text, .rom
    // gives romBody, and no extension gives unknown.
    ByteBuffer binary{0x00, 0x01, 0x02, 0xF0};
    // Worked numbers: 40 announced nibbles are 20 bytes, so 25 held bytes exceed the body and are
    // padded out to the block, 256 - 25 = 231. 52 nibbles are 26 bytes, so 25 held is one short.
    // An HP-41 program of 200 bytes held as 201 pads 55. A .TXT name overrides a PDF or hex dump
    // but not a volume or lone file. A .ROM name turns a cut file or binary into romBody but
    // leaves cards and ZIPs alone. Six bytes fall short of a card header, while eight suffice.
    const std::vector<Case> cases{
        {"the VolumeID alone", {0x80, 0x00}, "V.LIF", FileForm::volume},
        {"a volume named .TXT", volume, "V.TXT", FileForm::volume},
        {"an HP 48 card", bytes("HPHP48-R and more"), "C.CRD", FileForm::card},
        {"an HP 49 card named .ROM", bytes("HPHP49-B"), "C.ROM", FileForm::card},
        {"six bytes of a header", bytes("HPHP48"), "C.CRD", FileForm::text},
        {"a lone LIF file of whole blocks", loneFile(512, 256), "KEY1.DAT", FileForm::lifFile},
        {"a lone LIF file of its announced body", loneFile(50, 25), "KEY1", FileForm::lifFile},
        {"a body between the two, padded", loneFile(40, 25), "KEY1", FileForm::lifFile,
         std::nullopt, 231},
        {"one byte short of the announced body", loneFile(52, 25), "KEY1",
         FileForm::cutShortLifFile},
        {"a lone LIF file named .TXT", loneFile(512, 256), "KEY1.TXT", FileForm::lifFile},
        {"a cut LIF file named .ROM is a ROM body", loneFile(52, 25), "X.ROM", FileForm::romBody},
        {"past its blocks: no LIF file", loneFile(512, 257), "KEY1", FileForm::unknown},
        {"Ctrl-Z to a transfer's 128 bytes", padded(loneFile(512, 256), 96, controlZ), "KEY1",
         FileForm::lifFile, std::nullopt, 0, 96},
        {"zeros to the next 256", padded(loneFile(512, 256), 224, 0), "KEY1", FileForm::lifFile,
         std::nullopt, 0, 224},
        {"one zero past the next 256", padded(loneFile(512, 256), 225, 0), "KEY1",
         FileForm::unknown},
        {"Ctrl-Z then zeros is no padding", padded(padded(loneFile(512, 256), 8, controlZ), 8, 0),
         "KEY1", FileForm::unknown},
        {"HP-41 keys, 3 registers, held whole", hp41File(0xE050, 3, 24), "KEYS", FileForm::lifFile},
        {"HP-41 keys, a byte short", hp41File(0xE050, 3, 23), "KEYS", FileForm::cutShortLifFile},
        {"HP-41 status, 16 registers, a block", hp41File(0xE060, 16, 256), "ST", FileForm::lifFile},
        {"an HP-41 program of 200 bytes", hp41File(0xE080, 200, 200), "PRG", FileForm::lifFile},
        {"an HP-41 program a byte over", hp41File(0xE080, 200, 201), "PRG", FileForm::lifFile,
         std::nullopt, 55},
        {"an HP-41 program a byte short", hp41File(0xE080, 200, 199), "PRG",
         FileForm::cutShortLifFile},
        {"an HP-41 program past its block", hp41File(0xE080, 200, 300), "PRG", FileForm::unknown},
        {"a PDF, cut short", bytes("%PDF-1.6\n%\xE2\xE3"), "c71.pdf", FileForm::foreign,
         ForeignKind::pdf},
        {"a PDF named .TXT is read as text", bytes("%PDF-1.4"), "c71.TXT", FileForm::text},
        {"a ZIP named .ROM", bytes("PK\x03\x04"), "c71.ROM", FileForm::foreign, ForeignKind::zip},
        {"a ZIP", bytes("PK\x03\x04\x14"), "d.zip", FileForm::foreign, ForeignKind::zip},
        {"an empty ZIP", bytes("PK\x05\x06"), "d.zip", FileForm::foreign, ForeignKind::zip},
        {"a GZIP", {0x1F, 0x8B, 0x08}, "d.gz", FileForm::foreign, ForeignKind::gzip},
        {"a PNG", bytes("\x89PNG\r\n\x1A\n...."), "p.png", FileForm::foreign, ForeignKind::png},
        {"a GIF", bytes("GIF89a...."), "p.gif", FileForm::foreign, ForeignKind::gif},
        {"a GIF of the first version", bytes("GIF87a...."), "p.gif", FileForm::foreign,
         ForeignKind::gif},
        {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "p.jpg", FileForm::foreign, ForeignKind::jpeg},
        {"a hex dump of a block", hexDigits(512), "math.dat", FileForm::romHexDump},
        {"hex digits short of a block are text", hexDigits(510), "math.dat", FileForm::text},
        {"a hex dump named .TXT is text", hexDigits(4096), "MATH.TXT", FileForm::text},
        {"a binary file named .txt", binary, "notes.txt", FileForm::text},
        {"a binary file named .rom", binary, "finance.rom", FileForm::romBody},
        {"Roman-8, a form feed and a final Ctrl-Z", roman8, "NOTES.SRC", FileForm::text},
        {"a Ctrl-Z inside", ctrlZInside, "NOTES.SRC", FileForm::unknown},
        // UTF-8: "\u00C9T\u00C9" and quote marks; "\u00E9" alone is C3 A9, Roman-8 text.
        {"UTF-8 with bytes 80 to 9F",
         {0xC3, 0x89, 'T', 0xC3, 0x89, ' ', 0xE2, 0x80, 0x9C, 'A', 0xE2, 0x80, 0x9D, 0x1A},
         "NOTES.SRC",
         FileForm::foreign,
         ForeignKind::utf8Text},
        {"UTF-8 cut inside its last character",
         {'A', ' ', 0xE2, 0x80},
         "A.SRC",
         FileForm::foreign,
         ForeignKind::utf8Text},
        {"UTF-8 that is Roman-8 text too", {'c', 'a', 'f', 0xC3, 0xA9}, "A.SRC", FileForm::text},
        {"a lone continuation byte", {'A', 0x89, 'B'}, "A.SRC", FileForm::unknown},
        {"a lead byte where a continuation belongs",
         {0xC3, 0xC3, 'A', 0xC3, 0x89},
         "A.SRC",
         FileForm::unknown},
        {"a sequence cut by ASCII", {0xE2, 0x80, 'A', 0xC3, 0x89}, "A.SRC", FileForm::unknown},
        {"UTF-8 with a control byte", {0xC3, 0x89, 0x01}, "A.SRC", FileForm::unknown},
        {"an empty file", {}, "EMPTY", FileForm::unknown},
        {"an empty .TXT", {}, "EMPTY.TXT", FileForm::text},
        {"binary", binary, "DATA", FileForm::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called with no size, the buffer is taken to be the entire file.
        const RecognisedFile seen = recogniseFile(c.file, c.fileName);
        EXPECT_EQ(seen.form, c.form);
        EXPECT_EQ(seen.foreign, c.foreign);
        EXPECT_EQ(seen.paddedBytes, c.padded);
        EXPECT_EQ(seen.transferPadBytes, c.transferPad);
    }
}

// Given only the first 200 bytes and the whole size, the recogniser cannot see the pad and accepts
// the file as lifFile. Handed the full buffer, it rejects a pad of 'A' bytes. The reader does the
// same, and accepts a zero pad, reporting the 256-byte body and the 96 pad bytes separately.
TEST(FileForm, ATransferPadBeyondTheFirstBytesIsToldByTheSizeAndCheckedByTheReader) {
    const ByteBuffer whole = padded(loneFile(512, 256), 96, 'A');
    const ByteView first = ByteView(whole).first(200);
    EXPECT_EQ(recogniseFile(first, "KEY1", whole.size()).form, FileForm::lifFile);
    EXPECT_EQ(recogniseFile(whole, "KEY1").form, FileForm::unknown);
    EXPECT_FALSE(recogniseLoneLifFile(whole));
    const std::optional<LoneLifFile> lone = recogniseLoneLifFile(padded(loneFile(512, 256), 96, 0));
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->body.size(), 256U);
    EXPECT_EQ(lone->transferPadBytes, 96U);
}

// Each digit fills one nibble, the first of a pair in the low half, so "1A2B" gives 0xA1 0xB2.
// Blanks, tabs and line ends are skipped. Any other byte, even Ctrl-Z, makes the whole text fail.
TEST(HexNibbles, ADigitPerNibbleTheFirstInTheLowHalf) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<ByteBuffer> bytes;
        std::uint64_t nibbles = 0;
    };
    const Case cases[] = {
        {"two bytes", "1A2B", ByteBuffer{0xA1, 0xB2}, 4},
        {"an odd nibble leaves the high half zero", "1a2", ByteBuffer{0xA1, 0x02}, 3},
        {"blanks and line ends between digits", " 1\tA\r\n2B\n", ByteBuffer{0xA1, 0xB2}, 4},
        {"nothing", "", ByteBuffer{}, 0},
        {"a letter past F", "1A2G", std::nullopt},
        {"a Ctrl-Z", "1A\x1A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SpelledNibbles> spelled = spelledNibbles(bytes(c.text));
        ASSERT_EQ(spelled.has_value(), c.bytes.has_value());
        if (spelled) {
            EXPECT_EQ(spelled->bytes, *c.bytes);
            EXPECT_EQ(spelled->nibbles, c.nibbles);
        }
    }
}

// The same 100 bytes count as a complete lone file when the whole size is given, but as a
// cut-short one when they are taken to be the entire file.
TEST(FileForm, AFirstPieceIsJudgedByTheWholeFileSize) {
    const ByteBuffer whole = loneFile(512, 256);
    const ByteView first = ByteView(whole).first(100);
    EXPECT_EQ(recogniseFile(first, "KEY1", whole.size()).form, FileForm::lifFile);
    EXPECT_EQ(recogniseFile(first, "KEY1").form, FileForm::cutShortLifFile);
}

// 52 announced nibbles are 26 bytes, one more than the 25 bytes the body holds.
TEST(FileForm, ACutShortFileTellsWhatItHoldsAndAnnounces) {
    const RecognisedFile seen = recogniseFile(loneFile(52, 25), "KEY1");
    ASSERT_EQ(seen.form, FileForm::cutShortLifFile);
    EXPECT_EQ(seen.heldBodyBytes, 25U);
    EXPECT_EQ(seen.announcedBytes, 26U);
}

}  // namespace
}  // namespace lifcard::lif
