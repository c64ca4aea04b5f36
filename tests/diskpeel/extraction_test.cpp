// The extraction core in-process: walk order, outputs and their names.
#include "diskpeel/extraction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "diskpeel/report.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::diskpeel {
namespace {

using testing::VolumeAssembler;

// What a run makes of an image, as its main walks it: the entry lines, every output and the
// entries refused.
struct Extraction {
    std::string lines;
    std::vector<std::string> order;
    std::map<std::string, std::string> files;
    std::vector<std::string> refused;
};

Extraction extract(ByteView image, NameRules rules = NameRules::posix) {
    Extraction done;
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value();
    ExtractionRun run(image, rules);
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
        done.lines += report::entryLine(slot.entry) + "\r\n";
        const auto output = run.plan(slot);
        if (!output.ok()) {
            done.refused.push_back(outputName(slot.entry, rules) + ": " + output.error().message);
            continue;
        }
        const ByteBuffer bytes = extractedFileBytes(image, output.value());
        done.order.push_back(output.value().name);
        done.files[output.value().name] = std::string(bytes.begin(), bytes.end());
        run.written(output.value());
    }
    return done;
}

TEST(VolumeImage, PadsToTheDiskSizeAndKeepsLongerFiles) {
    EXPECT_EQ(volumeImage({}).size(), minimumImageSize);
    EXPECT_EQ(volumeImage(ByteBuffer(minimumImageSize + 3, 1)).size(), minimumImageSize + 3);
}

TEST(Walk, ExtractsEachModeInDirectoryOrder) {
    VolumeAssembler volume;
    const ByteBuffer rom(512, 0xAB);
    volume.addFile("NOTES", 0x0001, testing::textBody({"AB", "C"}));
    volume.addSlot(testing::makeEntry("GONE", 0xFFFF));
    volume.addFile("MY FILE", 0xE214, ByteBuffer(256, 0x11));
    volume.addSlot(testing::makeEntry("", 0x0000));
    volume.addFile("SYSROM", 0xE21C, rom);
    volume.addFile("ODD", 0xE20E, ByteBuffer{});
    const ByteBuffer image = volumeImage(volume.build());

    const Extraction outputs = extract(image);
    EXPECT_EQ(
        outputs.lines,
        "NOTES      (0001)\r\nMY FILE    (E214)\r\nSYSROM     (E21C)\r\nODD        (E20E)\r\n");
    EXPECT_EQ(outputs.order,
              (std::vector<std::string>{"NOTES.TXT", "MY FILE.BAS", "SYSROM.ROM", "ODD.UFO"}));
    EXPECT_EQ(outputs.files.at("NOTES.TXT"), "AB\r\nC\r\n");
    EXPECT_EQ(outputs.files.at("SYSROM.ROM"), std::string(512, '\xAB'));
    const std::string& basic = outputs.files.at("MY FILE.BAS");
    ASSERT_EQ(basic.size(), 32U + 256U);
    EXPECT_EQ(basic.substr(0, 10), "MY FILE   ");
    EXPECT_EQ(basic.substr(32), std::string(256, '\x11'));
    EXPECT_EQ(outputs.files.at("ODD.UFO").size(), 32U);
}

