// The road between the programs, told by what each file is: every form one program writes is
// read back to the same bytes by each program that takes that form, and refused, naming the
// form in the same words, by each program that does not. And the rules that go with one answer
// to "what is this file?": what an output name may receive, and the HP 49 switch's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/floppy_archives.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"
#include "tests/support/volume_reader.hpp"

namespace lifcard::testing {
namespace {

std::string program(std::string_view name) {
    static const std::map<std::string, std::pair<std::string, const char*>, std::less<>> built{
        {"diskpeel", {DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL"}},
        {"magstrip", {MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP"}},
        {"headswap", {HEADSWAP_PROGRAM, "LIFCARD_HEADSWAP"}},
        {"cardpeel", {CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL"}},
        {"diskpack", {DISKPACK_PROGRAM, "LIFCARD_DISKPACK"}},
    };
    const auto& [path, override] = built.find(name)->second;
    return programUnderTest(path, override);
}

RunResult run(std::string_view name, const std::vector<std::string>& arguments,
              const ScratchDirectory& where, bool quiet = true) {
    std::filesystem::create_directories(where / "out");  // where -d out writes
    std::vector<std::string> given;
    if (quiet) {
        given.emplace_back("-q");
    }
    given.insert(given.end(), arguments.begin(), arguments.end());
    return runProgram(program(name), given, where.path());
}

// The files `where` holds, but the directory `out` that the runs write into.
std::map<std::string, std::string> filesIn(const ScratchDirectory& where) {
    std::map<std::string, std::string> files = where.contents();
    files.erase("out");
    return files;
}

ByteBuffer read(const ScratchDirectory& where, const std::string& name) {
    const std::optional<ByteBuffer> bytes = where.read(name);
    return bytes.value_or(ByteBuffer{});
}

// The files of the sample volume as diskpeel writes them, and as cards.
struct Road {
    ScratchDirectory files;
    Road() {
        files.write("S.LIF", sampleVolume());
        EXPECT_EQ(run("diskpeel", {"S.LIF"}, files).exitStatus, 0);
        for (const char* name : {"HELLO.BAS", "NOTES.TXT", "SYSROM.ROM"}) {
            EXPECT_EQ(run("magstrip", {name}, files).exitStatus, 0) << name;
        }
    }
};

// Each program run on one file of each form the suite writes: the files diskpeel and cardpeel
// write (a LIF file, a text file, a ROM body), magstrip's and headswap's card, diskpack's volume.
TEST(FileForms, EveryFormWrittenIsReadBackOrRefusedInTheSameWords) {
    const Road road;
    struct Form {
        std::string_view name;
        std::string file;
        std::string_view words;  // what every refusal calls it
        std::string carried;     // the file a card of it carries back, for the forms magstrip takes
    };
    const std::vector<Form> forms{
        {"LIF file", "HELLO.BAS", "a lone LIF file", "HELLO.BAS"},
        {"text file", "NOTES.TXT", "a text file", "NOTES.TXT"},
        {"ROM body", "SYSROM.ROM", "a ROM body", "SYSROM.ROM"},
        {"card", "HELLO.CRD", "a card image", ""},
        {"volume", "S.LIF", "a LIF volume", ""},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const ByteBuffer original = read(road.files, form.file);
        ASSERT_FALSE(original.empty());
        const auto fresh = [&](ScratchDirectory& where) { where.write(form.file, original); };

        // diskpeel takes a volume and a lone LIF file: the files come back as they were.
        {
            ScratchDirectory where;
            fresh(where);
            const RunResult peeled = run("diskpeel", {"-d", "out", form.file}, where);
            if (form.file == "S.LIF" || form.file == "HELLO.BAS") {
                EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
                EXPECT_EQ(where.read("out/HELLO.BAS"), read(road.files, "HELLO.BAS"));
            } else {
                EXPECT_EQ(peeled.exitStatus, 1);
                EXPECT_NE(peeled.error.find("not a LIF volume"), std::string::npos);
                EXPECT_NE(peeled.error.find(form.words), std::string::npos) << peeled.error;
            }
        }
        // magstrip takes a LIF file, a text and a ROM body: cardpeel brings back the same file.
        {
            ScratchDirectory where;
            fresh(where);
            const RunResult made = run("magstrip", {form.file, "OUT.CRD"}, where);
            if (!form.carried.empty()) {
                EXPECT_EQ(made.exitStatus, 0) << made.error;
                const std::string back = "out/" + form.file;  // named as the file it was
                ASSERT_EQ(run("cardpeel", {"OUT.CRD", back}, where).exitStatus, 0);
                // A text and a ROM body come back byte for byte; a LIF file with the entry the
                // card carries (its place and date are the volume's), which makes the same card.
                if (form.file != "HELLO.BAS") {
                    EXPECT_EQ(where.read(back), original);
                }
                ASSERT_EQ(run("magstrip", {back, "AGAIN.CRD"}, where).exitStatus, 0);
                EXPECT_EQ(where.read("AGAIN.CRD"), where.read("OUT.CRD"));
            } else {
                EXPECT_EQ(made.exitStatus, 1);
                EXPECT_NE(made.error.find(form.words), std::string::npos) << made.error;
                EXPECT_FALSE(where.read("OUT.CRD"));
            }
        }
        // headswap and cardpeel take a card alone.
        {
            ScratchDirectory where;
            fresh(where);
            const RunResult swapped = run("headswap", {form.file}, where);
            const RunResult peeled = run("cardpeel", {form.file, "BACK"}, where);
            if (form.file == "HELLO.CRD") {
                EXPECT_EQ(swapped.exitStatus, 0);
                EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
                ASSERT_EQ(run("cardpeel", {form.file, "out/HELLO.BAS"}, where).exitStatus, 0);
                ASSERT_EQ(run("magstrip", {"-49", "out/HELLO.BAS", "AGAIN.CRD"}, where).exitStatus,
                          0);
                EXPECT_EQ(where.read("AGAIN.CRD"), where.read(form.file));  // swapped to HP 49
            } else {
                EXPECT_EQ(swapped.exitStatus, 1);
                EXPECT_EQ(where.read(form.file), original);
                EXPECT_EQ(peeled.exitStatus, 1);
                EXPECT_NE(peeled.error.find(std::string(form.words) + ", not a card image"),
                          std::string::npos)
                    << peeled.error;
            }
        }
        // diskpack takes every file form; the volume it writes gives the same file back.
        {
            ScratchDirectory where;
            fresh(where);
            const RunResult packed = run("diskpack", {"NEW.LIF", form.file}, where);
            if (form.file == "S.LIF") {
                EXPECT_EQ(packed.exitStatus, 1);
                EXPECT_NE(packed.error.find(form.words), std::string::npos) << packed.error;
                EXPECT_FALSE(where.read("NEW.LIF"));
            } else {
                ASSERT_EQ(packed.exitStatus, 0) << packed.error;
                ASSERT_EQ(run("diskpeel", {"-d", "out", "NEW.LIF"}, where).exitStatus, 0);
                const std::string back = form.file == "HELLO.CRD" ? "HELLO.BAS" : form.file;
                // A LIF file comes back with the entry it had, but for its new place; a card's
                // file as cardpeel writes it.
                if (form.file == "HELLO.CRD") {
                    ASSERT_EQ(run("cardpeel", {form.file, "CARRIED.BAS"}, where).exitStatus, 0);
                }
                const ByteBuffer wanted =
                    form.file == "HELLO.CRD" ? read(where, "CARRIED.BAS") : read(road.files, back);
                const ByteBuffer got = read(where, "out/" + back);
                ASSERT_GE(got.size(), 32U);
                EXPECT_EQ(entryWithoutPlace(ByteView(got).first(32)),
                          entryWithoutPlace(ByteView(wanted).first(32)));
                EXPECT_EQ(ByteBuffer(got.begin() + 32, got.end()),
                          ByteBuffer(wanted.begin() + 32, wanted.end()));
            }
        }
    }
}

TEST(FileForms, ARomBodyMakesTheCardOfItsLifFile) {
    ScratchDirectory where;
    where.write("S.LIF", sampleVolume());
    ASSERT_EQ(run("diskpeel", {"S.LIF", "SYSROM"}, where).exitStatus, 0);
    ASSERT_EQ(run("diskpeel", {"--lif-files", "-d", "out", "S.LIF", "SYSROM"}, where).exitStatus,
              0);
    ASSERT_EQ(run("magstrip", {"SYSROM.ROM"}, where).exitStatus, 0);
    ASSERT_EQ(run("magstrip", {"out/SYSROM.ROM", "FROMLIF.CRD"}, where).exitStatus, 0);
    EXPECT_EQ(where.read("SYSROM.CRD"), where.read("FROMLIF.CRD"));
}

TEST(FileForms, FilesOfOtherKindsAreNamedAndRefusedByEveryProgram) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string content;
        std::string_view words;
    };
    const std::vector<Case> cases{
        {"a PDF, cut short", "c71.pdf",
         std::string("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n1 0 obj\n") + std::string(4000, 'x'),
         "a PDF document"},
        {"a ZIP", "devices.zip",
         std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(64, '\0'), "a ZIP archive"},
        // An HP-71 source as a modern editor saves it: curly quotes, E2 80 9C and E2 80 9D.
        {"a source in UTF-8", "PROG.SRC",
         "10 DISP \xE2\x80\x9C"
         "DONE\xE2\x80\x9D\r\n",
         "text in UTF-8, whose characters beyond ASCII the HP-71 does not have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory where;
        where.write(c.file, c.content);
        const RunResult magstrip = run("magstrip", {c.file}, where, false);
        EXPECT_EQ(magstrip.exitStatus, 1);
        EXPECT_EQ(magstrip.output.find("FileName"), std::string::npos) << magstrip.output;
        EXPECT_NE(magstrip.output.find(" Invalid File Type!"), std::string::npos);
        EXPECT_NE(magstrip.error.find(c.words), std::string::npos) << magstrip.error;
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"diskpack", "X.LIF", c.file},
              std::vector<std::string>{"diskpeel", c.file},
              std::vector<std::string>{"cardpeel", c.file}}) {
            const RunResult refused =
                run(arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                    where);
            EXPECT_EQ(refused.exitStatus, 1) << arguments[0];
            EXPECT_NE(refused.error.find(c.words), std::string::npos)
                << arguments[0] << ": " << refused.error;
        }
        EXPECT_EQ(filesIn(where).size(), 1U);  // nothing written
    }
}

// An HP-41 file as some tools write it alone: the entry announces one block, the body holds less
// (but all its entry's ImplementationBytes announce).
TEST(FileForms, AShortLoneLifFileIsReadPaddedAndNoted) {
    lif::DirectoryEntry entry = makeEntry("KEY1", 0xE050, {0x00, 0x03, 0x00, 0x00});
    entry.fileLength = 1;
    entry.volumeNumber = 0x8001;
    const ByteBuffer body(25, 0x41);
    ScratchDirectory where;
    where.write("KEY1", lifFile(entry, body));

    const RunResult checked = run("diskpeel", {"--check", "KEY1"}, where, false);
    EXPECT_EQ(checked.exitStatus, 0) << checked.error;
    EXPECT_NE(checked.output.find("note short-body: slot 0 KEY1: holds 25 body bytes of its 256 in "
                                  "FileLength blocks: read padded with zeros"),
              std::string::npos)
        << checked.output;

    const RunResult peeled = run("diskpeel", {"-d", "out", "KEY1"}, where);
    EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
    EXPECT_EQ(peeled.error,
              "diskpeel: note: the file's body ends 231 bytes before its FileLength blocks: read "
              "padded with zeros\r\n");
    ByteBuffer padded = body;
    padded.resize(256, 0);
    EXPECT_EQ(where.read("out/KEY1.K41"), lifFile(entry, padded));

    const RunResult packed = run("diskpack", {"V.LIF", "KEY1"}, where);
    EXPECT_EQ(packed.exitStatus, 0) << packed.error;
    EXPECT_NE(packed.error.find("read padded with zeros"), std::string::npos);
}

// The listing's count of free blocks, as the independent reading counts them on the image as it
// stands: the medium the header declares (or the image, when it holds more), never the zeros a
// short image is read padded with.
TEST(FileForms, TheListingCountsTheVolumeAsDiskpackDoes) {
    const Road road;
    ScratchDirectory where;
    where.write("HELLO.BAS", read(road.files, "HELLO.BAS"));
    ASSERT_EQ(run("diskpack", {"--blocks", "16", "SMALL.LIF", "HELLO.BAS"}, where).exitStatus, 0);
    ASSERT_EQ(run("diskpack", {"--medium", "82161", "TAPE.LIF", "HELLO.BAS"}, where).exitStatus, 0);
    const ByteBuffer tape = read(where, "TAPE.LIF");
    where.write("CUT.LIF", ByteView(tape).first(3000));  // ends inside its first body block
    where.write("S.LIF", sampleVolume());
    for (const char* const volumeName : {"SMALL.LIF", "CUT.LIF", "S.LIF"}) {
        const std::string name(volumeName);
        SCOPED_TRACE(name);
        const std::optional<VolumeReading> reading = readVolume(read(where, name));
        ASSERT_TRUE(reading);
        std::uint64_t free = 0;
        std::uint64_t largest = 0;
        for (const auto& [start, length] : freeRuns(*reading)) {
            free += length;
            largest = std::max(largest, length);
        }
        const RunResult listed = run("diskpeel", {"--list", name}, where, false);
        const std::string files = reading->files.size() == 1
                                      ? "1 file"
                                      : std::to_string(reading->files.size()) + " files";
        EXPECT_NE(listed.output.find(files + ", "), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find(" used, " + std::to_string(free) +
                                     " blocks free, the largest free gap " +
                                     std::to_string(largest) + " blocks\r\n"),
                  std::string::npos)
            << listed.output;
        const RunResult json = run("diskpeel", {"--list", "--format", "json", name}, where);
        EXPECT_NE(json.output.find("\"freeBlocks\": " + std::to_string(free)), std::string::npos)
            << json.output;
        EXPECT_NE(json.output.find("\"largestFreeGap\": " + std::to_string(largest)),
                  std::string::npos);
    }
    // The counts above, by hand: 16 blocks less the header, the spare block, one directory block
    // and HELLO (kept at its block 7); a cassette of 512 blocks less 10 and HELLO.
    EXPECT_NE(run("diskpeel", {"--list", "SMALL.LIF"}, where, false)
                  .output.find("12 blocks free, the largest free gap 8 blocks"),
              std::string::npos);
    EXPECT_NE(run("diskpeel", {"--list", "CUT.LIF"}, where, false).output.find("501 blocks free"),
              std::string::npos);
}

// A volume as real disks hold one: after the end marker, disk-format fill and a deleted file.
// --lif-files writes the live files alone, and a rebuild from them keeps each where it was
// whenever that place is free on the new volume, whatever order the files are named in.
TEST(FileForms, ARebuildFromTheLiveFilesKeepsTheirPlaces) {
    VolumeAssembler assembler;
    assembler.directory(2, 4);
    assembler.header().tracksPerSurface = 77;
    assembler.header().numberOfSurfaces = 2;
    assembler.header().blocksPerTrack = 16;
    assembler.addFile("AAA", 0xE214, ByteBuffer(256, 0x11), {0x00, 0x02, 0x00, 0x00});
    const auto placed = [&](std::string_view name, std::uint32_t start) {
        lif::DirectoryEntry entry = makeEntry(name, 0xE214, {0x00, 0x02, 0x00, 0x00});
        entry.startRecord = start;
        entry.fileLength = 1;
        assembler.addSlot(entry);
    };
    placed("BBB", 100);
    placed("CCC", 65);  // out of block order: the old directory allowed it, the rebuild orders
    assembler.addSlot(makeEntry("", 0xFFFF));
    lif::DirectoryEntry fill = makeEntry("M\xB6\xDBM\xB6\xDBM\xB6\xDBM", 0x6DB6);
    fill.startRecord = 0xB6DB6DB6;
    assembler.addSlot(fill);
    lif::DirectoryEntry deleted = makeEntry("OLD", 0xE214);
    deleted.startRecord = 120;
    deleted.fileLength = 1;
    assembler.addSlot(deleted);
    constexpr std::ptrdiff_t block = 256;
    assembler.minimumSize(std::size_t{2464} * block);
    ByteBuffer image = assembler.build();
    std::fill_n(image.begin() + 100 * block, block, 0x22);
    std::fill_n(image.begin() + 65 * block, block, 0x33);

    ScratchDirectory where;
    where.write("OLD.LIF", image);
    std::filesystem::create_directory(where / "files");
    const RunResult written = run("diskpeel", {"--lif-files", "-d", "files", "OLD.LIF"}, where);
    EXPECT_EQ(written.exitStatus, 0) << written.error;
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : where.contents()) {
        if (name.starts_with("files/")) {
            files[name] = bytes;
        }
    }
    EXPECT_EQ(files.size(), 3U);  // the three live files alone
    EXPECT_TRUE(files.contains("files/AAA.BAS") && files.contains("files/BBB.BAS") &&
                files.contains("files/CCC.BAS"));

    const RunResult rebuilt = runProgram(
        program("diskpack"), {"-q", "NEW.LIF", "AAA.BAS", "BBB.BAS", "CCC.BAS"}, where / "files");
    ASSERT_EQ(rebuilt.exitStatus, 0) << rebuilt.error;
    const std::optional<ByteBuffer> rebuiltImage = where.read("files/NEW.LIF");
    ASSERT_TRUE(rebuiltImage);
    EXPECT_EQ(brokenVolumeRule(*rebuiltImage), "");
    const std::optional<VolumeReading> reading = readVolume(*rebuiltImage);
    ASSERT_TRUE(reading);
    std::map<std::string, std::uint64_t> starts;
    for (const LiveFile& file : reading->files) {
        starts[std::string(file.entry.begin(), file.entry.begin() + 3)] = file.start;
    }
    // AAA's block 6 lies inside the new volume's 63-block directory: it alone moves, into the
    // first free block the others leave.
    EXPECT_EQ(starts,
              (std::map<std::string, std::uint64_t>{{"AAA", 66}, {"BBB", 100}, {"CCC", 65}}));
}

// One file of each form a user may hand the suite, made here from the road's files and the
// formats' descriptions: what each is called, and which programs take it.
struct FormFile {
    std::string_view form;
    std::string name;
    ByteBuffer bytes;
    std::optional<std::string_view> words;   // every program's words for it; none: no form named
    std::vector<std::string_view> takers;    // the programs that take it
    std::optional<std::string_view> keptAs;  // what the output policy keeps it as, if it does
};

ByteBuffer bufferOf(std::string_view text) {
    const ByteView bytes = bytesOf(text);
    return {bytes.begin(), bytes.end()};
}

constexpr std::uint8_t controlZ = 0x1A;

// `count` nibbles 0, 1, ... 15, 0, ...
std::vector<std::uint8_t> nibbleRun(std::size_t count) {
    std::vector<std::uint8_t> nibbles;
    for (std::size_t n = 0; n < count; ++n) {
        nibbles.push_back(static_cast<std::uint8_t>(n % 16));
    }
    return nibbles;
}

// A LEX file of 25 nibbles as the HP-71 holds it in memory.
MemoryFile hexLex() {
    return {"KEYLEX", 0xE208, 0, "1234", "870615", nibbleRun(25)};
}

// `file` as a transfer sends it: padded with `pad` to a multiple of `block` bytes.
ByteBuffer transferPadded(ByteBuffer file, std::size_t block, std::uint8_t pad) {
    file.resize((file.size() + block - 1) / block * block, pad);
    return file;
}

// An HP-41 lone file of one FileLength block as the HP-41 describes it: `count` big-endian in
// ImplementationBytes 0-1 (a program's bytes, or registers of 8 bytes), `held` body bytes.
ByteBuffer hp41File(std::string_view name, std::uint16_t fileType, std::uint16_t count,
                    std::size_t held) {
    lif::DirectoryEntry entry = makeEntry(
        name, fileType,
        {static_cast<std::uint8_t>(count >> 8U), static_cast<std::uint8_t>(count & 0xFFU), 0, 0});
    entry.fileLength = 1;
    entry.volumeNumber = 0x8001;
    return lifFile(entry, countingBytes(held));
}

std::vector<FormFile> formFiles(const Road& road) {
    const ByteBuffer volume = read(road.files, "S.LIF");
    const std::vector<ArchivedTrack> tracks = tracksOf(volume, 2, 16, 1);
    std::string lines;
    for (int line = 1; line <= 400; ++line) {
        lines += std::to_string(10 * line) + " DISP \"LINE " + std::to_string(line) + "\"\r\n";
    }
    ByteBuffer mixed = bufferOf(lines);
    for (int byte = 0; byte < 320; ++byte) {
        mixed.push_back(static_cast<std::uint8_t>(byte));
    }
    return {
        {"LIF file of a padded transfer",
         "XFER.BAS",
         transferPadded(read(road.files, "HELLO.BAS"), 128, controlZ),
         "a lone LIF file",
         {"diskpeel", "magstrip", "diskpack"},
         std::nullopt},
        {"HP-41 key assignments",
         "KEYS.K41",
         hp41File("KEYS", 0xE050, 3, 24),
         "a lone LIF file",
         {"diskpeel", "magstrip", "diskpack"},
         std::nullopt},
        {"HP-71 LEX as the assembler writes it",
         "KEYLEX.HEX",
         bufferOf(memoryFileDigits(hexLex(), AssemblerMagic::littleEndian)),
         "an HP-71 file as hexadecimal nibbles",
         {"magstrip", "diskpack"},
         "an HP-71 file as hexadecimal nibbles"},
        {"HP-71 BASIC as an emulator dumps it",
         "PROG.HEX",
         bufferOf(memoryFileDigits({"PROG", 0xE214, 0, "0905", "991231", nibbleRun(601)},
                                   AssemblerMagic::none, 64)),
         "an HP-71 file as hexadecimal nibbles",
         {"magstrip", "diskpack"},
         "a text file"},
        {"ROM hex dump",
         "LIBRARY.DAT",
         bufferOf(nibbleDump(read(road.files, "SYSROM.ROM"))),
         "a hex dump of a ROM",
         {"magstrip", "diskpack"},
         "a text file"},
        {"volume", "S.LIF", volume, "a LIF volume", {"diskpeel"}, "a LIF volume"},
        {"ImageDisk image",
         "S.IMD",
         imageDiskFile(tracks, "a disk"),
         "a LIF volume kept as an ImageDisk image",
         {"diskpeel"},
         "a LIF volume kept as an ImageDisk image"},
        {"TeleDisk image",
         "S.TD0",
         teleDiskFile(tracks, {}),
         "a LIF volume kept as a TeleDisk image",
         {"diskpeel"},
         "a LIF volume kept as a TeleDisk image"},
        {"card",
         "HELLO.CRD",
         read(road.files, "HELLO.CRD"),
         "a card image",
         {"headswap", "cardpeel", "diskpack"},
         "a card image"},
        {"lone LIF file",
         "HELLO.BAS",
         read(road.files, "HELLO.BAS"),
         "a lone LIF file",
         {"diskpeel", "magstrip", "diskpack"},
         std::nullopt},
        {"ROM body",
         "SYSROM.ROM",
         read(road.files, "SYSROM.ROM"),
         "a ROM body",
         {"magstrip", "diskpack"},
         std::nullopt},
        {"text",
         "NOTES.TXT",
         read(road.files, "NOTES.TXT"),
         "a text file",
         {"magstrip", "diskpack"},
         "a text file"},
        {"text of another name",
         "PLAIN.SRC",
         bufferOf("10 DISP \"HI\"\r\n20 END\r\n"),
         "a text file",
         {"diskpack"},
         "a text file"},
        // A ROM is code: a text named .ROM is the text it is, never a ROM card of its characters.
        {"text named .ROM",
         "NOTE.ROM",
         bufferOf("10 DISP \"HI\"\r\n20 END\r\n"),
         "a text file",
         {"diskpack"},
         "a text file"},
        {"text and binary", "MIXED.SRC", mixed, std::nullopt, {}, std::nullopt},
        {"PDF",
         "DOC.PDF",
         bufferOf("%PDF-1.6\n" + std::string(100, 'x')),
         "a PDF document",
         {},
         "a PDF document"},
        {"empty", "EMPTY.SRC", {}, std::nullopt, {}, std::nullopt},
    };
}

// Each program on each form: taken, or refused in the same words as every other program uses,
// or (a file of no known form) refused naming no form.
TEST(FileForms, EveryProgramNamesEachFormAlike) {
    const Road road;
    const std::vector<FormFile> forms = formFiles(road);
    for (const FormFile& form : forms) {
        for (const std::string_view programName :
             {"diskpeel", "magstrip", "headswap", "cardpeel", "diskpack"}) {
            SCOPED_TRACE(std::string(form.form) + ", " + std::string(programName));
            ScratchDirectory where;
            where.write(form.name, form.bytes);
            std::vector<std::string> arguments{form.name};
            if (programName == "diskpeel") {
                arguments = {"-d", "out", form.name};
            } else if (programName == "diskpack") {
                arguments = {"X.LIF", form.name};
            }
            const RunResult result = run(programName, arguments, where);
            const bool taken =
                std::find(form.takers.begin(), form.takers.end(), programName) != form.takers.end();
            EXPECT_EQ(result.exitStatus, taken ? 0 : 1) << result.error;
            if (taken) {
                continue;
            }
            if (form.words) {
                EXPECT_NE(result.error.find(*form.words), std::string::npos) << result.error;
            }
            // Never another form's words (diskpack's list of the forms it takes aside).
            std::string said = result.error;
            if (const std::size_t list = said.find("not a form diskpack takes:");
                list != std::string::npos) {
                said.erase(list);
            }
            for (const FormFile& other : forms) {
                if (other.words && other.words != form.words &&
                    !(form.words && form.words->find(*other.words) != std::string_view::npos)) {
                    EXPECT_EQ(said.find(std::string(*other.words) + ","), std::string::npos)
                        << result.error;
                }
            }
        }
    }
}

// Each program that writes a file, over a file of each form standing at the output's name: the
// output policy keeps what holds a volume, an archived volume, a card, a text or another
// program's file from an output of another form, and replaces anything else, in every program
// alike; a kept file keeps every byte.
TEST(FileForms, EveryProgramAnswersAlikeAboutTheFileAtItsOutputName) {
    const Road road;
    struct Writer {
        std::string_view name;
        std::string program;
        std::vector<std::string> arguments;
        std::string target;
        std::string_view outputForm;  // the form of what it writes, as the policy keeps it
    };
    const std::vector<Writer> writers{
        {"diskpeel, a text", "diskpeel", {"S.LIF", "NOTES"}, "NOTES.TXT", "a text file"},
        {"diskpeel, a LIF file", "diskpeel", {"S.LIF", "HELLO"}, "HELLO.BAS", ""},
        {"magstrip, a card", "magstrip", {"HELLO.BAS", "OUT.CRD"}, "OUT.CRD", "a card image"},
        {"cardpeel, a LIF file", "cardpeel", {"HELLO.CRD", "OUT.BAS"}, "OUT.BAS", ""},
        {"cardpeel, a text", "cardpeel", {"NOTES.CRD", "OUT.TXT"}, "OUT.TXT", "a text file"},
    };
    const auto reasonFor = [](std::string_view keptAs) -> std::string {
        if (keptAs == "a LIF volume") {
            return "it holds a LIF volume, which only a volume replaces";
        }
        if (keptAs == "a card image" || keptAs == "a text file") {
            return "it holds " + std::string(keptAs) + ", which only " + std::string(keptAs) +
                   " replaces";
        }
        return "it holds " + std::string(keptAs) + ", which no output replaces";
    };
    for (const Writer& writer : writers) {
        // What the writer writes where nothing stands.
        ScratchDirectory alone;
        for (const char* name : {"S.LIF", "HELLO.BAS", "HELLO.CRD", "NOTES.CRD"}) {
            alone.write(name, read(road.files, name));
        }
        ASSERT_EQ(run(writer.program, writer.arguments, alone).exitStatus, 0) << writer.name;
        const ByteBuffer written = read(alone, writer.target);
        for (const FormFile& standing : formFiles(road)) {
            SCOPED_TRACE(std::string(writer.name) + " over " + std::string(standing.form));
            ScratchDirectory where;
            for (const char* name : {"S.LIF", "HELLO.BAS", "HELLO.CRD", "NOTES.CRD"}) {
                where.write(name, read(road.files, name));
            }
            // The standing file is never the output's own bytes.
            ByteBuffer bytes = standing.bytes;
            if (bytes == written) {
                bytes.push_back('\n');
            }
            where.write(writer.target, bytes);
            const RunResult result = run(writer.program, writer.arguments, where);
            if (standing.keptAs && *standing.keptAs != writer.outputForm) {
                EXPECT_EQ(result.exitStatus, 1);
                EXPECT_EQ(result.error, writer.program + ": cannot write " + writer.target + ": " +
                                            reasonFor(*standing.keptAs) +
                                            ": give the output another name\r\n");
                EXPECT_EQ(read(where, writer.target), bytes);
            } else {
                EXPECT_EQ(result.exitStatus, 0) << result.error;
                EXPECT_EQ(read(where, writer.target), written);
            }
        }
    }
}

// A LIF file padded after its blocks by a transfer is the LIF file without the padding, to
// every program that takes a LIF file.
TEST(FileForms, ATransfersPaddingIsLeftOut) {
    const Road road;
    const ByteBuffer hello = read(road.files, "HELLO.BAS");
    ASSERT_EQ(hello.size() % 256, 32U);  // the entry and whole blocks
    ScratchDirectory where;
    where.write("HELLO.BAS", hello);
    where.write("XFER.BAS", transferPadded(hello, 128, controlZ));
    where.write("ZERO.BAS", transferPadded(hello, 256, 0));
    ByteBuffer overlong = transferPadded(hello, 256, 0);
    overlong.push_back(0);  // past the next 256
    where.write("LONG.BAS", overlong);

    const RunResult peeled = run("diskpeel", {"-d", "out", "XFER.BAS"}, where);
    EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
    EXPECT_EQ(peeled.error,
              "diskpeel: note: the file ends with 96 bytes of a transfer's padding "
              "(Ctrl-Z or zeros) after its FileLength blocks: left out\r\n");
    EXPECT_EQ(where.read("out/HELLO.BAS"), hello);

    const RunResult checked = run("diskpeel", {"--check", "ZERO.BAS"}, where, false);
    EXPECT_EQ(checked.exitStatus, 0) << checked.error;
    EXPECT_NE(checked.output.find("note padding: slot 0 HELLO: ends with 224 bytes of a "
                                  "transfer's padding after its FileLength blocks: left out"),
              std::string::npos)
        << checked.output;

    ASSERT_EQ(run("diskpack", {"V.LIF", "ZERO.BAS"}, where).exitStatus, 0);
    ASSERT_EQ(run("diskpeel", {"-d", "out", "V.LIF"}, where).exitStatus, 0);
    const ByteBuffer back = read(where, "out/HELLO.BAS");
    ASSERT_EQ(back.size(), hello.size());
    EXPECT_EQ(ByteBuffer(back.begin() + 32, back.end()),
              ByteBuffer(hello.begin() + 32, hello.end()));

    ASSERT_EQ(run("magstrip", {"XFER.BAS", "XFER.CRD"}, where).exitStatus, 0);
    ASSERT_EQ(run("magstrip", {"HELLO.BAS", "HELLO.CRD"}, where).exitStatus, 0);
    EXPECT_EQ(where.read("XFER.CRD"), where.read("HELLO.CRD"));

    const RunResult refused = run("diskpeel", {"-d", "out", "LONG.BAS"}, where);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.error.find("not a LIF volume"), std::string::npos) << refused.error;
}

// HP-41 lone files of the shapes real ones have, the length each announces as the HP-41 counts
// it: complete ones are read whole and keep every rule; a file a byte short of its announced
// body is cut short; one past its block is no LIF file.
TEST(FileForms, Hp41LoneFilesAreReadByTheLengthTheirTypeAnnounces) {
    struct Case {
        std::string_view name;
        std::string file;
        ByteBuffer bytes;
        int exitStatus;
        std::string_view said;  // in diskpeel --check's output or error
    };
    const std::vector<Case> cases{
        {"key assignments, 3 registers", "KEYS", hp41File("KEYS", 0xE050, 3, 24), 0,
         "0 errors, 0 notes"},
        {"status, 16 registers", "STATUS", hp41File("STATUS", 0xE060, 16, 256), 0,
         "0 errors, 0 notes"},
        {"a program of 200 bytes", "PRG", hp41File("PRG", 0xE080, 200, 200), 0,
         "0 errors, 0 notes"},
        {"a program a byte short", "CUT", hp41File("CUT", 0xE080, 200, 199), 1,
         "a LIF file cut short: its entry announces 200 body bytes, it holds 199"},
        {"key assignments past the block", "LONG", hp41File("LONG", 0xE050, 3, 300), 1,
         "not a LIF volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory where;
        where.write(c.file, c.bytes);
        const RunResult checked = run("diskpeel", {"--check", c.file}, where, false);
        EXPECT_EQ(checked.exitStatus, c.exitStatus) << checked.error;
        EXPECT_NE((checked.output + checked.error).find(c.said), std::string::npos)
            << checked.output << checked.error;
        const RunResult packed = run("diskpack", {"V.LIF", c.file}, where);
        EXPECT_EQ(packed.exitStatus, c.exitStatus) << packed.error;
        if (c.exitStatus != 0) {
            continue;
        }
        // The body comes back as it was, padded with zeros to its block.
        ASSERT_EQ(run("diskpeel", {"-d", "out", "V.LIF"}, where).exitStatus, 0);
        const std::string extension = c.file == "PRG" ? ".P41" : c.file == "KEYS" ? ".K41" : ".S41";
        const ByteBuffer back = read(where, "out/" + c.file + extension);
        ByteBuffer body(c.bytes.begin() + 32, c.bytes.end());
        body.resize(256, 0);
        ASSERT_EQ(back.size(), 32U + 256U);
        EXPECT_EQ(ByteBuffer(back.begin() + 32, back.end()), body);
        EXPECT_EQ(ByteBuffer(back.begin() + 28, back.begin() + 32),
                  ByteBuffer(c.bytes.begin() + 28, c.bytes.begin() + 32));
    }
}

// A ROM hex dump, with line breaks or without, is the ROM body it spells to diskpack and
// magstrip; --type stores that body too, never the dump's characters.
TEST(FileForms, ARomHexDumpIsTheRomBodyItSpells) {
    const Road road;
    const ByteBuffer rom = read(road.files, "SYSROM.ROM");
    ASSERT_FALSE(rom.empty());
    for (const std::size_t perLine : {std::size_t{64}, std::size_t{0}}) {
        SCOPED_TRACE(perLine);
        ScratchDirectory where;
        where.write("LIBRARY.DAT", nibbleDump(rom, perLine));
        where.write("LIBRARY.ROM", rom);

        const RunResult packed = run("diskpack", {"V.LIF", "LIBRARY.DAT"}, where);
        ASSERT_EQ(packed.exitStatus, 0) << packed.error;
        EXPECT_NE(packed.error.find("a hex dump: read as the " + std::to_string(2 * rom.size()) +
                                    " nibbles (" + std::to_string(rom.size()) +
                                    " bytes) it spells, a hexadecimal digit per nibble"),
                  std::string::npos)
            << packed.error;
        ASSERT_EQ(run("diskpack", {"--type", "E21C", "H.LIF", "LIBRARY.DAT"}, where).exitStatus, 0);
        ASSERT_EQ(run("diskpack", {"R.LIF", "LIBRARY.ROM"}, where).exitStatus, 0);
        for (const char* volume : {"V.LIF", "H.LIF"}) {
            SCOPED_TRACE(volume);
            std::filesystem::remove(where / "out" / "LIBRARY.ROM");
            ASSERT_EQ(run("diskpeel", {"-d", "out", volume}, where).exitStatus, 0);
            EXPECT_EQ(where.read("out/LIBRARY.ROM"), rom);
        }
        EXPECT_EQ(entryWithoutPlace(ByteView(read(where, "V.LIF")).subspan(512, 32)),
                  entryWithoutPlace(ByteView(read(where, "R.LIF")).subspan(512, 32)));

        // --type stores the same body as the type given.
        ASSERT_EQ(run("diskpack", {"--type", "E204", "B.LIF", "LIBRARY.DAT"}, where).exitStatus, 0);
        const std::optional<VolumeReading> typed = readVolume(read(where, "B.LIF"));
        ASSERT_TRUE(typed);
        ASSERT_EQ(typed->files.size(), 1U);
        EXPECT_EQ(typed->files[0].entry[10], 0xE2);
        EXPECT_EQ(typed->files[0].entry[11], 0x04);
        EXPECT_EQ(
            ByteBuffer(typed->files[0].body.begin(),
                       typed->files[0].body.begin() + static_cast<std::ptrdiff_t>(rom.size())),
            rom);

        ASSERT_EQ(run("magstrip", {"LIBRARY.DAT", "DUMP.CRD"}, where).exitStatus, 0);
        ASSERT_EQ(run("magstrip", {"LIBRARY.ROM", "BODY.CRD"}, where).exitStatus, 0);
        EXPECT_EQ(where.read("DUMP.CRD"), where.read("BODY.CRD"));
    }
}

// An HP-71 file as hexadecimal nibbles is the LIF file the HP-71 would copy it to: put on a
// volume, taken off, made a card and brought back, it stays that LIF file.
TEST(FileForms, AnHp71FileAsHexNibblesIsTheLifFileItSpells) {
    ScratchDirectory where;
    where.write("KEYLEX.HEX", memoryFileDigits(hexLex(), AssemblerMagic::bigEndian));
    lif::DirectoryEntry entry = makeEntry("KEYLEX", 0xE208, {0x19, 0x00, 0x00, 0x00});
    entry.fileLength = 1;
    entry.creationDate = {0x87, 0x06, 0x15, 0x12, 0x34, 0x00};
    entry.volumeNumber = 0x8001;
    ByteBuffer body{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76, 0x08};
    body.resize(256, 0);
    const ByteBuffer spelled = lifFile(entry, body);

    const RunResult packed = run("diskpack", {"V.LIF", "KEYLEX.HEX"}, where);
    ASSERT_EQ(packed.exitStatus, 0) << packed.error;
    EXPECT_EQ(packed.error,
              "diskpack: note: KEYLEX.HEX: an HP-71 file as hexadecimal nibbles: "
              "read as the LIF file it spells, KEYLEX of type E208, 25 nibbles\r\n");
    ASSERT_EQ(run("diskpeel", {"-d", "out", "V.LIF"}, where).exitStatus, 0);
    const ByteBuffer off = read(where, "out/KEYLEX.LEX");
    ASSERT_EQ(off.size(), spelled.size());
    EXPECT_EQ(entryWithoutPlace(ByteView(off).first(32)),
              entryWithoutPlace(ByteView(spelled).first(32)));
    EXPECT_EQ(ByteBuffer(off.begin() + 32, off.end()), body);

    const RunResult carded = run("magstrip", {"KEYLEX.HEX", "HEX.CRD"}, where);
    ASSERT_EQ(carded.exitStatus, 0) << carded.error;
    where.write("SPELLED.LEX", spelled);
    ASSERT_EQ(run("magstrip", {"SPELLED.LEX", "LIF.CRD"}, where).exitStatus, 0);
    EXPECT_EQ(where.read("HEX.CRD"), where.read("LIF.CRD"));
    ASSERT_EQ(run("cardpeel", {"HEX.CRD", "BACK.LEX"}, where).exitStatus, 0);
    ASSERT_EQ(run("magstrip", {"BACK.LEX", "AGAIN.CRD"}, where).exitStatus, 0);
    EXPECT_EQ(where.read("AGAIN.CRD"), where.read("HEX.CRD"));
    const ByteBuffer back = read(where, "BACK.LEX");
    ASSERT_EQ(back.size(), spelled.size());
    EXPECT_EQ(ByteBuffer(back.begin() + 32, back.end()), body);
}

TEST(FileForms, TheHp49SwitchGoesFirst) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"NOTES.TXT", "/49"},
         "magstrip: /49, name 2, is the HP 49 switch, which goes first (magstrip /49 INPUT "
         "[OUTPUT])\r\n"},
        {{"NOTES.TXT", "-49"},
         "magstrip: -49, name 2, is the HP 49 switch, which goes first (magstrip -49 INPUT "
         "[OUTPUT]); a file named -49 is ./-49\r\n"},
        {{"-49", "NOTES.TXT", "-49"},
         "magstrip: -49, name 3, is the HP 49 switch, which goes first (magstrip -49 INPUT "
         "[OUTPUT]); a file named -49 is ./-49\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ScratchDirectory where;
        where.write("NOTES.TXT", std::string_view("A note\r\n"));
        const RunResult result = run("magstrip", c.arguments, where);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(filesIn(where).size(), 1U);
    }
    ScratchDirectory where;
    where.write("NOTES.TXT", std::string_view("A note\r\n"));
    EXPECT_EQ(run("magstrip", {"NOTES.TXT", "./-49"}, where).exitStatus, 0);
    EXPECT_TRUE(where.read("-49"));
}

TEST(FileForms, AStreamNamedAsTheOutputIsWrittenThroughAsTyped) {
    if (underLauncher()) {
        GTEST_SKIP() << "links into /dev are a POSIX matter";
    }
    ScratchDirectory where;
    where.write("NOTES.TXT", std::string_view("A note\r\n"));
    RunOptions options;
    options.outputFile = "out.bin";
    const RunResult result =
        runProgram(program("magstrip"), {"-q", "NOTES.TXT", "/dev/stdout"}, where.path(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_FALSE(std::filesystem::exists("/dev/STDOUT"));
    const std::optional<ByteBuffer> written = where.read("out.bin");
    ASSERT_TRUE(written);
    EXPECT_EQ(asText(*written).substr(0, 8), "HPHP48-R");
}

}  // namespace
}  // namespace lifcard::testing
