// The ordinary slips of a new user, run through the built programs: an option after the names,
// a name too many, one file wanted out of a volume, a file at an output's name worth keeping,
// a medium or label typed in another case. Each row: the command, what the user sees now, and
// the directory after it, where nothing the user had is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/card/worked_example.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

using Files = std::map<std::string, std::string>;

std::string program(const std::string& name) {
    if (name == "diskpeel") {
        return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
    }
    if (name == "magstrip") {
        return programUnderTest(MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP");
    }
    if (name == "headswap") {
        return programUnderTest(HEADSWAP_PROGRAM, "LIFCARD_HEADSWAP");
    }
    if (name == "cardpeel") {
        return programUnderTest(CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL");
    }
    return programUnderTest(DISKPACK_PROGRAM, "LIFCARD_DISKPACK");
}

// A disk of the user's: CLOCK, a BASIC program whose entry announces 3580 body bytes (7160
// nibbles) in 14 blocks, and PERE12, a TEXT file.
struct ForthDisk {
    ByteBuffer image;
    std::string clockFile;  // CLOCK.BAS as diskpeel writes it: the entry as it stands, the body
};

ForthDisk forthDisk() {
    VolumeAssembler volume;
    volume.label("FORTH");
    volume.addFile("CLOCK", 0xE214, countingBytes(3580), {0xF8, 0x1B, 0x00, 0x00});
    volume.addFile("PERE12", 0x0001, textBody({"PERE12 AS ON THE DISK"}));
    ForthDisk disk{volume.build(), {}};
    // The first slot, read back from the image, and the 14 blocks its StartRecord names.
    const std::size_t slot = std::size_t{2} * 256;
    const std::size_t start = std::size_t{disk.image[slot + 14]} * 256 + disk.image[slot + 15];
    disk.clockFile.assign(disk.image.begin() + slot, disk.image.begin() + slot + 32);
    disk.clockFile.append(
        disk.image.begin() + static_cast<std::ptrdiff_t>(start * 256),
        disk.image.begin() + static_cast<std::ptrdiff_t>(start * 256 + std::size_t{14} * 256));
    return disk;
}

const std::string userText = "MY EDITED PERE12\r\n";
const std::string userProgram = "MY EDITED DEMO";

TEST(Slips, NoSlipCostsAFileAndEveryRefusalSaysTheFix) {
    const ForthDisk disk = forthDisk();
    const std::string volume(disk.image.begin(), disk.image.end());
    const ByteBuffer card = workedExampleCard(false);
    // What the user has: the disk, an edited text at PERE12's output name, a card, and an
    // edited file at the card's output name.
    const Files before{{"FORTH.LIF", volume},
                       {"PERE12.TXT", userText},
                       {"DEMO.CRD", std::string(card.begin(), card.end())},
                       {"DEMO.BAS", userProgram}};
    struct Case {
        std::string_view name;
        std::string program;
        std::vector<std::string> arguments;
        std::string outputHas;  // a part of standard output
        std::string error;      // standard error (its end with -O, after the report)
        int exitStatus;
        Files added{};  // the files the run adds or changes; every other stays as it was
    };
    const std::string putOptionsFirst = "; options go first: ";
    const Case cases[] = {
        {"an option after the volume: refused, nothing unpacked",
         "diskpeel",
         {"FORTH.LIF", "-l"},
         "",
         "diskpeel: -l comes after VOLUME" + putOptionsFirst +
             "diskpeel [OPTIONS] VOLUME [NAME...]\r\n",
         2},
        {"a name after the volume: that entry alone, in any case",
         "diskpeel",
         {"FORTH.LIF", "clock"},
         "CLOCK      (E214)\r\n",
         "",
         0,
         {{"CLOCK.BAS", disk.clockFile}}},
        {"a name on no entry: told, the others written",
         "diskpeel",
         {"FORTH.LIF", "NOPE", "CLOCK"},
         "CLOCK      (E214)\r\n",
         "diskpeel: NOPE: no such file on the volume\r\n",
         1,
         {{"CLOCK.BAS", disk.clockFile}}},
        {"one entry to standard output, the report to standard error",
         "diskpeel",
         {"-O", "FORTH.LIF", "CLOCK"},
         disk.clockFile,
         "",
         0},
        {"-O without a name says how to ask",
         "diskpeel",
         {"-O", "FORTH.LIF"},
         "",
         "diskpeel: -O writes one file to standard output; name its entry: diskpeel -O VOLUME "
         "NAME\r\n",
         2},
        {"-k keeps the user's text, the rest is written",
         "diskpeel",
         {"-k", "FORTH.LIF"},
         "PERE12     (0001)\r\n",
         "diskpeel: cannot write PERE12.TXT: it exists, and --keep-existing keeps it\r\n",
         1,
         {{"CLOCK.BAS", disk.clockFile}}},
        {"the listing of one entry shows its announced bytes, its kind and start block",
         "diskpeel",
         {"--list", "FORTH.LIF", "CLOCK"},
         "CLOCK       E214       3580  -                    BASIC      3  CLOCK.BAS\r\n"
         "2 files, 15 blocks used, 2446 blocks free, the largest free gap 2446 blocks\r\n",
         "",
         0},
        {"cardpeel -k keeps the user's file",
         "cardpeel",
         {"-k", "DEMO.CRD"},
         "OutputName      = DEMO.BAS\r\n",
         "cardpeel: cannot write DEMO.BAS: it exists, and --keep-existing keeps it\r\n",
         1},
        {"cardpeel -O writes the file to standard output alone",
         "cardpeel",
         {"-O", "DEMO.CRD"},
         "DEMO  ",  // the rebuilt entry's name, first in the LIF file
         "",
         0},
        {"cardpeel: a name too many",
         "cardpeel",
         {"DEMO.CRD", "OUT.BAS", "MORE"},
         "",
         "cardpeel: one name too many (MORE): cardpeel [OPTIONS] CARD [OUTPUT]\r\n",
         2},
        {"diskpack: an option after the volume is refused with the fix",
         "diskpack",
         {"FORTH.LIF", "--remove", "CLOCK"},
         "",
         "diskpack: --remove comes after VOLUME" + putOptionsFirst +
             "diskpack [OPTIONS] VOLUME [FILE...]\r\n",
         2},
        {"diskpack: -t is magstrip's --lif-text, not --type",
         "diskpack",
         {"-t", "0001", "NEW.LIF"},
         "",
         "diskpack: unknown option -t (try --help)\r\n",
         2},
        {"diskpack: a label no volume holds",
         "diskpack",
         {"--label", "F/S", "NEW.LIF"},
         "",
         "diskpack: --label takes 1 to 6 letters and digits, the first a letter, as an HP-71 "
         "labels a volume; F/S holds \"/\" (try --help)\r\n",
         2},
        {"headswap: a name too many touches no file",
         "headswap",
         {"DEMO.CRD", "FORTH.LIF"},
         "",
         "headswap: one name too many (FORTH.LIF): headswap [OPTIONS] FILE\r\n",
         2},
        {"magstrip: a name too many",
         "magstrip",
         {"-49", "DEMO.BAS", "OUT.CRD", "MORE"},
         "",
         "magstrip: one name too many (MORE): magstrip [OPTIONS] [/49 | -49] INPUT [OUTPUT]\r\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        for (const auto& [name, bytes] : before) {
            scratch.write(name, std::string_view(bytes));
        }
        const RunResult run = runProgram(program(c.program), c.arguments, scratch.path());
        if (c.outputHas.empty()) {
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_NE(run.output.find(c.outputHas), std::string::npos) << run.output;
        }
        // With -O the report goes to standard error, before any failure line.
        const bool toStandardOutput = c.arguments.front() == "-O";
        if (toStandardOutput) {
            EXPECT_TRUE(run.error.ends_with(c.error)) << run.error;
        } else {
            EXPECT_EQ(run.error, c.error);
        }
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        Files after = before;
        for (const auto& [name, bytes] : c.added) {
            after[name] = bytes;
        }
        EXPECT_EQ(scratch.contents(), after);
    }
}

// -k keeps whatever stands at an output's name: a link (to a file, or to nothing yet) stays a
// link, and what it leads to is not written through it.
TEST(Slips, KeepExistingKeepsALinkAsItKeepsAFile) {
    if (underLauncher()) {
        GTEST_SKIP() << "links are made by the POSIX tests' own system";
    }
    const ForthDisk disk = forthDisk();
    const ByteBuffer card = workedExampleCard(false);
    const struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string output;  // the name the run would write
    } cases[] = {
        {"diskpeel", {"-k", "FORTH.LIF", "PERE12"}, "PERE12.TXT"},
        {"cardpeel", {"-k", "DEMO.CRD"}, "DEMO.BAS"},
    };
    for (const auto& c : cases) {
        for (const std::string target : {"MINE.TXT", "NOWHERE.TXT"}) {
            SCOPED_TRACE(c.program + " " + target);
            ScratchDirectory scratch;
            scratch.write("FORTH.LIF", disk.image);
            scratch.write("DEMO.CRD", card);
            scratch.write("MINE.TXT", userText);
            std::filesystem::create_symlink(target, scratch / c.output);
            const RunResult run = runProgram(program(c.program), c.arguments, scratch.path());
            EXPECT_EQ(run.error, c.program + ": cannot write " + c.output +
                                     ": it exists, and --keep-existing keeps it\r\n");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_TRUE(std::filesystem::is_symlink(scratch / c.output));
            EXPECT_EQ(std::filesystem::read_symlink(scratch / c.output), target);
            EXPECT_EQ(scratch.read("MINE.TXT"), ByteBuffer(userText.begin(), userText.end()));
            EXPECT_FALSE(scratch.read("NOWHERE.TXT"));
        }
    }
}

// With -O standard output carries the file's bytes alone: exactly the file the run writes
// without it, and the report goes to standard error.
TEST(Slips, ToStandardOutputIsTheFileAndNothingElse) {
    const ForthDisk disk = forthDisk();
    const ByteBuffer card = workedExampleCard(true);
    struct Case {
        std::string_view name;
        std::string program;
        std::string input;
        ByteView bytes;
        std::vector<std::string> arguments;  // after -O and the input
        std::string written;                 // the file a run without -O writes
    };
    const Case cases[] = {
        {"diskpeel", "diskpeel", "FORTH.LIF", disk.image, {"pere12"}, "PERE12.TXT"},
        {"cardpeel", "cardpeel", "DEMO.CRD", card, {}, "DEMO.BAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write(c.input, c.bytes);
        std::vector<std::string> arguments{"-O", c.input};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult piped = runProgram(program(c.program), arguments, scratch.path());
        EXPECT_EQ(piped.exitStatus, 0) << piped.error;
        EXPECT_NE(piped.error.find("lifcard 1.1.0"), std::string::npos) << piped.error;
        EXPECT_EQ(scratch.contents().size(), 1U);

        arguments.erase(arguments.begin());
        const RunResult written = runProgram(program(c.program), arguments, scratch.path());
        ASSERT_EQ(written.exitStatus, 0) << written.error;
        EXPECT_EQ(piped.output, asText(*scratch.read(c.written)));
    }
}

// The medium in any case, the label upper-cased as the HP-71 shows it.
TEST(Slips, MediumAndLabelAsTheUserTypesThem) {
    ScratchDirectory scratch;
    const RunResult run =
        runProgram(program("diskpack"), {"--medium", "HDRIVE1", "--label", "forth", "NEW.LIF"},
                   scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    const ByteBuffer image = *scratch.read("NEW.LIF");
    EXPECT_EQ(image.size(), 2560U * 256U);
    EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 8), "FORTH ");
}

}  // namespace
}  // namespace lifcard::testing