TEST(Walk, ReadsTheBodiesByPiecesAsTheyStandInTheImage) {
    // A text of more than a piece (its records run across the pieces' bounds), a ROM body of
    // more than a piece, a text whose last record runs past its body and one whose last record
    // the image's end cuts: the same outputs
    // from the image held whole and from its header and directory with the rest read by pieces.
    std::vector<std::string> lines;
    std::string text;
    for (int n = 0; n < 20000; ++n) {
        lines.push_back(std::to_string(n) + " PRINT \"A LINE OF SOME LENGTH\"" +
                        std::string(static_cast<std::size_t>(n % 7), '!'));
        text += lines.back() + "\r\n";
    }
    ByteBuffer rom(outputPieceBytes + 3 * lif::blockSize);
    for (std::size_t n = 0; n < rom.size(); ++n) {
        rom[n] = static_cast<std::uint8_t>(n % 253);
    }
    VolumeAssembler volume;
    volume.addFile("LONG", 0x0001, testing::textBody(lines));
    volume.addFile("BIG", 0xE21C, rom);
    // Its last record's characters run past its one block, into the body after it: the record
    // is cut at the block's end, after its "AB".
    ByteBuffer over{0x00, 0xFA};
    over.resize(2 + 0xFA, 'x');
    over.insert(over.end(), {0x00, 0x06, 'A', 'B'});
    volume.addFile("OVER", 0x0001, over);
    volume.addFile("CUT", 0x0001, ByteBuffer{0, 2, 'O', 'K', 0, 5, 'A', 'B'});
    ByteBuffer image = volume.build();
    for (const lif::DirectorySlot& slot :
         lif::DirectoryWalk(image, *lif::parseVolumeHeader(image))) {
        if (slot.entry.fileName.starts_with("CUT")) {
            image.resize(slot.entry.bodyStart() + 8);  // past the B, in the middle of a record
        }
    }
    const std::uint64_t directoryEnd = lif::parseVolumeHeader(image)->directoryEnd();
    const lif::ImageBytes whole(image);
    const lif::ImageBytes inPart(
        ByteView(image).first(directoryEnd), image.size(),
        [&](std::uint64_t offset, std::size_t count) {
            return std::optional(
                ByteBuffer(image.begin() + static_cast<std::ptrdiff_t>(offset),
                           image.begin() + static_cast<std::ptrdiff_t>(offset + count)));
        });
    const std::map<std::string, std::string> want{
        {"LONG.TXT", text},
        {"BIG.ROM", std::string(rom.begin(), rom.end())},
        {"CUT.TXT", "OK\r\nAB\r\n"},
        {"OVER.TXT", std::string(0xFA, 'x') + "\r\nAB\r\n"}};
    for (const lif::ImageBytes* read : {&whole, &inPart}) {
        SCOPED_TRACE(read == &whole ? "whole" : "in part");
        ExtractionRun run(read->size(), NameRules::posix);
        std::map<std::string, std::string> files;
        for (const lif::DirectorySlot& slot :
             lif::DirectoryWalk(image, *lif::parseVolumeHeader(image))) {
            const auto output = run.plan(slot);
            ASSERT_TRUE(output.ok());
            std::string& bytes = files[output.value().name];
            EXPECT_EQ(textRecordCut(*read, output.value()), output.value().name == "OVER.TXT");
            EXPECT_TRUE(outputPieces(*read, output.value(), [&](ByteView piece) {
                EXPECT_LE(piece.size(), outputPieceBytes);
                bytes.append(piece.begin(), piece.end());
                return true;
            }));
        }
        EXPECT_EQ(files, want);
    }
}

