// Telling the forms of a FILE apart, and the entries and bodies they become.
#include "diskpack/inputs.hpp"

#include <gtest/gtest.h>

#include "diskpack/packing.hpp"
#include "diskpack/settings.hpp"
#include "tests/card/worked_example.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::diskpack {
namespace {

// The table pairs each input with what prepareInput should make of it. An empty want means a
// refusal. The bytes are read before the extension: a LIF file named .TXT still comes out as a LIF
// entry named GAME, and a card named X.ROM takes the name DEMO from its own content, not from its
// input name.
TEST(InputForms, ContentFirstThenExtension) {
    // A fileLength of 1 matches the single 256-byte body handed to lifFile, so the header and body
    // agree.
    lif::DirectoryEntry entry = testing::makeEntry("GAME", 0xE214, {0x02, 0x00, 0x00, 0x00});
    entry.fileLength = 1;
    const ByteBuffer lifFile = testing::lifFile(entry, ByteBuffer(256, 1));
    struct Case {
        std::string_view name;
        std::string_view inputName;
        ByteBuffer bytes;
        // A type code for a body that is taken raw; the same KEYS.BIN bytes without it are
        // refused, as the "nothing it takes" case shows.
        std::optional<std::uint16_t> rawType;
        // Where given, this name replaces the one from the content or the input name, as in the
        // MINE cases.
        std::optional<std::string> givenName;  // --name
        std::optional<InputForm> want;
        std::string_view wantName;
        std::uint16_t wantType;
    };
    // The names show the rules the test expects: "dir/notes.Txt" gives NOTES and
    // "C:\\roms\\sys.rom" gives SYS, so the folder part and extension are dropped and the rest
    // upper-cased. The last two cases expect a refusal from their stems alone: LONGNAMES has nine
    // characters and MY-FILE holds a dash.
    const Case cases[] = {
        {"a LIF file named .TXT", "GAME.TXT", lifFile, {}, {}, InputForm::lifFile, "GAME", 0xE214},
        {"a LIF file given a name",
         "GAME.BAS",
         lifFile,
         {},
         "MINE",
         InputForm::lifFile,
         "MINE",
         0xE214},
        {"a card named .ROM",
         "X.ROM",
         testing::workedExampleCard(false),
         {},
         {},
         InputForm::card,
         "DEMO",
         0xE214},
        {"a card given a name",
         "DEMO.CRD",
         testing::workedExampleCard(false),
         {},
         "MINE",
         InputForm::card,
         "MINE",
         0xE214},
        {"text", "dir/notes.Txt", ByteBuffer{'A', '\n'}, {}, {}, InputForm::text, "NOTES", 0x0001},
        {"a ROM body",
         "C:\\roms\\sys.rom",
         ByteBuffer(10, 0),
         {},
         {},
         InputForm::rom,
         "SYS",
         0xE21C},
        {"a raw body", "KEYS.BIN", ByteBuffer(10, 0), 0xE208, {}, InputForm::raw, "KEYS", 0xE208},
        {"nothing it takes", "KEYS.BIN", ByteBuffer(10, 0), {}, {}, std::nullopt, "", 0},
        {"a name too long", "LONGNAMES.TXT", ByteBuffer{}, {}, {}, std::nullopt, "", 0},
        {"a name with a dash", "MY-FILE.ROM", ByteBuffer{}, {}, {}, std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<AddedFile, Refusal> file =
            prepareInput(c.bytes, {c.inputName, c.rawType, c.givenName, {}});
        // On a refusal the message is streamed, so a failing case shows why it was refused.
        ASSERT_EQ(file.ok(), c.want.has_value()) << (file.ok() ? "" : file.error().message);
        if (file.ok()) {
            EXPECT_EQ(file.value().form, *c.want);
            // The stored name goes through trimControls before it is compared with the bare wanted
            // name.
            EXPECT_EQ(std::string(trimControls(file.value().entry.fileName)), c.wantName);
            EXPECT_EQ(file.value().entry.fileType, c.wantType);
        }
    }
}

// A text body is a run of records, each a two-byte big-endian length and then its characters, with
// FF FF ending the file. Here "AB\r\n" gives 00 02 A B, and "C\rD" gives 00 02 C D with its lone
// CR dropped. Reading stops at the Ctrl-Z, so "x\n" and what follows it never reach the body.
TEST(InputForms, TextFollowsTheLineRulesAndImplementationBytesTheirType) {
    const ByteBuffer text{'A', 'B', '\r', '\n', 'C', '\r', 'D', 0x1A, 'x', '\n', 0x1A, 'Z'};
    const Result<AddedFile, Refusal> file = prepareInput(text, {"T.TXT", {}, {}, {}});
    ASSERT_TRUE(file.ok());
    // AB, then CD (a lone CR dropped, the rest after Ctrl-Z skipped), then the end of the file.
    EXPECT_EQ(file.value().body,
              (ByteBuffer{0x00, 0x02, 'A', 'B', 0x00, 0x02, 'C', 'D', 0xFF, 0xFF}));
    EXPECT_EQ(file.value().entry.implementationBytes, lif::ImplementationBytes{});
    // A lone CR among lines ended by LF is no news; the Ctrl-Z before the last byte is.
    EXPECT_EQ(file.value().notes,
              std::vector<std::string>{
                  "a Ctrl-Z (byte 11) ends the text: the byte after it was not read"});
    // Lines ended by CR alone (an old Mac file) are one line, and a note says how to convert.
    const ByteBuffer mac{'1', '0', ' ', 'A', '\r', '2', '0', ' ', 'B', '\r'};
    // Ten bytes with every CR dropped leave eight characters, so the body is 00 08, then "10 A20
    // B", then FF FF.
    const Result<AddedFile, Refusal> oneLine = prepareInput(mac, {"MAC.TXT", {}, {}, {}});
    ASSERT_TRUE(oneLine.ok());
    EXPECT_EQ(oneLine.value().body,
              (ByteBuffer{0x00, 0x08, '1', '0', ' ', 'A', '2', '0', ' ', 'B', 0xFF, 0xFF}));
    EXPECT_EQ(
        oneLine.value().notes,
        (std::vector<std::string>{
            "the text holds CRs and no LF (the line ends of an old Mac file): every CR is dropped, "
            "so it is one line; convert its line ends first (tr '\\r' '\\n' < OLD > NEW.TXT)"}));
    // The longest line a record holds, and one more character.
    ByteBuffer longest(65534, 'x');
    // 65534 x's and no line end make a single record whose length is FF FE.
    EXPECT_TRUE(prepareInput(longest, {"L.TXT", {}, {}, {}}).ok());
    // One more character would need the length FF FF, the same bytes that end the file, so the
    // longer line is refused.
    longest.push_back('x');
    const Result<AddedFile, Refusal> tooLong = prepareInput(longest, {"L.TXT", {}, {}, {}});
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().message,
              "a line of 65535 characters; an HP-71 text line holds at most 65534");

    // For raw bodies, the implementation bytes are worked out from the size and the type code.
    struct Case {
        std::uint16_t type;
        std::size_t bytes;
        // An empty want means the size is refused for that type.
        std::optional<std::array<std::uint8_t, 4>> want;
    };
    // For E21C and E214, the first three bytes hold the length in nibbles, low byte first. 0x12345
    // bytes are 0x2468A nibbles, giving 8A 46 02, and 0x7FFFFF bytes give FE FF FF. E0D0 counts
    // 8-byte records big-endian: 24 bytes make 3 records, written 00 03.
    const Case cases[] = {
        {0xE21C, 0x12345, std::array<std::uint8_t, 4>{0x8A, 0x46, 0x02, 0x00}},
        {0xE214, 0x7FFFFF, std::array<std::uint8_t, 4>{0xFE, 0xFF, 0xFF, 0x00}},
        {0xE214, 0x800000, std::nullopt},  // 2^24 nibbles do not fit
        {0xE0D0, 24, std::array<std::uint8_t, 4>{0x00, 0x03, 0x00, 0x00}},  // big-endian
        {0xE0D0, 25, std::nullopt},                                         // not whole records
        {0xE0F0, 24, std::nullopt},  // the record size is not known
        {0x0001, 10, std::nullopt},  // empty records without an end marker: no TEXT body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Result<AddedFile, Refusal> raw =
            prepareInput(ByteBuffer(c.bytes, 0), {"RAW.BIN", c.type, {}, {}});
        ASSERT_EQ(raw.ok(), c.want.has_value());
        if (raw.ok()) {
            EXPECT_EQ(raw.value().entry.implementationBytes.bytes, *c.want);
        }
    }
}

// Type codes are one to four hex digits in either case, and 0 is refused. Epoch values are plain
// decimal digits, with no sign, exponent or empty string.
TEST(InputForms, TypeCodesAndDates) {
    EXPECT_EQ(typeCodeFrom("e214"), 0xE214);
    EXPECT_EQ(typeCodeFrom("1"), 0x0001);
    EXPECT_EQ(typeCodeFrom(""), std::nullopt);
    EXPECT_EQ(typeCodeFrom("0"), std::nullopt);
    EXPECT_EQ(typeCodeFrom("12345"), std::nullopt);
    EXPECT_EQ(typeCodeFrom("E2G4"), std::nullopt);
    EXPECT_EQ(sourceDateEpochFrom("1700000000"), 1700000000);
    EXPECT_EQ(sourceDateEpochFrom("-1"), std::nullopt);
    EXPECT_EQ(sourceDateEpochFrom("17e8"), std::nullopt);
    EXPECT_EQ(sourceDateEpochFrom(""), std::nullopt);
}

// Removals and renames by slot act on that slot, never on the first file of the same name.
TEST(SlotEdits, ActOnTheirOwnSlot) {
    // Both slots hold a file named GAME, one block long, with bodies at records 3 and 4. A lookup
    // by name could not tell them apart.
    testing::VolumeAssembler assembler;
    for (const std::uint32_t start : {3U, 4U}) {
        lif::DirectoryEntry& game = assembler.addSlot(testing::makeEntry("GAME", 0xE214));
        game.startRecord = start;
        game.fileLength = 1;
    }
    // Eight 256-byte blocks at least, so both bodies lie inside the medium.
    assembler.directory(2, 1).minimumSize(std::size_t{8} * 256);
    const ByteBuffer image = assembler.build();
    struct Case {
        std::string_view name;
        Edits edits;
        std::vector<std::string> wantNames;  // the files left, in slot order
        std::string_view wantProblem;
    };
    Edits removeSecond;
    // Slots count from 0, so slot 1 is the second GAME.
    removeSecond.slotRemovals = {1};
    Edits renameSecond;
    // The lower-case "other" is expected to be stored upper-cased as OTHER.
    renameSecond.slotRenames = {{1, "other"}};
    Edits renameOntoTaken;
    // Slot 0 already holds GAME, so this rename is refused and both names stay.
    renameOntoTaken.slotRenames = {{1, "GAME"}};
    Edits noFileThere;
    // Slot 5 lies past the two files.
    noFileThere.slotRemovals = {5};
    const Case cases[] = {
        {"remove the second", removeSecond, {"GAME"}, ""},
        {"rename the second, upper-cased", renameSecond, {"GAME", "OTHER"}, ""},
        {"rename onto a name taken", renameOntoTaken, {"GAME", "GAME"}, "already on the volume"},
        {"a slot that holds no file", noFileThere, {"GAME", "GAME"}, "no such file on the volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pack changes the layout it is given, so each case opens the unchanged image afresh.
        Result<lif::VolumeLayout, Refusal> volume = lif::VolumeLayout::open(image);
        ASSERT_TRUE(volume.ok());
        const Packing packing = pack(volume.value(), c.edits, {});
        // Only the first problem is compared; an empty string stands for none.
        EXPECT_EQ(packing.problems.empty() ? "" : packing.problems.front().message, c.wantProblem);
        std::vector<std::string> names;
        for (const auto& [slot, entry] : volume.value().files()) {
            names.emplace_back(trimControls(entry.fileName));
        }
        EXPECT_EQ(names, c.wantNames);
        // When one file is left, it must still sit in slot 0 with its body at record 3. This shows
        // that slot 1 was the one removed.
        if (c.wantNames.size() == 1) {
            EXPECT_EQ(volume.value().files().begin()->first, 0U);
            EXPECT_EQ(volume.value().files().begin()->second.startRecord, 3U);
        }
    }
}

}  // namespace
}  // namespace lifcard::diskpack