// A volume file cut short: every output is the file's bytes or is not written; none is
// completed with the zeros the image is padded with.
TEST(Walk, RefusesABodyTheVolumeFileEndsBefore) {
    VolumeAssembler volume;
    volume.addFile("WHOLE", 0xE21C, ByteBuffer(256, 1));
    volume.addFile("EMPTY", 0xE214, ByteBuffer{});
    volume.addFile("CUT", 0xE21C, ByteBuffer(512, 2));
    const ByteBuffer file = volume.build();
    const ByteBuffer image = volumeImage(file);
    struct Case {
        std::string_view name;
        std::uint64_t fileBytes;
        std::vector<std::string> wantWritten;
        std::vector<std::string> wantRefused;
    };
    const std::uint64_t cutEnd = file.size();  // the end of CUT's body
    const Case cases[] = {
        {"the whole file", cutEnd, {"WHOLE.ROM", "EMPTY.BAS", "CUT.ROM"}, {}},
        {"one byte short",
         cutEnd - 1,
         {"WHOLE.ROM", "EMPTY.BAS"},
         {"CUT.ROM: the volume file ends at byte " + std::to_string(cutEnd - 1) +
          ", before the end of its body (byte " + std::to_string(cutEnd) + ")"}},
        {"cut where CUT begins",
         cutEnd - 512,
         {"WHOLE.ROM", "EMPTY.BAS"},
         {"CUT.ROM: the volume file ends at byte " + std::to_string(cutEnd - 512) +
          ", before the end of its body (byte " + std::to_string(cutEnd) + ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractionRun run(image, NameRules::posix, {}, {}, OutputForms::byType, c.fileBytes);
        std::vector<std::string> written;
        std::vector<std::string> refused;
        for (const lif::DirectorySlot& slot :
             lif::DirectoryWalk(image, *lif::parseVolumeHeader(image))) {
            const auto output = run.plan(slot);
            if (output.ok()) {
                written.push_back(output.value().name);
                run.written(output.value());
            } else {
                refused.push_back(output.error().name + ": " + output.error().message);
            }
        }
        EXPECT_EQ(written, c.wantWritten);
        EXPECT_EQ(refused, c.wantRefused);
    }
}

TEST(Walk, StaysInsideTheImage) {
    struct Case {
        std::string_view name;
        std::uint32_t directoryStart;
        std::uint32_t directoryBlocks;
        std::uint32_t startRecord;
        std::uint32_t fileLength;
        std::size_t wantLines;
        std::size_t wantSize;  // of the one LIF output, when there is one
    };
    constexpr std::uint32_t lastBlock = minimumImageSize / 256 - 1;
    const Case cases[] = {
        {"directory wholly past the image", 0xFFFFFF00, 4, 0, 0, 0, 0},
        {"directory running past the image end", lastBlock, 0xFFFFFFFF, 0, 0, 8, 32},
        {"body past the image", 2, 1, 0xFFFFFFFF, 0xFFFFFFFF, 8, 32},
        {"body cut at the image end", 2, 1, lastBlock, 10, 8, 32 + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeAssembler volume;
        auto slot = testing::makeEntry("X", 0xE214);
        slot.startRecord = c.startRecord;
        slot.fileLength = c.fileLength;
        for (int i = 0; i < 8; ++i) {
            volume.addSlot(slot);
        }
        ByteBuffer image = volumeImage(volume.build());
        // Move the directory by rewriting the header only; the slots stay where they are
        // when the directory start is left at block 2.
        image[8] = static_cast<std::uint8_t>(c.directoryStart >> 24U);
        image[9] = static_cast<std::uint8_t>(c.directoryStart >> 16U);
        image[10] = static_cast<std::uint8_t>(c.directoryStart >> 8U);
        image[11] = static_cast<std::uint8_t>(c.directoryStart);
        image[16] = static_cast<std::uint8_t>(c.directoryBlocks >> 24U);
        image[17] = static_cast<std::uint8_t>(c.directoryBlocks >> 16U);
        image[18] = static_cast<std::uint8_t>(c.directoryBlocks >> 8U);
        image[19] = static_cast<std::uint8_t>(c.directoryBlocks);
        if (c.directoryStart == lastBlock) {
            for (int i = 0; i < 8; ++i) {
                const auto encoded =
                    lif::encodeDirectoryEntry(slot);  // the fixture, not under test
                std::copy(encoded.begin(), encoded.end(),
                          image.begin() + std::ptrdiff_t{lastBlock} * 256 + std::ptrdiff_t{i} * 32);
            }
        }
        const Extraction outputs = extract(image);
        EXPECT_EQ(std::count(outputs.lines.begin(), outputs.lines.end(), '\n'),
                  static_cast<std::ptrdiff_t>(c.wantLines));
        if (c.wantLines > 0) {
            EXPECT_EQ(outputs.files.at("X.BAS").size(), c.wantSize);
        }
    }
}

TEST(Walk, NamesTakenEarlierInTheRunGetANumber) {
    VolumeAssembler volume;
    for (int i = 0; i < 4; ++i) {
        volume.addFile("X", 0xE214, ByteBuffer(10, static_cast<std::uint8_t>(i)));
    }
    volume.addFile("x", 0xE214, ByteBuffer{});
    volume.addFile("X~2", 0xE214, ByteBuffer{});  // a name a renamed entry took before it
    const ByteBuffer image = volumeImage(volume.build());
    EXPECT_EQ(extract(image).order, (std::vector<std::string>{"X.BAS", "X~2.BAS", "X~3.BAS",
                                                              "X~4.BAS", "x.BAS", "X~2~2.BAS"}));
    // Windows compares names without regard to ASCII case.
    EXPECT_EQ(extract(image, NameRules::windows).order,
              (std::vector<std::string>{"X.BAS", "X~2.BAS", "X~3.BAS", "X~4.BAS", "x~5.BAS",
                                        "X~2~2.BAS"}));
    // The portable rules compare names as Windows does.
    EXPECT_EQ(extract(image, NameRules::portable).order, extract(image, NameRules::windows).order);
    // Every file keeps its own bytes.
    EXPECT_EQ(extract(image).files.at("X~3.BAS").substr(32, 10), std::string(10, '\x02'));
}

TEST(Walk, NamesAreToldApartAsTheDirectoryTellsThem) {
    // A directory that folds the case of Latin-1 letters too, as Windows does in its ANSI code
    // page: "\xE9t\xE9" and "\xC9T\xC9" (été, ÉTÉ) are one name there, two names elsewhere.
    VolumeAssembler volume;
    volume.addFile("\xE9t\xE9", 0xE214, ByteBuffer{});
    volume.addFile("\xC9T\xC9", 0xE214, ByteBuffer{});
    const ByteBuffer image = volumeImage(volume.build());
    const auto latinFold = [](std::string_view name) {
        std::string key(name);
        for (char& character : key) {
            const auto code = static_cast<unsigned char>(character);
            if ((code >= 'a' && code <= 'z') || (code >= 0xE0 && code != 0xF7 && code != 0xFF)) {
                character = static_cast<char>(code - 0x20);
            }
        }
        return key;
    };
    const auto namesOf = [&](ExtractionRun run) {
        std::vector<std::string> names;
        for (const lif::DirectorySlot& slot :
             lif::DirectoryWalk(image, lif::parseVolumeHeader(image).value())) {
            const PlannedOutput output = run.plan(slot).value();
            names.push_back(output.name);
            run.written(output);
        }
        return names;
    };
    EXPECT_EQ(namesOf(ExtractionRun(image, NameRules::windows, {}, latinFold)),
              (std::vector<std::string>{"\xE9t\xE9.BAS", "\xC9T\xC9~2.BAS"}));
    EXPECT_EQ(namesOf(ExtractionRun(image, NameRules::posix)),
              (std::vector<std::string>{"\xE9t\xE9.BAS", "\xC9T\xC9.BAS"}));
    // The portable rules keep names in ASCII, and the two names meet as "_t_" and "_T_".
    EXPECT_EQ(namesOf(ExtractionRun(image, NameRules::portable)),
              (std::vector<std::string>{"_t_.BAS", "_T_~2.BAS"}));
}

TEST(Walk, TheSearchForAFreeNumberGoesOnWhereItStopped) {
    // 10,000 entries of one name: each is planned with two names looked up (its own, taken,
    // then the next free number), not with every number from 2 up again.
    const ByteBuffer image = volumeImage({});
    const lif::DirectoryEntry entry = testing::makeEntry("X", 0xE214);  // an empty body
    const auto bytes = lif::encodeDirectoryEntry(entry);
    ExtractionRun run(image, NameRules::posix);
    std::uint64_t mostTried = 0;
    PlannedOutput last;
    for (std::uint64_t i = 0; i < 10000; ++i) {
        const std::uint64_t offset = std::uint64_t{2} * 256 + 32 * i;  // slot i of the directory
        last = run.plan({offset, bytes, entry}).value();
        mostTried = std::max(mostTried, last.namesTried);
        run.written(last);
    }
    EXPECT_EQ(last.name, "X~10000.BAS");
    EXPECT_EQ(last.namesTried, 2U);
    EXPECT_EQ(mostTried, 2U);
}

TEST(Walk, TheTargetCheckRefusesANameAsTheDirectoryWould) {
    // The directory keeps SELF.BAS (the volume) and X~2.BAS (read-only): a refused name is not
    // taken, so the next entry of that name is refused alike, and a refusal names the name
    // the output would have had.
    VolumeAssembler volume;
    volume.addFile("SELF", 0xE214, ByteBuffer{});
    volume.addFile("SELF", 0xE214, ByteBuffer{});
    volume.addFile("X", 0xE214, ByteBuffer{});
    volume.addFile("X", 0xE214, ByteBuffer{});
    volume.addFile("X", 0xE214, ByteBuffer{});
    const ByteBuffer image = volumeImage(volume.build());
    std::vector<std::string> asked;
    ExtractionRun run(image, NameRules::posix,
                      [&](const PlannedOutput& output) -> std::optional<std::string> {
                          const std::string& name = output.name;
                          asked.push_back(name);
                          if (name == "SELF.BAS") {
                              return "it is the volume being read";
                          }
                          return name == "X~2.BAS" ? std::optional<std::string>("Permission denied")
                                                   : std::nullopt;
                      });
    std::vector<std::string> outcomes;
    for (const lif::DirectorySlot& slot :
         lif::DirectoryWalk(image, lif::parseVolumeHeader(image).value())) {
        const auto output = run.plan(slot);
        if (output.ok()) {
            outcomes.push_back(output.value().name);
            run.written(output.value());
        } else {
            outcomes.push_back(output.error().name + ": " + output.error().message);
        }
    }
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{
                  "SELF.BAS: it is the volume being read", "SELF.BAS: it is the volume being read",
                  "X.BAS", "X~2.BAS: Permission denied", "X~2.BAS: Permission denied"}));
    EXPECT_EQ(asked,
              (std::vector<std::string>{"SELF.BAS", "SELF.BAS", "X.BAS", "X~2.BAS", "X~2.BAS"}));
}

TEST(Walk, ABodyIsWrittenFromOnce) {
    VolumeAssembler volume;
    volume.addFile("FIRST", 0xE21C, ByteBuffer(512, 1));  // blocks 3 and 4
    auto again = testing::makeEntry("AGAIN", 0xE21C);
    again.startRecord = 4;  // the second block of FIRST's body
    again.fileLength = 5;
    volume.addSlot(again);
    auto empty = testing::makeEntry("EMPTY", 0xE214);
    empty.startRecord = 4;  // an empty body never overlaps
    volume.addSlot(empty);
    auto after = testing::makeEntry("AFTER", 0xE21C);
    after.startRecord = 5;  // right after FIRST's body
    after.fileLength = 1;
    volume.addSlot(after);
    auto before = testing::makeEntry("BEFORE", 0xE21C);
    before.startRecord = 2;  // ends right where FIRST's body begins
    before.fileLength = 1;
    volume.addSlot(before);
    auto inside = testing::makeEntry("INSIDE", 0xE21C);
    inside.startRecord = 3;  // FIRST's first block, before the last body written (AFTER's)
    inside.fileLength = 1;
    volume.addSlot(inside);
    const Extraction done = extract(volumeImage(volume.build()));
    EXPECT_EQ(done.order,
              (std::vector<std::string>{"FIRST.ROM", "EMPTY.BAS", "AFTER.ROM", "BEFORE.ROM"}));
    EXPECT_EQ(done.refused,
              (std::vector<std::string>{"AGAIN.ROM: its body overlaps an earlier entry's",
                                        "INSIDE.ROM: its body overlaps an earlier entry's"}));

    // Bodies out of block order are checked as well as the ones in it: after LOW, HIGH and
    // BELOW (blocks 4, 9, 2-3), UNDER reaches into BELOW's; GAP lies between LOW's and HIGH's,
    // and OVERGAP over GAP's last block.
    VolumeAssembler shuffled;
    shuffled.directory(1, 1);
    shuffled.minimumSize(std::size_t{12} * 256);
    for (const auto& [name, start, length] :
         std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>>{{"LOW", 4, 1},
                                                                            {"HIGH", 9, 1},
                                                                            {"BELOW", 2, 2},
                                                                            {"UNDER", 3, 1},
                                                                            {"GAP", 6, 2},
                                                                            {"OVERGAP", 7, 2}}) {
        auto entry = testing::makeEntry(name, 0xE21C);
        entry.startRecord = start;
        entry.fileLength = length;
        shuffled.addSlot(entry);
    }
    const Extraction outOfOrder = extract(volumeImage(shuffled.build()));
    EXPECT_EQ(outOfOrder.order,
              (std::vector<std::string>{"LOW.ROM", "HIGH.ROM", "BELOW.ROM", "GAP.ROM"}));
    EXPECT_EQ(outOfOrder.refused,
              (std::vector<std::string>{"UNDER.ROM: its body overlaps an earlier entry's",
                                        "OVERGAP.ROM: its body overlaps an earlier entry's"}));
}

TEST(OutputName, TrimsAndMakesPlain) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::uint16_t type;
        std::string want;
    };
    const Case cases[] = {
        {"          ", 0x0001, "_.TXT"},  // no hidden file
        {"\0\t\r\n \x1F\0\0\0\0"s, 0xE214, "_.BAS"},
        {"MY FILE   ", 0xE214, "MY FILE.BAS"},
        {"../../ETC ", 0xE214, ".._.._ETC.BAS"},
        {"\0AB/CD\0\0\0\0"s, 0xE0F0, "AB_CD.DAT"},
        {"A\rB\nC\x1B[D\x7F"s, 0xE214, "A_B_C_[D_.BAS"},
        {"\xFF\xFE"
         "ABC     ",
         0xE21C,
         "\xFF\xFE"
         "ABC.ROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        lif::DirectoryEntry entry;
        entry.fileName = c.name;
        entry.fileType = c.type;
        EXPECT_EQ(outputName(entry, NameRules::posix), c.want);
    }
}

TEST(OutputName, WindowsDeviceNamesGetAMark) {
    // The device name part is the part before the first dot, without trailing blanks and dots.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CON", "CON_.TXT"},         {"nul", "nul_.TXT"},       {"Com1", "Com1_.TXT"},
        {"LPT9", "LPT9_.TXT"},       {"COM0", "COM0.TXT"},      {"CONSOLE", "CONSOLE.TXT"},
        {"COM10", "COM10.TXT"},      {"CON.X", "CON_.X.TXT"},   {"NUL .A", "NUL_ .A.TXT"},
        {"LPT1.A", "LPT1_.A.TXT"},   {"CONIN$", "CONIN$_.TXT"}, {"conout$", "conout$_.TXT"},
        {"AUX. .B", "AUX_. .B.TXT"}, {"PRN..", "PRN_...TXT"},   {"CONX.A", "CONX.A.TXT"},
        {"A.CON", "A.CON.TXT"},      {"CON A", "CON A.TXT"},    {".CON", ".CON.TXT"},
    };
    for (const auto& [name, want] : cases) {
        SCOPED_TRACE(name);
        const lif::DirectoryEntry entry = testing::makeEntry(name, 0x0001);
        EXPECT_EQ(outputName(entry, NameRules::windows), want);
        EXPECT_EQ(outputName(entry, NameRules::posix), std::string(name) + ".TXT");
    }
}

TEST(OutputName, PortableNamesAreWindowsNamesThatStartWithNoDot) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CON", "CON_.TXT"},  {"nul .A", "nul_ .A.TXT"},
        {".CON", "_CON.TXT"}, {"..\\..\\EVL", "___.._EVL.TXT"},
        {"...", "___.TXT"},   {"A..B", "A..B.TXT"},
        {" .X", "_X.TXT"},    {"\xC9.CON", "_.CON.TXT"},
    };
    for (const auto& [name, want] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outputName(testing::makeEntry(name, 0x0001), NameRules::portable), want);
    }
}

}  // namespace
}  // namespace lifcard::diskpeel
