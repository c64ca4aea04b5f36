// End-to-end runs of the built diskpeel in a fresh directory: exact console bytes, the files
// it leaves behind and its exit status.
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/floppy_archives.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// Runs the built diskpeel as its own process in a fresh scratch directory and checks, byte for
// byte, what it prints on standard output and standard error, its exit status and the files it
// leaves. Volumes come from VolumeAssembler, from the bundled sample or from archived floppy
// images. Helpers rebuild the expected console report (banner, header fields, entry lines) and
// drop the volume from the directory's contents before comparing. Under a launcher
// (underLauncher), tests that need POSIX are skipped and the expectations switch to what that host
// produces.
const std::string banner =
    "\r\nZARVO LIF Volume-to-File Converter\r\n"
    "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n\r\n";

// Every run starts the built binary found through programUnderTest, so the checks cover the whole
// program: parsing its arguments, the console and the file system.
std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}

// The console text of a run over a volume built with default header fields.
std::string reportFor(const std::string& volumeName, std::string_view label,
                      std::string_view directoryBlocks, std::string_view entryLines) {
    // The fixed fields give 0x4D tracks × 2 surfaces × 0x10 blocks = 77 × 2 × 16 = 2464 blocks,
    // the disk size the usage lines below count from. Only the label and the directory size vary.
    return banner + "Reading volume " + volumeName + " ... \r\n" +
           "VolumeID         = 8000\r\n"
           "VolumeLabel      = " +
           std::string(label) +
           "\r\n"
           "DirectoryStart   = 0002\r\n"
           "System3000ID     = 1000\r\n"
           "DirectoryBlocks  = " +
           std::string(directoryBlocks) +
           "\r\n"
           "VersionNumber    = 0001\r\n"
           "TracksPerSurface = 004D\r\n"
           "NumberOfSurfaces = 0002\r\n"
           "BlocksPerTrack   = 0010\r\n"
           "\r\nConverting files ...\r\n\r\n" +
           std::string(entryLines);
}

// The entry lines of the bundled sample volume.
constexpr std::string_view sampleEntryLines =
    "NOTES      (0001)\r\n"
    "HELLO      (E214)\r\n"
    "MY FILE    (E214)\r\n"
    "KEYWORDS   (E208)\r\n"
    "SYSROM     (E21C)\r\n"
    "SCORES     (E0F0)\r\n";

// The directory's files other than the volume itself.
Files outputsIn(const ScratchDirectory& scratch, const std::string& volumeName) {
    // The volume file is dropped by name, so only what the run wrote is compared; a directory
    // shows as "<dir>" in contents().
    Files files = scratch.contents();
    files.erase(volumeName);
    return files;
}

// A bare usage line exits 0. Any name that does not open as a volume, a directory included, is
// reported Nonexistent and exits 1. Standard error stays empty in every case.
TEST(DiskpeelRun, RefusesWithoutAVolume) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string want;
        int wantStatus;  // the usage line is no failure; a missing volume is
    };
    const Case cases[] = {
        {"no argument", {}, banner + "Usage: DISKPEEL <VOLUME.LIF>\r\n", 0},
        {"only empty arguments", {"", ""}, banner + "Usage: DISKPEEL <VOLUME.LIF>\r\n", 0},
        {"no such file", {"NOPE.LIF"}, banner + "Reading volume NOPE.LIF ... Nonexistent!\r\n", 1},
        {"a name with a blank is one argument",
         {"NO SUCH.LIF"},
         banner + "Reading volume NO SUCH.LIF ... Nonexistent!\r\n",
         1},
        {"a directory", {"SUB"}, banner + "Reading volume SUB ... Nonexistent!\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        std::filesystem::create_directory(scratch / "SUB");
        const RunResult run = runProgram(diskpeel(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, c.want);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        // Nothing is created: the directory holds only the SUB made before each run.
        EXPECT_EQ(scratch.contents(), (Files{{"SUB", "<dir>"}}));
    }
}

TEST(DiskpeelRun, UnpacksTheSampleVolume) {
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // Empty arguments around the name do not count.
    const RunResult run = runProgram(diskpeel(), {"", "SAMPLE.LIF", ""}, scratch.path());
    // Label SAMPLE and four directory blocks; the entry lines follow slot order, not name order.
    EXPECT_EQ(run.output, reportFor("SAMPLE.LIF", "SAMPLE", "0004", sampleEntryLines));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    const Files files = outputsIn(scratch, "SAMPLE.LIF");
    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const auto& [name, bytes] : files) {
        sizes.emplace_back(name, bytes.size());
    }
    // Four outputs carry the 32-byte LIF entry ahead of their body. SYSROM.ROM is its bare 512
    // bytes, and NOTES.TXT is host text of 41 bytes with CRLF line ends.
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::size_t>>{{"HELLO.BAS", 32 + 256},
                                                                       {"KEYWORDS.LEX", 32 + 512},
                                                                       {"MY FILE.BAS", 32 + 256},
                                                                       {"NOTES.TXT", 41},
                                                                       {"SCORES.DAT", 32 + 256},
                                                                       {"SYSROM.ROM", 512}}));
    EXPECT_EQ(files.at("NOTES.TXT"), "HP-71 NOTES\r\n10 DISP \"HELLO\"\r\n\r\nTHE END\r\n");
}

TEST(DiskpeelRun, BundledSampleIsTheAssemblersVolume) {
    // The checked-in examples/SAMPLE.LIF must equal what sampleVolume() builds, byte for byte.
    std::ifstream bundled(SAMPLE_VOLUME, std::ios::binary);
    const ByteBuffer bytes(std::istreambuf_iterator<char>(bundled), {});
    EXPECT_EQ(bytes, sampleVolume()) << "regenerate examples/SAMPLE.LIF with make_sample";
}

TEST(DiskpeelRun, ConvertsAReadOnlyVolume) {
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    scratch.write("RO.LIF", volume.build());
    // Read bits only, no write bit: the run must not ask for write access to its input.
    std::filesystem::permissions(scratch / "RO.LIF", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read);
    const RunResult run = runProgram(diskpeel(), {"RO.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    // A BASIC output is its 32-byte entry plus its one 256-byte block.
    EXPECT_EQ(outputsIn(scratch, "RO.LIF").at("GAME.BAS").size(), 32U + 256U);
}

TEST(DiskpeelRun, UnreadableVolumeWritesNothing) {
    if (underLauncher()) {
        GTEST_SKIP() << "/proc is a POSIX facility";
    }
    ScratchDirectory scratch;
    // Opening this file succeeds but reading it fails with an I/O error, as the expected message
    // shows. The console says Unreadable, standard error gives the system's reason, status is 1
    // and nothing is written.
    const RunResult run = runProgram(diskpeel(), {"/proc/self/mem"}, scratch.path());
    EXPECT_EQ(run.output, banner + "Reading volume /proc/self/mem ... Unreadable!\r\n");
    EXPECT_EQ(run.error, "diskpeel: cannot read /proc/self/mem: Input/output error\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(scratch.contents().empty());
}

TEST(DiskpeelRun, OpensTheVolumeForReadingOnly) {
    // A file that even root cannot open for writing: the run must still read it.
    const std::string readOnly = "/sys/kernel/uevent_seqnum";
    if (underLauncher() || !std::filesystem::exists(readOnly)) {
        GTEST_SKIP() << readOnly << " is not there";
    }
    ScratchDirectory scratch;
    const RunResult run = runProgram(diskpeel(), {readOnly}, scratch.path());
    // Read, and found to be no LIF volume (an input opened for writing would be unreadable).
    EXPECT_TRUE(run.output.starts_with(banner + "Reading volume " + readOnly + " ... \r\n"))
        << run.output;
    // Only the start and the end of the report are pinned: the VolumeID depends on what the kernel
    // file holds when it is read.
    EXPECT_TRUE(run.output.ends_with("BlocksPerTrack   = 0000\r\n")) << run.output;
    EXPECT_TRUE(run.error.starts_with("diskpeel: " + readOnly + ": not a LIF volume (VolumeID "))
        << run.error;
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(DiskpeelRun, HoldsTheVolumeTheDirectoryAndOneOutputOpen) {
    if (underLauncher()) {
        GTEST_SKIP() << "descriptor limits are a POSIX facility";
    }
    // Six descriptors: the three streams, the volume (read by pieces), the output directory and
    // one output. A run that held an earlier output could not open the next.
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    volume.addFile("MORE", 0xE21C, ByteBuffer(256, 8));
    scratch.write("V.LIF", volume.build());
    // openFileLimit 6 caps the descriptors the child may hold; with two outputs, keeping the first
    // one open would need a seventh.
    const RunResult run = runProgram(diskpeel(), {"-d", ".", "V.LIF"}, scratch.path(),
                                     RunOptions{.openFileLimit = 6});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Both outputs exist, so the second open did not fail for lack of a descriptor.
    EXPECT_EQ(outputsIn(scratch, "V.LIF").size(), 2U);
}

TEST(DiskpeelRun, UsesAVolumeLongerThanADiskWhole) {
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("FIRST", 0xE21C, ByteBuffer(256, 1));
    // The body lies wholly past 630,784 bytes and past the first megabyte the input is read in.
    volume.addSlot(makeEntry("BIG", 0xE21C)).startRecord = 2464 + 4096;
    // 630784 bytes are 2464 blocks of 256, the disk's own length.
    ByteBuffer image = volume.build();
    image.resize(630784, 0);
    // After it come 1 MiB + 1024 bytes of 0x5A, taking the file to 1,680,384 bytes. BIG starts at
    // block 6560 (byte 1,679,360), so its body ends exactly at the file's end.
    image.insert(image.end(), (std::size_t{1} << 20U) + 1024, 0x5A);
    // FileLength 4 blocks: the last 1024 bytes of the file.
    image[2 * 256 + 32 + 19] = 4;
    scratch.write("BIG.LIF", image);
    const RunResult run = runProgram(diskpeel(), {"BIG.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    const Files files = outputsIn(scratch, "BIG.LIF");
    // The output is the bare 1024 bytes: a ROM body is written with no entry ahead of it.
    EXPECT_EQ(files.at("BIG.ROM"), std::string(1024, '\x5A'));
}

// Many small bodies, one after another, read through the read-ahead window (256 KiB): bodies
// end just past the window's bounds, and each output is its own body's bytes, none read past
// the window.
TEST(DiskpeelRun, ReadsSmallBodiesAcrossTheReadAheadWindows) {
    VolumeAssembler volume;
    Files want;
    // The first two: the window opens at the first, of 1023 blocks, and the second ends one
    // block past it; then bodies of 1 to 9 blocks.
    for (int n = 0; n < 300; ++n) {
        // 256 KiB is 1024 blocks. The 1023-block body leaves one block of the window, so the
        // 2-block body ends one block past it, and the bodies of 1 to 9 blocks after it keep
        // crossing later windows.
        const std::size_t blocks = n == 0 ? 1023 : n == 1 ? 2 : static_cast<std::size_t>(n % 9 + 1);
        ByteBuffer body(blocks * 256);
        for (std::size_t i = 0; i < body.size(); ++i) {
            // Each byte is i*7 + n cut to 8 bits, so bodies of the same length differ, and a byte
            // taken from another body or window shows up as a mismatch.
            body[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(n));
        }
        const std::string name = "R" + std::to_string(n);
        volume.addFile(name, 0xE21C, body);
        want[name + ".ROM"] = std::string(body.begin(), body.end());
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    // -q keeps the console quiet; only the files, standard error and the status are checked.
    const RunResult run = runProgram(diskpeel(), {"-q", "V.LIF"}, scratch.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(outputsIn(scratch, "V.LIF") == want);
}

// A volume longer than a disk, cut at block boundaries (the bodies read by pieces past the
// header and directory): each output is the file's own bytes or is not written, and a run that
// leaves one out ends with status 1. The files of the whole volume are the oracle.
TEST(DiskpeelRun, AVolumeCutShortGivesWholeFilesOrNone) {
    VolumeAssembler volume;
    // A first body as long as the whole 2464-block disk pushes every later body past the disk's
    // length, where the bodies are read by pieces.
    volume.addFile("FILLER", 0xE21C, ByteBuffer(630784, 0x33));
    volume.addFile("NOTES", 0x0001, textBody({"10 DISP \"HI\"", "20 END"}));
    volume.addFile("GAME", 0xE214, ByteBuffer(300, 0x47));
    volume.addFile("EMPTY", 0xE214, ByteBuffer{});
    volume.addFile("SYSROM", 0xE21C, ByteBuffer(512, 0x52));
    volume.addFile("LAST", 0xE20E, ByteBuffer(10, 0x4C));
    const ByteBuffer whole = volume.build();
    ScratchDirectory reference;
    reference.write("V.LIF", whole);
    // The uncut volume is unpacked once; its six outputs are the only bytes a cut run may write.
    ASSERT_EQ(runProgram(diskpeel(), {"-q", "V.LIF"}, reference.path()).exitStatus, 0);
    const Files wholeFiles = outputsIn(reference, "V.LIF");
    ASSERT_EQ(wholeFiles.size(), 6U);
    const std::size_t blocks = whole.size() / 256;
    // cut runs from the full length down by one block at a time, 16 lengths in all, each losing
    // more of the last bodies.
    for (std::size_t cut = blocks; cut + 16 > blocks; --cut) {
        SCOPED_TRACE(cut);
        ScratchDirectory scratch;
        scratch.write("V.LIF", ByteBuffer(whole.begin(),
                                          whole.begin() + static_cast<std::ptrdiff_t>(cut * 256)));
        const RunResult run = runProgram(diskpeel(), {"-q", "V.LIF"}, scratch.path());
        const Files files = outputsIn(scratch, "V.LIF");
        // Whatever a cut run writes must equal the whole run's file of that name, byte for byte.
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(bytes, wholeFiles.at(name)) << name;
        }
        // A complete set means status 0 and silence; any file left out means status 1 and a line
        // on standard error.
        EXPECT_EQ(run.exitStatus, files.size() == wholeFiles.size() ? 0 : 1);
        EXPECT_EQ(run.error.empty(), files.size() == wholeFiles.size()) << run.error;
    }
}

TEST(DiskpeelRun, HostileDirectoryStaysInsideTheImageAndTheDirectory) {
    ScratchDirectory scratch;
    VolumeAssembler volume;
    auto farAway = makeEntry("FAR", 0xE214);
    // With start and length both 0xFFFFFFFF blocks, the end is (2^33 − 2) × 256 =
    // 2,199,023,255,040 bytes, the number in the error: the sum does not wrap at 32 bits.
    farAway.startRecord = 0xFFFFFFFF;
    farAway.fileLength = 0xFFFFFFFF;
    volume.addSlot(farAway);
    auto pastEnd = makeEntry("TAIL", 0x0001);
    // TAIL starts at block 2463, the disk's last, yet its end, (2463 + 0xFFFFFFFF) × 256 =
    // 1,099,512,258,048, lies far past the 1536-byte file (six blocks).
    pastEnd.startRecord = 2463;
    pastEnd.fileLength = 0xFFFFFFFF;
    volume.addSlot(pastEnd);
    volume.addFile("../../UP", 0xE214, ByteBuffer{});
    volume.addFile("/ETC/X", 0xE21C, ByteBuffer(256, 1));
    // The s literal keeps the NUL inside the name, followed by a 0xFF byte.
    volume.addSlot(makeEntry("A\0B\xFF"s, 0xE20E));
    volume.addFile("SAME", 0xE214, ByteBuffer(256, 1));
    // Same name, another type that still maps to .BAS, so this entry becomes SAME~2.BAS.
    volume.addFile("SAME", 0xE215, ByteBuffer(256, 2));
    scratch.write("EVIL.LIF", volume.build());
    // A real ETC directory stands beside the run; afterwards it is still a directory, and /ETC/X
    // lands as _ETC_X.ROM in the scratch directory.
    std::filesystem::create_directory(scratch / "ETC");

    const RunResult run = runProgram(diskpeel(), {"EVIL.LIF"}, scratch.path());
    // Status 1 comes from FAR and TAIL. The SAME rename is only a notice, as the name tests below
    // show with status 0.
    EXPECT_EQ(run.exitStatus, 1);
    // Bodies past the file's end are no file's bytes: never written as zeros.
    EXPECT_EQ(run.error,
              "diskpeel: cannot write FAR.BAS: the volume file ends at byte 1536, before the end "
              "of its body (byte 2199023255040)\r\n"
              "diskpeel: cannot write TAIL.TXT: the volume file ends at byte 1536, before the end "
              "of its body (byte 1099512258048)\r\n"
              "diskpeel: SAME.BAS already written in this run; this entry written as "
              "SAME~2.BAS\r\n");
    // The console prints each name as the directory holds it, NUL and 0xFF included; only the
    // output file names change.
    EXPECT_TRUE(
        run.output.ends_with("FAR        (E214)\r\n"
                             "TAIL       (0001)\r\n"
                             "../../UP   (E214)\r\n"
                             "/ETC/X     (E21C)\r\n"
                             "A\0B\xFF       (E20E)\r\n"
                             "SAME       (E214)\r\n"
                             "SAME       (E215)\r\n"s))
        << run.output;
    Files files = outputsIn(scratch, "EVIL.LIF");
    // ../../UP has an empty body, so its output is the 32-byte entry alone, each slash made an
    // underscore.
    EXPECT_EQ(files.at(".._.._UP.BAS").size(), 32U);
    EXPECT_EQ(files.at("_ETC_X.ROM"), std::string(256, '\x01'));
    // Windows maps name bytes of 0x80 and above through the ANSI code page (1252 under Wine's
    // default locale) and Wine keeps the name in UTF-8 on the host: 0xFF arrives as C3 BF.
    EXPECT_EQ(files.at(underLauncher() ? "A_B\xC3\xBF.UFO" : "A_B\xFF.UFO").size(), 32U);
    // Each SAME file holds its own entry's body after the 32-byte entry: 1s in the first, 2s in
    // the renamed one.
    EXPECT_EQ(files.at("SAME.BAS").substr(32), std::string(256, '\x01'));
    EXPECT_EQ(files.at("SAME~2.BAS").substr(32), std::string(256, '\x02'));
    EXPECT_EQ(files.at("ETC"), "<dir>");
    // Five outputs and ETC; FAR and TAIL left nothing behind, not even zeros.
    EXPECT_EQ(files.size(), 6U);
}

TEST(DiskpeelRun, OutputNamesKeepOnlyWhatTheHostTakesInAPlainName) {
    // On Windows "\\" and ":" would lead out of the current directory and "*?\"<>|" are
    // refused; everywhere "/" and the control bytes become "_".
    ScratchDirectory scratch;
    VolumeAssembler volume;
    // Empty bodies: only the names matter here.
    volume.addFile("C:\\WIN", 0xE214, ByteBuffer{});
    volume.addFile("A*?\"<>|", 0xE214, ByteBuffer{});
    volume.addFile("TAB\tIN", 0xE214, ByteBuffer{});
    scratch.write("V.LIF", volume.build());

    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.error, "");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : outputsIn(scratch, "V.LIF")) {
        names.push_back(name);
    }
    // Under the launcher every character Windows refuses in a name becomes _. On POSIX only the
    // tab does, and backslash, colon, star and the rest stay as they are.
    const std::vector<std::string> want =
        underLauncher() ? std::vector<std::string>{"A______.BAS", "C__WIN.BAS", "TAB_IN.BAS"}
                        : std::vector<std::string>{"A*?\"<>|.BAS", "C:\\WIN.BAS", "TAB_IN.BAS"};
    EXPECT_EQ(names, want);
}

TEST(DiskpeelRun, NamesTheFileSystemTakesAsOneOrAsADeviceAreNotLost) {
    // On Windows "\xE9t\xE9" and "\xC9T\xC9" (été and ÉTÉ in the ANSI code page) are one name,
    // and a name whose part before its first dot names a device would write to the device.
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("\xE9t\xE9", 0xE214, ByteBuffer(256, 1));
    volume.addFile("\xC9T\xC9", 0xE214, ByteBuffer(256, 2));
    // The part before the first dot (CON, NUL with its trailing blank, LPT1) or the whole name
    // (CONIN$, CONOUT$) is a Windows device name. Under the launcher an underscore follows that
    // part.
    for (const std::string_view device : {"CON.X", "NUL .A", "LPT1.A", "CONIN$", "CONOUT$"}) {
        volume.addFile(device, 0xE214, ByteBuffer{});
    }
    scratch.write("V.LIF", volume.build());

    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : outputsIn(scratch, "V.LIF")) {
        names.push_back(name);
    }
    const auto sortedNames = [](std::vector<std::string> want) {
        std::sort(want.begin(), want.end());
        return want;
    };
    // Under the launcher the two case forms are one name, so the second is renamed ~2 with a
    // notice. Status stays 0.
    if (underLauncher()) {
        // Wine keeps the names in UTF-8 on the host.
        EXPECT_EQ(run.error,
                  "diskpeel: \xC9T\xC9.BAS already written in this run; this entry written as "
                  "\xC9T\xC9~2.BAS\r\n");
        EXPECT_EQ(names,
                  sortedNames({"CON_.X.BAS", "CONIN$_.BAS", "CONOUT$_.BAS", "LPT1_.A.BAS",
                               "NUL_ .A.BAS", "\xC3\x89T\xC3\x89~2.BAS", "\xC3\xA9t\xC3\xA9.BAS"}));
        // Byte 32, the first body byte, shows the renamed file holds the second entry's 2s.
        EXPECT_EQ(scratch.read("\xC3\x89T\xC3\x89~2.BAS")->at(32), 2);
    } else {
        // On POSIX the two names are distinct bytes, so both are kept as given and no notice is
        // printed.
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(names, sortedNames({"CON.X.BAS", "CONIN$.BAS", "CONOUT$.BAS", "LPT1.A.BAS",
                                      "NUL .A.BAS", "\xC9T\xC9.BAS", "\xE9t\xE9.BAS"}));
    }
}

TEST(DiskpeelRun, UnpackingAgainLeavesTheFilesThatAlreadyHoldTheirBytes) {
    // A second run over the same volume finds its outputs at their names: a file that holds
    // its output's bytes stays as it stands (its time, its other links), one edited since is
    // written again, and the report is the same.
    namespace fs = std::filesystem;
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    const RunResult first = runProgram(diskpeel(), {"SAMPLE.LIF"}, scratch.path());
    ASSERT_EQ(first.exitStatus, 0);
    const Files unpacked = outputsIn(scratch, "SAMPLE.LIF");

    std::string scores = unpacked.at("SCORES.DAT");
    // XOR 1 flips the last byte's low bit but keeps the length, so the comparison cannot rest on
    // size alone.
    scores.back() = static_cast<char>(scores.back() ^ 1);
    scratch.write("SCORES.DAT", scores);             // the same length, its last byte edited
    scratch.write("NOTES.TXT", "HP-71 NOTES\r\n"s);  // cut short
    scratch.write("MY FILE.BAS", unpacked.at("MY FILE.BAS") + "x");  // one byte longer
    // Every output is dated a year back, so any rewrite shows as a new time.
    const auto lastYear = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const auto& [name, bytes] : unpacked) {
        fs::last_write_time(scratch / name, lastYear);
    }
    // The hard link shows whether HELLO.BAS is replaced by a new file: after the run both names
    // must still be one file.
    fs::create_hard_link(scratch / "HELLO.BAS", scratch / "HELLO.LNK");
    const auto edited = [](const std::string& name) {
        return name == "SCORES.DAT" || name == "NOTES.TXT" || name == "MY FILE.BAS";
    };

    // The listing tells beforehand which outputs would replace a file of other bytes, in the
    // text and in the form for scripts.
    const RunResult listed = runProgram(diskpeel(), {"--list", "SAMPLE.LIF"}, scratch.path());
    // CSV rows end in output, notWritten, pastEndMarker and replacesOther. The row built below has
    // an empty notWritten, false for past the marker, and true only for an edited file.
    const RunResult csv =
        runProgram(diskpeel(), {"--list", "--format", "csv", "SAMPLE.LIF"}, scratch.path());
    for (const auto& [name, bytes] : unpacked) {
        const std::string line =
            "  " + name + (edited(name) ? " (replaces a file of other bytes)" : "");
        EXPECT_NE(listed.output.find(line + "\r\n"), std::string::npos) << name;
        const std::string row = "," + name + ",,false," + (edited(name) ? "true" : "false");
        EXPECT_NE(csv.output.find(row + "\r\n"), std::string::npos) << name;
    }

    const RunResult again = runProgram(diskpeel(), {"SAMPLE.LIF"}, scratch.path());
    // The console report is the same whether an output is written anew or left.
    EXPECT_EQ(again.output, first.output);
    // Each file of other bytes replaced is said; the ones that held their bytes are not.
    const std::string replaced =
        ": replaced what stood there (-k keeps what stands at the names)\r\n";
    // Notes come in volume order, and only for the replaced files; being notes, they leave the
    // status at 0.
    EXPECT_EQ(again.error, "diskpeel: note: NOTES.TXT" + replaced + "diskpeel: note: MY FILE.BAS" +
                               replaced + "diskpeel: note: SCORES.DAT" + replaced);
    EXPECT_EQ(again.exitStatus, 0);
    Files expected = unpacked;
    expected["HELLO.LNK"] = unpacked.at("HELLO.BAS");
    EXPECT_EQ(outputsIn(scratch, "SAMPLE.LIF"), expected);
    for (const auto& [name, bytes] : unpacked) {
        // Unedited outputs keep the year-old time; the edited ones were written anew.
        EXPECT_EQ(fs::last_write_time(scratch / name) == lastYear, !edited(name)) << name;
    }
    EXPECT_TRUE(fs::equivalent(scratch / "HELLO.BAS", scratch / "HELLO.LNK"));
}

TEST(DiskpeelRun, ReplacesALinkWithoutFollowingIt) {
    if (underLauncher()) {
        GTEST_SKIP() << "symbolic links are a POSIX facility here";
    }
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 9));
    scratch.write("V.LIF", volume.build());
    scratch.write("TARGET", "precious"s);
    // GAME.BAS is a symbolic link to TARGET, so writing through it would change TARGET.
    std::filesystem::create_symlink("TARGET", scratch / "GAME.BAS");

    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    // The link itself gives way to a regular file of 32 + 256 bytes, and TARGET keeps its text.
    EXPECT_FALSE(std::filesystem::is_symlink(scratch / "GAME.BAS"));
    EXPECT_EQ(scratch.read("GAME.BAS")->size(), 32U + 256U);
    EXPECT_EQ(asText(*scratch.read("TARGET")), "precious");
}

TEST(DiskpeelRun, OutputsThatCannotBeWrittenAreReportedAndTheWalkGoesOn) {
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("TAKEN", 0xE214, ByteBuffer(256, 1));
    volume.addFile("LATER", 0xE214, ByteBuffer(256, 2));
    scratch.write("V.LIF", volume.build());
    // A directory stands at TAKEN.BAS, so that output cannot be written; the walk must still go on
    // to LATER.
    std::filesystem::create_directory(scratch / "TAKEN.BAS");

    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    // The console report is unchanged by the failure, which goes to standard error alone, with the
    // system's reason after the name.
    EXPECT_EQ(run.output,
              reportFor("V.LIF", "HPLIF ", "0001", "TAKEN      (E214)\r\nLATER      (E214)\r\n"));
    EXPECT_TRUE(run.error.starts_with("diskpeel: cannot write TAKEN.BAS: ")) << run.error;
    EXPECT_TRUE(run.error.ends_with("\r\n"));
    EXPECT_EQ(run.exitStatus, 1);
    const Files files = outputsIn(scratch, "V.LIF");
    EXPECT_EQ(files.at("TAKEN.BAS"), "<dir>");
    EXPECT_EQ(files.at("LATER.BAS").size(), 32U + 256U);
    EXPECT_EQ(files.size(), 2U);  // no temporary file left behind
}

TEST(DiskpeelRun, AWriteThatFailsPartWayLeavesNoPartialFile) {
    if (underLauncher()) {
        GTEST_SKIP() << "file size limits are a POSIX facility";
    }
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("SMALL", 0xE21C, ByteBuffer(256, 1));
    volume.addFile("HUGE", 0xE21C, ByteBuffer(8192, 2));
    volume.addFile("LAST", 0xE21C, ByteBuffer(256, 3));
    scratch.write("V.LIF", volume.build());
    // An earlier HUGE.ROM whose old contents must survive the failed write.
    scratch.write("HUGE.ROM", "\x01\x02old contents"s);

    // SIGXFSZ is left at its default, as a shell leaves it: the limit is a write failure.
    const RunResult run =
        runProgram(diskpeel(), {"V.LIF"}, scratch.path(), RunOptions{.fileSizeLimit = 4096});
    // The 256-byte outputs fit under the 4096-byte limit; only the 8192-byte HUGE.ROM fails, with
    // the system's File too large text.
    EXPECT_EQ(run.error, "diskpeel: cannot write HUGE.ROM: File too large\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    Files files = outputsIn(scratch, "V.LIF");
    // HUGE.ROM holds its old bytes, not a partial write, and SMALL and LAST are both written.
    EXPECT_EQ(files.at("HUGE.ROM"), "\x01\x02old contents");
    EXPECT_EQ(files.at("SMALL.ROM"), std::string(256, '\x01'));
    EXPECT_EQ(files.at("LAST.ROM"), std::string(256, '\x03'));
    EXPECT_EQ(files.size(), 3U);
}

}  // namespace
}  // namespace lifcard::testing

namespace lifcard::testing {
namespace {

// The names of the sample's six outputs.
const std::vector<std::string> sampleOutputs{"HELLO.BAS", "KEYWORDS.LEX", "MY FILE.BAS",
                                             "NOTES.TXT", "SCORES.DAT",   "SYSROM.ROM"};

// The names a directory holds, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    // directory_iterator does not descend, so names inside subdirectories are not listed.
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskpeelRun, OptionsComeBeforeTheVolumeName) {
    // written defaults to empty: most cases add no file.
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string output;  // standard output, whole or its start
        bool wholeOutput;
        std::string error;
        int exitStatus;
        std::vector<std::string> written{};  // the files the run adds
    };
    // A file named --help, a volume, and a file that is no LIF volume.
    const std::vector<std::string> before{"--help", "NOTLIF", "SAMPLE.LIF"};
    const std::string reading = banner + "Reading volume ";
    // --help wins over --version but not over an unknown option met first. --version ignores the
    // volume. A lone -- ends the options, so --help after it is a volume name. An option after the
    // volume, or an unknown one, exits 2. A dotted -x.lif is a name. Empty strings are skipped. -q
    // silences standard output but not standard error.
    const Case cases[] = {
        {"--version", {"--version", "SAMPLE.LIF"}, "diskpeel (lifcard) 1.1.0\r\n", true, "", 0},
        {"--help", {"--help"}, "Usage: diskpeel [OPTIONS] [--] VOLUME [NAME...]\r\n", false, "", 0},
        {"-h before a volume", {"-h", "SAMPLE.LIF"}, "Usage: diskpeel [", false, "", 0},
        {"--help wins over --version", {"--version", "--help"}, "Usage: diskpeel [", false, "", 0},
        {"-q extracts in silence", {"-q", "SAMPLE.LIF"}, "", true, "", 0, sampleOutputs},
        {"--quiet tells a missing volume on standard error",
         {"--quiet", "NOPE.LIF"},
         "",
         true,
         "diskpeel: NOPE.LIF: no such file\r\n",
         1},
        {"-q keeps the failures of standard error",
         {"-q", "NOTLIF"},
         "",
         true,
         "diskpeel: NOTLIF: not a LIF volume (VolumeID 6E6F, expected 8000): a text file, which "
         "magstrip and diskpack take as text\r\n",
         1},
        {"-- then a volume named --help",
         {"--", "--help"},
         reading + "--help ... \r\nVolumeID         = 8000\r\n",
         false,
         "",
         0,
         sampleOutputs},
        {"an option after the volume name is refused, and says where options go",
         {"SAMPLE.LIF", "--list"},
         "",
         true,
         "diskpeel: --list comes after VOLUME; options go first: diskpeel [OPTIONS] "
         "VOLUME [NAME...]\r\n",
         2},
        {"a name with an extension is no option",
         {"-x.lif"},
         reading + "-x.lif ... Nonexistent!\r\n",
         true,
         "",
         1},
        {"an unknown option",
         {"-x", "SAMPLE.LIF"},
         "",
         true,
         "diskpeel: unknown option -x (try --help)\r\n",
         2},
        {"an unknown long option, even with --help after it",
         {"--lst", "--help", "SAMPLE.LIF"},
         "",
         true,
         "diskpeel: unknown option --lst (try --help)\r\n",
         2},
        {"-d without its directory",
         {"-d"},
         "",
         true,
         "diskpeel: option -d needs a value (try --help)\r\n",
         2},
        {"-d with an empty directory, as --directory=",
         {"-d", "", "SAMPLE.LIF"},
         "",
         true,
         "diskpeel: option -d needs a value (try --help)\r\n",
         2},
        {"--directory= with nothing after it",
         {"--directory=", "SAMPLE.LIF"},
         "",
         true,
         "diskpeel: option --directory needs a value (try --help)\r\n",
         2},
        {"empty arguments among the options do not count",
         {"", "-q", "", "SAMPLE.LIF"},
         "",
         true,
         "",
         0,
         sampleOutputs},
        {"--to-end-marker: the sample's end marker follows its last file",
         {"--to-end-marker", "SAMPLE.LIF"},
         reading + "SAMPLE.LIF ... \r\n",
         false,
         "",
         0,
         sampleOutputs},
        {"--to-end-marker takes no value",
         {"--to-end-marker=yes", "SAMPLE.LIF"},
         "",
         true,
         "diskpeel: unknown option --to-end-marker=yes (try --help)\r\n",
         2},
        {"options alone: the usage line", {"-q", "--"}, "", true, "", 0},
        {"--list alone: the usage line",
         {"--list"},
         banner + "Usage: DISKPEEL <VOLUME.LIF>\r\n",
         true,
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("SAMPLE.LIF", sampleVolume());
        // A volume named --help, so that -- followed by --help can be told apart from the option.
        scratch.write("--help", sampleVolume());
        // Its first two bytes, n and o, read as VolumeID 6E6F, and the refusal adds that the bytes
        // look like text.
        scratch.write("NOTLIF", "not a LIF volume"s);
        const RunResult run = runProgram(diskpeel(), c.arguments, scratch.path());
        // Long outputs such as the help text are checked only by their start.
        if (c.wholeOutput) {
            EXPECT_EQ(run.output, c.output);
        } else {
            EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
        }
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        std::vector<std::string> want = before;
        want.insert(want.end(), c.written.begin(), c.written.end());
        // Every case must leave exactly the three prepared files plus the outputs it names; a
        // refused run writes nothing.
        EXPECT_EQ(namesIn(scratch.path()), sortedNames(want));
    }
}

TEST(DiskpeelRun, ListsTheSampleAndWritesNothing) {
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // -l and --list must print the same listing.
    for (const char* option : {"--list", "-l"}) {
        SCOPED_TRACE(option);
        const RunResult run = runProgram(diskpeel(), {option, "SAMPLE.LIF"}, scratch.path());
        // 8 blocks used and 2464 − 6 − 8 = 2450 free: blocks 0 to 5 hold the header and the
        // four-block directory at block 2, and the bodies fill blocks 6 to 13 with no gap.
        EXPECT_EQ(
            run.output,
            banner +
                "Reading volume SAMPLE.LIF ... \r\n"
                "VolumeID         = 8000\r\n"
                "VolumeLabel      = SAMPLE\r\n"
                "DirectoryStart   = 0002\r\n"
                "System3000ID     = 1000\r\n"
                "DirectoryBlocks  = 0004\r\n"
                "VersionNumber    = 0001\r\n"
                "TracksPerSurface = 004D\r\n"
                "NumberOfSurfaces = 0002\r\n"
                "BlocksPerTrack   = 0010\r\n"
                "\r\n"
                // Bytes as each entry announces them (TEXT: its blocks; SCORES: five
                // records of 8 bytes), the type's name, the start block; then the usage.
                "Name        Type      Bytes  Created              Kind   Start  Output\r\n"
                "NOTES       0001        256  1986-03-14 09:30:00  TEXT       6  NOTES.TXT\r\n"
                "HELLO       E214        200  1986-03-14 10:05:42  BASIC      7  HELLO.BAS\r\n"
                "MY FILE     E214         64  1986-04-02 18:47:13  BASIC      8  MY FILE.BAS\r\n"
                "KEYWORDS    E208        300  1987-11-23 21:12:09  LEX        9  "
                "KEYWORDS.LEX\r\n"
                "SYSROM      E21C        512  -                    ROM       11  SYSROM.ROM\r\n"
                "SCORES      E0F0         40  1988-01-30 07:59:58  DATA      13  SCORES.DAT\r\n"
                "6 files, 8 blocks used, 2450 blocks free, the largest free gap 2450 "
                "blocks\r\n");
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        // A listing writes nothing, not even the outputs it names.
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"SAMPLE.LIF"});
    }
}

TEST(DiskpeelRun, TheListingReadsTheHeaderTheDirectoryAndTheLexAndRomBodiesAlone) {
    // The sample with one more entry, a BASIC file whose body of 64 GiB is a hole at the end of
    // the volume file: listed within 48 MiB and a few seconds of processor time, the file
    // cannot have been read whole, nor that body by pieces. Every line but the usage and HUGE's
    // own is the listing of the same directory in a file that ends at its last LEX or ROM body
    // (which ends before HUGE's body).
    std::optional<RunOptions> limited = smallAddressSpace();
    // smallAddressSpace gives run options with a memory cap, or nothing where the cap cannot be
    // set.
    if (!limited) {
        GTEST_SKIP() << "no address-space limit in this build or under a launcher";
    }
    // With CPU time capped too, a run that walked the 64 GiB body would end by a signal, which the
    // check on listed.signal catches.
    limited->cpuSecondsLimit = 2;
    ByteBuffer image = sampleVolume();
    lif::DirectoryEntry huge = makeEntry("HUGE", 0xE214);
    huge.startRecord = 2464;
    // 2^28 blocks of 256 bytes are 2^36 bytes, the 64 GiB; starting at block 2464 puts the body
    // right after the disk's end.
    huge.fileLength = std::uint32_t{1} << 28U;
    const auto slot = lif::encodeDirectoryEntry(huge);
    // Slot 6 lies at byte 512 + 6 × 32 = 704. The sample's files fill slots 0 to 5, so the end
    // marker stands there and is checked before it is overwritten.
    const std::size_t seventhSlot = 2 * lif::blockSize + 6 * lif::entry::size;
    ASSERT_EQ(image[seventhSlot + lif::entry::fileType], 0xFF) << "the end marker";
    std::copy(slot.begin(), slot.end(), image.begin() + static_cast<std::ptrdiff_t>(seventhSlot));
    ScratchDirectory scratch;
    scratch.write("V.LIF", image);
    // The bytes are taken before the file is stretched; the reference run lists the same directory
    // in a file that ends where the sample ends.
    const std::string listedAlone = scratch.contents().at("V.LIF");
    // resize_file extends the file with a hole up to the end of HUGE's body, so the file is over
    // 64 GiB long while few bytes are stored.
    std::filesystem::resize_file(scratch / "V.LIF", huge.bodyStart() + huge.bodyLength());
    // Drops the whole usage line and the first line that names HUGE, the only lines where the two
    // listings may differ.
    const auto withoutUsage = [](std::string output) {
        for (const std::string_view line : {" blocks used, ", "HUGE"}) {
            const std::size_t at = output.find(line);
            if (at != std::string::npos) {
                // The previous CRLF plus 2 is the line's start; the erase runs through the CRLF
                // that ends the line.
                const std::size_t start = output.rfind("\r\n", at) + 2;
                output.erase(start, output.find("\r\n", at) + 2 - start);
            }
        }
        return output;
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--list"},
                                                    {"--list", "--long"},
                                                    {"--list", "--format", "csv"},
                                                    {"--list", "--format", "json"}}) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> arguments = options;
        arguments.emplace_back("V.LIF");
        const RunResult listed = runProgram(diskpeel(), arguments, scratch.path(), *limited);
        EXPECT_EQ(listed.signal, 0);
        EXPECT_EQ(listed.error, "");
        EXPECT_EQ(listed.exitStatus, 0);
        EXPECT_NE(listed.output.find("HUGE"), std::string::npos);
        if (options.back() == "json") {
            continue;  // its usage lies inside the document
        }
        ScratchDirectory alone;
        alone.write("V.LIF", std::string_view(listedAlone));
        const RunResult want = runProgram(diskpeel(), arguments, alone.path());
        EXPECT_EQ(withoutUsage(listed.output), withoutUsage(want.output));
    }
    // The usage of a volume file longer than its disk counts the blocks the file holds, though
    // the listing reads no more of it than of the disk: the sample in 8192 blocks.
    ByteBuffer longer = sampleVolume();
    // 2 << 20 bytes are 2 MiB, 8192 blocks: 8192 − 6 − 8 = 8178 blocks free, though the header
    // still describes 2464.
    longer.resize(std::size_t{2} << 20U);
    scratch.write("LONGER.LIF", longer);
    const RunResult listed = runProgram(diskpeel(), {"--list", "LONGER.LIF"}, scratch.path());
    EXPECT_NE(listed.output.find("\r\n6 files, 8 blocks used, 8178 blocks free, the largest "
                                 "free gap 8178 blocks\r\n"),
              std::string::npos)
        << listed.output;
}

TEST(DiskpeelRun, ListsTheNamesAndRefusalsOfARun) {
    // Colliding names are renamed and an overlapping body is refused, as a run does; a file
    // of other bytes at an output's name is marked, as the run replaces it.
    ScratchDirectory scratch;
    // 2C 01 is 0x012C = 300 nibbles, so 150 bytes. The first SAME's date bytes come back in the
    // listing as 1985-12-24 23:59:59.
    VolumeAssembler volume;
    // 300 and 1024 nibbles announced: 150 and 512 bytes.
    volume.addFile("SAME", 0xE214, ByteBuffer(256, 1), {0x2C, 0x01, 0, 0}).creationDate = {
        0x85, 0x12, 0x24, 0x23, 0x59, 0x59};
    // This SAME's 512-byte body takes blocks 4 and 5, and its date is listed as -.
    volume.addFile("SAME", 0xE215, ByteBuffer(512, 2), {0x00, 0x04, 0, 0}).creationDate = {
        0x19, 0x02, 0x29, 0, 0, 0};
    // AGAIN claims block 3, which the first SAME already holds, so the listing refuses it and
    // counts that block once.
    auto overlapping = makeEntry("AGAIN", 0xE21C);
    overlapping.startRecord = 3;  // the body of the first SAME
    overlapping.fileLength = 1;
    volume.addSlot(overlapping);
    scratch.write("V.LIF", volume.build());
    // A file of other bytes stands at SAME.BAS, so the listing marks that the run would replace
    // it.
    scratch.write("SAME.BAS", "SAME      \xE2\x14\0\0 an earlier output"s);

    const RunResult run = runProgram(diskpeel(), {"-l", "V.LIF"}, scratch.path());
    EXPECT_TRUE(
        run.output.ends_with("\r\n\r\nName        Type      Bytes  Created              Kind   "
                             "Start  Output\r\n"
                             "SAME        E214        150  1985-12-24 23:59:59  BASIC      3  "
                             "SAME.BAS (replaces a file of other bytes)\r\n"
                             "SAME        E215        512  -                    BASIC      4  "
                             "SAME~2.BAS\r\n"
                             "AGAIN       E21C          0  -                    ROM        3  "
                             "AGAIN.ROM (not written: its body overlaps an earlier entry's)\r\n"
                             // 2464 blocks, 3 before the bodies; 3 hold bodies, one shared.
                             "3 files, 3 blocks used, 2458 blocks free, the largest free gap "
                             "2458 blocks\r\n"))
        << run.output;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Only the listing ran: neither SAME~2.BAS nor AGAIN.ROM appears.
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"SAME.BAS", "V.LIF"}));

    // A name in small letters at which a directory stands is refused too: the listing looks
    // at the names that stand, whatever their case.
    VolumeAssembler mixed;
    mixed.addFile("Mixed", 0xE214, ByteBuffer(256, 1));
    scratch.write("M.LIF", mixed.build());
    // A directory stands at the output's name as given in mixed case; the listing must mark it not
    // written.
    std::filesystem::create_directory(scratch / "Mixed.BAS");
    const RunResult listed = runProgram(diskpeel(), {"-l", "M.LIF"}, scratch.path());
    EXPECT_NE(listed.output.find("  Mixed.BAS (not written: "), std::string::npos) << listed.output;
}

// The listing's lines after its column heads, up to the line of the volume's usage.
std::vector<std::string> listingLines(const std::string& output) {
    const std::string head =
        "Name        Type      Bytes  Created              Kind   Start  Output\r\n";
    const auto start = output.find(head);
    std::vector<std::string> lines;
    // With no column heads (a refusal, a usage line) there are no rows.
    if (start == std::string::npos) {
        return lines;
    }
    std::string rest = output.substr(start + head.size());
    for (std::size_t end = rest.find("\r\n"); end != std::string::npos; end = rest.find("\r\n")) {
        // The usage line ends the rows; the loop also ends when no CRLF is left.
        if (rest.find(" used, ") < end) {
            break;
        }
        lines.push_back(rest.substr(0, end));
        rest.erase(0, end + 2);
    }
    return lines;
}

TEST(DiskpeelRun, TheListingTellsExactlyWhatARunDoes) {
    // The volume lies in the directory as SELF.BAS, the name of two of its entries; a
    // read-only file and a directory stand at two other names; SAME comes twice.
    struct Case {
        std::string_view name;
        std::vector<std::string> options;
        std::string volumeName;
    };
    const Case cases[] = {
        {"the current directory", {}, "SELF.BAS"},
        {"another directory", {"-d", "OUT"}, "OUT/SELF.BAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        VolumeAssembler volume;
        volume.addFile("SELF", 0xE214, ByteBuffer(256, 1));
        volume.addFile("SELF", 0xE215, ByteBuffer(256, 2));
        volume.addFile("KEPT", 0xE214, ByteBuffer(256, 3));
        volume.addFile("SUB", 0xE214, ByteBuffer(256, 4));
        volume.addFile("SAME", 0xE214, ByteBuffer(256, 5));
        volume.addFile("SAME", 0xE214, ByteBuffer(256, 6));
        const ByteBuffer image = volume.build();
        // Every path gets the OUT/ prefix when the run writes into OUT.
        const std::string out = c.options.empty() ? "" : "OUT/";
        std::filesystem::create_directories(scratch / (out + "SUB.BAS"));
        // The volume itself lies at SELF.BAS, the output name of both SELF entries (E214 and E215
        // both map to .BAS).
        scratch.write(out + "SELF.BAS", image);
        scratch.write(out + "KEPT.BAS", "read-only"s);
        // Owner read only, so writing KEPT.BAS fails with Permission denied.
        std::filesystem::permissions(scratch / (out + "KEPT.BAS"),
                                     std::filesystem::perms::owner_read);
        // The listing must leave the directory exactly as it was.
        const Files before = scratch.contents();

        std::vector<std::string> arguments{"-l"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(c.volumeName);
        const RunResult listed = runProgram(diskpeel(), arguments, scratch.path());
        // Every entry: one block, no length announced, no creation date, a BASIC type; the
        // bodies from block 3 on.
        const auto row = [](std::string_view nameAndType, char start, std::string_view output) {
            return std::string(nameAndType) + "          0  -                    BASIC      " +
                   start + "  " + std::string(output);
        };
        // Both SELF entries are refused as the volume being read, and the duplicate SAME gets ~2
        // in the listing, as in the run.
        EXPECT_EQ(
            listingLines(listed.output),
            (std::vector<std::string>{
                row("SELF        E214", '3', "SELF.BAS (not written: it is the volume being read)"),
                row("SELF        E215", '4', "SELF.BAS (not written: it is the volume being read)"),
                row("KEPT        E214", '5', "KEPT.BAS (not written: Permission denied)"),
                row("SUB         E214", '6', "SUB.BAS (not written: Is a directory)"),
                row("SAME        E214", '7', "SAME.BAS"),
                row("SAME        E214", '8', "SAME~2.BAS"),
            }));
        EXPECT_EQ(listed.error, "");
        EXPECT_EQ(listed.exitStatus, 0);
        EXPECT_EQ(scratch.contents(), before);

        // The run refuses and writes exactly what the listing said.
        arguments.erase(arguments.begin());
        // The same arguments without -l, now unpacking.
        const RunResult run = runProgram(diskpeel(), arguments, scratch.path());
        EXPECT_EQ(run.error,
                  "diskpeel: cannot write SELF.BAS: it is the volume being read\r\n"
                  "diskpeel: cannot write SELF.BAS: it is the volume being read\r\n"
                  "diskpeel: cannot write KEPT.BAS: Permission denied\r\n"
                  "diskpeel: cannot write SUB.BAS: Is a directory\r\n"
                  "diskpeel: SAME.BAS already written in this run; this entry written as "
                  "SAME~2.BAS\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        Files after = scratch.contents();
        EXPECT_EQ(after.at(out + "SAME.BAS").substr(32), std::string(256, '\x05'));
        EXPECT_EQ(after.at(out + "SAME~2.BAS").substr(32), std::string(256, '\x06'));
        // Apart from the two SAME outputs nothing changed: the volume, KEPT.BAS and the SUB.BAS
        // directory stand as before.
        after.erase(out + "SAME.BAS");
        after.erase(out + "SAME~2.BAS");
        EXPECT_EQ(after, before);
    }
}

TEST(DiskpeelRun, EntriesPastTheEndMarkerAreMarkedOrLeftOut) {
    // Real disks hold disk-format fill and stale entries after the end marker (type FFFF).
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    // Type FFFF is the end marker; OLD and the fill slot come after it.
    volume.addSlot(makeEntry("", 0xFFFF));
    volume.addFile("OLD", 0xE214, ByteBuffer(256, 2));
    // A slot whose name and type repeat the same fill bytes.
    auto fill = makeEntry("\x6D\xB6\x6D\xB6\x6D\xB6\x6D\xB6\x6D\xB6", 0x6DB6);
    volume.addSlot(fill);
    scratch.write("V.LIF", volume.build());
    // Under the launcher the name's high bytes come back as UTF-8, as in the other name tests.
    const std::string fillName = underLauncher()
                                     ? "m\xC2\xB6m\xC2\xB6m\xC2\xB6m\xC2\xB6m\xC2\xB6.UFO"
                                     : "m\xB6m\xB6m\xB6m\xB6m\xB6.UFO";
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::vector<std::string> listing;  // with -l
        std::vector<std::string> entries;  // the entry lines of a run
        std::vector<std::string> written;
    };
    // By default every slot is unpacked and the listing marks the ones past the marker;
    // --to-end-marker stops there, so only GAME is listed and written.
    const Case cases[] = {
        {"by default every slot is walked, and those past the marker are marked",
         {"V.LIF"},
         {"GAME        E214          0  -                    BASIC      3  GAME.BAS",
          "OLD         E214          0  -                    BASIC      4  OLD.BAS (past the end "
          "marker)",
          "m\xB6m\xB6m\xB6m\xB6m\xB6  6DB6          0  -                    ?          0  "
          "m\xB6m\xB6m\xB6m\xB6m\xB6.UFO "
          "(past the end marker)"},
         {"GAME       (E214)", "OLD        (E214)", "m\xB6m\xB6m\xB6m\xB6m\xB6 (6DB6)"},
         {"GAME.BAS", "OLD.BAS", fillName}},
        {"--to-end-marker stops at the marker",
         {"--to-end-marker", "V.LIF"},
         {"GAME        E214          0  -                    BASIC      3  GAME.BAS"},
         {"GAME       (E214)"},
         {"GAME.BAS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> listArguments{"-l"};
        listArguments.insert(listArguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult listed = runProgram(diskpeel(), listArguments, scratch.path());
        EXPECT_EQ(listingLines(listed.output), c.listing);
        EXPECT_EQ(listed.exitStatus, 0);

        const RunResult run = runProgram(diskpeel(), c.arguments, scratch.path());
        std::string entries;
        for (const std::string& line : c.entries) {
            entries += line + "\r\n";
        }
        EXPECT_TRUE(run.output.ends_with("Converting files ...\r\n\r\n" + entries)) << run.output;
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        std::vector<std::string> written;
        for (const auto& [name, bytes] : outputsIn(scratch, "V.LIF")) {
            written.push_back(name);
            // Outputs are removed after each case, so the next starts from the volume alone.
            std::filesystem::remove(scratch / name);
        }
        EXPECT_EQ(written, sortedNames(c.written));
    }
}

TEST(DiskpeelRun, ChecksAVolumeAgainstTheLifRulesAndWritesNothing) {
    // Bodies out of directory order: B's body comes before A's.
    VolumeAssembler unordered;
    // The header of these volumes reports DirectoryStart 0002 and DirectoryBlocks 0001, so bodies
    // may start at block 3.
    unordered.directory(2, 1).minimumSize(std::size_t{16} * 256);
    unordered.addSlot(makeEntry("A", 0xE214)).startRecord = 5;
    unordered.addSlot(makeEntry("B", 0xE214)).startRecord = 3;
    unordered.addSlot(makeEntry("", 0xFFFF));
    // What a reader survives: a date that is no date and a deleted file behind the end marker.
    VolumeAssembler survivable;
    survivable.directory(2, 1);
    // A CreationDate that is no date is a note, not an error.
    survivable.addFile("GAME", 0xE214, ByteBuffer(256, 1)).creationDate = {0x8A, 1, 1, 0, 0, 0};
    survivable.addSlot(makeEntry("", 0xFFFF));
    // A file after the end marker: noted, since a reader ignores it.
    survivable.addSlot(makeEntry("OLD", 0xE214)).startRecord = 9;
    VolumeAssembler overHeader;
    overHeader.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    ByteBuffer overHeaderImage = overHeader.build();
    overHeaderImage[11] = 0;  // DirectoryStart 0
    lif::DirectoryEntry undated = makeEntry("NOTES", 0x0001);
    undated.fileLength = 1;
    undated.creationDate = {0x99, 0x13, 0x01, 0x00, 0x00, 0x00};
    const ByteBuffer sample = sampleVolume();
    // A volume cut short: the file ends before LONG's body.
    VolumeAssembler cutShort;
    cutShort.directory(2, 1);
    cutShort.addFile("GAME", 0xE214, ByteBuffer(256, 1));
    lif::DirectoryEntry& cut = cutShort.addSlot(makeEntry("LONG", 0xE214));
    // LONG's body runs from block 4 to block 8 (4 + 4), byte 2048, but the image ends at byte
    // 1024.
    cut.startRecord = 4;
    cut.fileLength = 4;

    // Only the label, DirectoryStart and BlocksPerTrack vary between cases; DirectoryBlocks is 4
    // for the sample and 1 for an assembled volume.
    const auto header = [](std::string_view label, std::string_view directoryStart,
                           std::string_view blocksPerTrack) {
        return "VolumeID         = 8000\r\nVolumeLabel      = " + std::string(label) +
               "\r\nDirectoryStart   = " + std::string(directoryStart) +
               "\r\nSystem3000ID     = 1000\r\nDirectoryBlocks  = " +
               (label == "SAMPLE" ? "0004" : "0001") +
               "\r\nVersionNumber    = 0001\r\nTracksPerSurface = 004D\r\n"
               "NumberOfSurfaces = 0002\r\nBlocksPerTrack   = " +
               std::string(blocksPerTrack) + "\r\n";
    };
    const std::string assembled = header("HPLIF ", "0002", "0010");
    struct Case {
        std::string_view name;
        ByteBuffer volume;
        std::string head;      // the header report, or the lone LIF file's line
        std::string findings;  // the lines after "Checking volume ..."
        int wantStatus;
    };
    // The 32-byte case is read as a header padded with zeros, so BlocksPerTrack shows 0000, and
    // the short image is itself its one error.
    const Case cases[] = {
        {"the sample keeps every rule", sample, header("SAMPLE", "0002", "0010"),
         "0 errors, 0 notes\r\n", 0},
        {"bodies out of order", unordered.build(), assembled,
         "error order: slot 1 B: its body starts at block 3, before the body of slot 0 "
         "(block 5)\r\n\r\n1 error, 0 notes\r\n",
         1},
        {"notes alone leave the status 0", survivable.build(), assembled,
         "note date: slot 0 GAME: its CreationDate (8A 01 01 00 00 00) is no date\r\n"
         "note end-marker: slot 2 OLD: holds a file behind the end marker (slot 1): a deleted "
         "file that a reader ignores\r\n\r\n0 errors, 2 notes\r\n",
         0},
        {"a volume cut short", cutShort.build(), assembled,
         "error short-body: slot 1 LONG: the image ends at byte 1024, before the end of its "
         "body (block 8)\r\n\r\n1 error, 0 notes\r\n",
         1},
        {"a directory over the header", overHeaderImage, header("HPLIF ", "0000", "0010"),
         "error directory: DirectoryStart is 0: the directory overlaps the header\r\n\r\n"
         "1 error, 0 notes\r\n",
         1},
        {"32 bytes that begin 80 00 are a volume, read padded with zeros",
         ByteBuffer(sample.begin(), sample.begin() + 32), header("SAMPLE", "0002", "0000"),
         "error header: the image (32 bytes) is shorter than a volume header\r\n\r\n"
         "1 error, 0 notes\r\n",
         1},
        {"a lone LIF file", lifFile(undated, textBody({"HI"})),
         "A lone LIF file, read as a volume of one entry\r\n",
         "note date: slot 0 NOTES: its CreationDate (99 13 01 00 00 00) is no date\r\n\r\n"
         "0 errors, 1 note\r\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("V.LIF", c.volume);
        const RunResult run = runProgram(diskpeel(), {"--check", "V.LIF"}, scratch.path());
        EXPECT_EQ(run.output, banner + "Reading volume V.LIF ... \r\n" + c.head +
                                  "\r\nChecking volume ...\r\n\r\n" + c.findings);
        // Every failing case here has exactly one error, so the summary line always says 1; notes
        // alone leave standard error empty.
        EXPECT_EQ(run.error,
                  c.wantStatus == 0 ? "" : "diskpeel: V.LIF: breaks the LIF rules (1 error)\r\n");
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        // --check writes nothing.
        EXPECT_EQ(outputsIn(scratch, "V.LIF"), Files{});
    }
    ScratchDirectory scratch;
    // --check with -l is refused with status 2 even though this directory holds no V.LIF at all.
    const RunResult mixed = runProgram(diskpeel(), {"--check", "-l", "V.LIF"}, scratch.path());
    EXPECT_EQ(mixed.error, "diskpeel: --check takes no other option but --quiet (try --help)\r\n");
    EXPECT_EQ(mixed.exitStatus, 2);
}

TEST(DiskpeelRun, WritesIntoAnotherDirectory) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string error;  // the system's reason in it as POSIX words it
        int exitStatus;
        std::vector<std::string> inOut;  // what OUT holds afterwards
    };
    // A trailing slash and a path through SUB/.. reach the same OUT. A missing directory, or a
    // file given as -d, fails with status 1 before any output is written.
    const Case cases[] = {
        {"-d", {"-d", "OUT", "SAMPLE.LIF"}, "", 0, sampleOutputs},
        {"--directory=", {"--directory=OUT/", "SAMPLE.LIF"}, "", 0, sampleOutputs},
        {"a path to the directory", {"-d", "SUB/../OUT", "SAMPLE.LIF"}, "", 0, sampleOutputs},
        {"no such directory",
         {"-d", "NONE", "SAMPLE.LIF"},
         "diskpeel: cannot open NONE: No such file or directory\r\n",
         1,
         {}},
        {"a file, not a directory",
         {"-d", "SAMPLE.LIF", "SAMPLE.LIF"},
         "diskpeel: cannot open SAMPLE.LIF: Not a directory\r\n",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("SAMPLE.LIF", sampleVolume());
        std::filesystem::create_directory(scratch / "OUT");
        std::filesystem::create_directory(scratch / "SUB");
        const RunResult run = runProgram(diskpeel(), c.arguments, scratch.path());
        // The report is the one of a run into the current directory.
        EXPECT_TRUE(run.output.ends_with("Converting files ...\r\n\r\n"s +
                                         (c.exitStatus == 0 ? "NOTES      (0001)\r\n"
                                                              "HELLO      (E214)\r\n"
                                                              "MY FILE    (E214)\r\n"
                                                              "KEYWORDS   (E208)\r\n"
                                                              "SYSROM     (E21C)\r\n"
                                                              "SCORES     (E0F0)\r\n"
                                                            : "")))
            << run.output;
        if (underLauncher()) {  // Windows words the reason in its own way
            // Only the part up to the last ": " is compared, since the system's reason is worded
            // differently by host.
            EXPECT_EQ(run.error.substr(0, c.error.rfind(": ") + 2),
                      c.error.substr(0, c.error.rfind(": ") + 2));
        } else {
            EXPECT_EQ(run.error, c.error);
        }
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // Nothing lands in the scratch directory itself or in SUB; OUT holds the six outputs or
        // nothing.
        EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"OUT", "SAMPLE.LIF", "SUB"}));
        EXPECT_EQ(namesIn(scratch / "OUT"), c.inOut);
        EXPECT_TRUE(namesIn(scratch / "SUB").empty());
    }
}

TEST(DiskpeelRun, AnotherDirectoryKeepsTheRulesOfTheCurrentOne) {
    // The volume lies in the output directory under the name of one of its outputs; a
    // read-only file and a directory stand at two other names. None is replaced.
    ScratchDirectory scratch;
    VolumeAssembler volume;
    volume.addFile("SELF", 0xE214, ByteBuffer(256, 1));
    volume.addFile("KEPT", 0xE214, ByteBuffer(256, 2));
    volume.addFile("SUB", 0xE214, ByteBuffer(256, 3));
    volume.addFile("NEW", 0xE214, ByteBuffer(256, 4));
    const ByteBuffer image = volume.build();
    std::filesystem::create_directories(scratch / "OUT" / "SUB.BAS");
    scratch.write("OUT/SELF.BAS", image);
    scratch.write("OUT/KEPT.BAS", "read-only"s);
    std::filesystem::permissions(scratch / "OUT" / "KEPT.BAS", std::filesystem::perms::owner_read);

    // The volume is read from OUT/SELF.BAS while writing into OUT, so the run must see that output
    // as its own input.
    const RunResult run = runProgram(diskpeel(), {"-d", "OUT", "OUT/SELF.BAS"}, scratch.path());
    EXPECT_TRUE(
        run.error.starts_with("diskpeel: cannot write SELF.BAS: it is the volume being read\r\n"
                              "diskpeel: cannot write KEPT.BAS: "))
        << run.error;
    EXPECT_NE(run.error.find("\r\ndiskpeel: cannot write SUB.BAS: "), std::string::npos)
        << run.error;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"OUT"});
    // Only NEW.BAS is added. SELF.BAS, KEPT.BAS and the SUB.BAS directory stand as they were, and
    // status is 1.
    EXPECT_EQ(namesIn(scratch / "OUT"),
              (std::vector<std::string>{"KEPT.BAS", "NEW.BAS", "SELF.BAS", "SUB.BAS"}));
    EXPECT_EQ(scratch.read("OUT/SELF.BAS"), image);
    EXPECT_EQ(asText(*scratch.read("OUT/KEPT.BAS")), "read-only");
    EXPECT_EQ(scratch.read("OUT/NEW.BAS")->size(), 32U + 256U);
}

}  // namespace
}  // namespace lifcard::testing

namespace lifcard::testing {
namespace {

// The 32 bytes of slot `k` of the sample and the body its StartRecord and FileLength name,
// read by offset: what a LIF file of that entry holds.
std::string sampleLifFile(std::size_t slot) {
    const ByteBuffer image = sampleVolume();
    // The directory starts at block 2, so slot k sits at byte 512 + 32k.
    const std::size_t at = std::size_t{2} * 256 + slot * 32;
    // Reads a big-endian 32-bit field; StartRecord is at offset 12 and FileLength at 16, both
    // counted in 256-byte blocks.
    const auto number = [&](std::size_t offset) {
        return std::size_t{image[offset]} << 24U | std::size_t{image[offset + 1]} << 16U |
               std::size_t{image[offset + 2]} << 8U | image[offset + 3];
    };
    const std::size_t start = number(at + 12) * 256;
    const std::size_t length = number(at + 16) * 256;
    // The file is the entry's 32 bytes followed by every block FileLength announces.
    std::string file(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + 32));
    file.append(image.begin() + static_cast<std::ptrdiff_t>(start),
                image.begin() + static_cast<std::ptrdiff_t>(start + length));
    return file;
}

TEST(DiskpeelRun, WritesEveryEntryAsALifFile) {
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // --lif-files writes every entry as its entry plus its whole body in blocks, the TEXT and ROM
    // entries included.
    const RunResult run = runProgram(diskpeel(), {"--lif-files", "SAMPLE.LIF"}, scratch.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Text types as .DAT (never .TXT, which magstrip reads as text); every other type under
    // its own extension, the ROM types included.
    EXPECT_EQ(outputsIn(scratch, "SAMPLE.LIF"), (Files{{"NOTES.DAT", sampleLifFile(0)},
                                                       {"HELLO.BAS", sampleLifFile(1)},
                                                       {"MY FILE.BAS", sampleLifFile(2)},
                                                       {"KEYWORDS.LEX", sampleLifFile(3)},
                                                       {"SYSROM.ROM", sampleLifFile(4)},
                                                       {"SCORES.DAT", sampleLifFile(5)}}));
}

TEST(DiskpeelRun, UnpacksALoneLifFileAsAVolumeOfOneEntry) {
    lif::DirectoryEntry notes = makeEntry("NOTES", 0x0001);
    // In a lone LIF file the body follows the entry; the listing below gives its Start as 1.
    notes.startRecord = 6;
    notes.fileLength = 1;
    const ByteBuffer notesFile = lifFile(notes, textBody({"HP-71 NOTES", "THE END"}));
    lif::DirectoryEntry game = makeEntry("GAME", 0xE214, {0x90, 0x01, 0x00, 0x00});  // 200 bytes
    game.fileLength = 1;
    // The LIF file ends after the 200 announced body bytes, short of a whole block; its output is
    // that file unchanged.
    const ByteBuffer cutFile = lifFile(game, ByteBuffer(200, 0x47));
    // A lone LIF file prints this line in place of a volume header.
    const std::string lone =
        "Reading volume FILE ... \r\n"
        "A lone LIF file, read as a volume of one entry\r\n\r\n";
    struct Case {
        std::string_view name;
        ByteBuffer file;
        std::vector<std::string> options;
        std::string wantOutput;
        std::string wantError;
        Files wantFiles;
        int wantStatus;
    };
    // 100 bytes of 'A' are neither a volume nor a LIF file: the header is still printed as read,
    // every field of 41s, and the refusal adds that the bytes look like text.
    const Case cases[] = {
        {"a text file's LIF file gives its text",
         notesFile,
         {},
         banner + lone + "Converting files ...\r\n\r\nNOTES      (0001)\r\n",
         "",
         {{"NOTES.TXT", "HP-71 NOTES\r\nTHE END\r\n"}},
         0},
        {"a file cut at its announced body gives that much",
         cutFile,
         {},
         banner + lone + "Converting files ...\r\n\r\nGAME       (E214)\r\n",
         "",
         {{"GAME.BAS", asText(cutFile)}},
         0},
        {"listed",
         notesFile,
         {"--list"},
         banner + lone +
             "Name        Type      Bytes  Created              Kind   Start  Output\r\n"
             "NOTES       0001        256  -                    TEXT       1  NOTES.TXT\r\n",
         "",
         {},
         0},
        {"neither a volume nor a LIF file",
         ByteBuffer(100, 0x41),
         {},
         banner + "Reading volume FILE ... \r\n" + "VolumeID         = 4141\r\n" +
             "VolumeLabel      = AAAAAA\r\n" + "DirectoryStart   = 41414141\r\n" +
             "System3000ID     = 4141\r\n" + "DirectoryBlocks  = 41414141\r\n" +
             "VersionNumber    = 4141\r\n" + "TracksPerSurface = 41414141\r\n" +
             "NumberOfSurfaces = 41414141\r\n" + "BlocksPerTrack   = 41414141\r\n",
         "diskpeel: FILE: not a LIF volume (VolumeID 4141, expected 8000): a text file, which "
         "magstrip and diskpack take as text\r\n",
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("FILE", c.file);
        std::vector<std::string> arguments = c.options;
        arguments.emplace_back("FILE");
        const RunResult run = runProgram(diskpeel(), arguments, scratch.path());
        EXPECT_EQ(run.output, c.wantOutput);
        EXPECT_EQ(run.error, c.wantError);
        EXPECT_EQ(run.exitStatus, c.wantStatus);
        EXPECT_EQ(outputsIn(scratch, "FILE"), c.wantFiles);
    }
}

}  // namespace
}  // namespace lifcard::testing

namespace lifcard::testing {
namespace {

TEST(DiskpeelRun, TheListingForScriptsIsTheOneDocumentOnStandardOutput) {
    ScratchDirectory scratch;
    scratch.write("SAMPLE.LIF", sampleVolume());
    // The format's name is taken in any case: CSV here, json with = below.
    const RunResult csv =
        runProgram(diskpeel(), {"--list", "--format", "CSV", "SAMPLE.LIF"}, scratch.path());
    EXPECT_EQ(csv.output,
              "name,type,kind,bytes,start,blocks,created,output,notWritten,pastEndMarker,"
              "replacesOther\r\n"
              "NOTES,0001,TEXT,256,6,1,1986-03-14 09:30:00,NOTES.TXT,,false,false\r\n"
              "HELLO,E214,BASIC,200,7,1,1986-03-14 10:05:42,HELLO.BAS,,false,false\r\n"
              "MY FILE,E214,BASIC,64,8,1,1986-04-02 18:47:13,MY FILE.BAS,,false,false\r\n"
              "KEYWORDS,E208,LEX,300,9,2,1987-11-23 21:12:09,KEYWORDS.LEX,,false,false\r\n"
              "SYSROM,E21C,ROM,512,11,2,,SYSROM.ROM,,false,false\r\n"
              "SCORES,E0F0,DATA,40,13,1,1988-01-30 07:59:58,SCORES.DAT,,false,false\r\n");
    EXPECT_EQ(csv.error, "");
    EXPECT_EQ(csv.exitStatus, 0);

    // A trailing name, scores, limits the entries to SCORES regardless of case, while usage still
    // counts the whole volume: 6 files.
    const RunResult json =
        runProgram(diskpeel(), {"--list", "--format=json", "SAMPLE.LIF", "scores"}, scratch.path());
    EXPECT_TRUE(
        json.output.starts_with("{\"volume\": {\"volumeId\": \"8000\", \"volumeLabel\": "
                                "\"SAMPLE\", "))
        << json.output;
    EXPECT_NE(json.output.find("\r\n \"entries\": [\r\n  {\"name\": \"SCORES\", \"type\": "
                               "\"E0F0\", \"kind\": \"DATA\", \"bytes\": 40, \"start\": 13, "
                               "\"blocks\": 1, \"created\": \"1988-01-30 07:59:58\", \"output\": "
                               "\"SCORES.DAT\", \"notWritten\": null, \"pastEndMarker\": false, "
                               "\"replacesOther\": false}\r\n"
                               " ],\r\n \"usage\": {\"files\": 6, \"usedBlocks\": 8, "
                               "\"freeBlocks\": 2450, \"largestFreeGap\": 2450}}\r\n"),
              std::string::npos)
        << json.output;
    EXPECT_EQ(json.exitStatus, 0);

    // A format the listing has not, or a format without the listing: refused, with the fix.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Every refusal exits 2, prints nothing on standard output and writes nothing.
    const Case refusals[] = {
        {{"--list", "--format", "xml", "SAMPLE.LIF"},
         "diskpeel: --format takes text, csv or json, not xml (try --help)\r\n"},
        {{"--format", "csv", "SAMPLE.LIF"},
         "diskpeel: --format is the form of the listing; add --list: diskpeel --list --format "
         "FORMAT VOLUME\r\n"},
        // --long alone would unpack the volume and lengthen nothing.
        {{"--long", "SAMPLE.LIF"},
         "diskpeel: --long lengthens the listing; add --list: diskpeel --list --long VOLUME\r\n"},
        {{"--check", "--long", "SAMPLE.LIF"},
         "diskpeel: --check takes no other option but --quiet (try --help)\r\n"},
        {{"--list", "--format", "json", "--format", "csv", "SAMPLE.LIF"},
         "diskpeel: --format is given twice; it is taken once (try --help)\r\n"},
        {{"-d", "d1", "-d", "d2", "SAMPLE.LIF"},
         "diskpeel: -d is given twice; it is taken once (try --help)\r\n"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.error);
        const RunResult run = runProgram(diskpeel(), c.arguments, scratch.path());
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"SAMPLE.LIF"});
    }
}

// NAME@SLOT picks a slot of three digits (a 9114 directory holds 504), and a file whose own
// name is the NAME@SLOT typed wins over the pick, as diskpack takes it.
// Outputs that begin as a volume or a card (a ROM body beginning 80 00, a text beginning
// "HPHP48-"): a second run over the same volume finds its own earlier outputs at their names,
// of their own form, and leaves them as they stand, listing and unpacking alike.
TEST(DiskpeelRun, UnpacksAgainOverItsOwnOutputsThatBeginAsAVolumeOrACard) {
    // A ROM body that begins 80 00 and a text that begins HPHP48-: outputs that open as a volume
    // or a card.
    ByteBuffer rom(512, 0x11);
    rom[0] = 0x80;
    rom[1] = 0x00;
    VolumeAssembler volume;
    volume.addFile("ROMVOL", 0xE21C, rom);
    volume.addFile("CARDTXT", 0x0001, textBody({"HPHP48-X"}));
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    // Two unpacking runs and then a listing: the second and third each meet what the first wrote.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-q", "V.LIF"}, {"-q", "V.LIF"}, {"-q", "--list", "V.LIF"}}) {
        SCOPED_TRACE(arguments.size());
        const RunResult run = runProgram(diskpeel(), arguments, scratch.path());
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        // No run may mark either output as not written.
        EXPECT_EQ(run.output.find("not written"), std::string::npos) << run.output;
        EXPECT_EQ(outputsIn(scratch, "V.LIF"),
                  (Files{{"ROMVOL.ROM", std::string(rom.begin(), rom.end())},
                         {"CARDTXT.TXT", "HPHP48-X\r\n"}}));
    }
}

// Slot 0 is named A@150 while the real A lies in slot 150, after 149 empty slots. Asking for A@150
// writes slot 0's file under its own name; B@151 picks slot 151 and writes B.ROM.
TEST(DiskpeelRun, ANameAsTypedWinsOverAPickOfAnySlot) {
    VolumeAssembler volume;
    // 63 directory blocks of eight 32-byte slots give 504 slots, room for slot 151.
    volume.directory(2, 63);
    volume.addFile("A@150", 0xE21C, ByteBuffer(256, 1));
    for (int slot = 1; slot < 150; ++slot) {
        volume.addSlot(makeEntry("", 0x0000));
    }
    volume.addFile("A", 0xE21C, ByteBuffer(256, 2));
    volume.addFile("B", 0xE21C, ByteBuffer(256, 3));
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    const struct {
        std::string name;
        Files want;
    } cases[] = {
        {"A@150", {{"A@150.ROM", std::string(256, '\x01')}}},
        {"B@151", {{"B.ROM", std::string(256, '\x03')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory out;
        // Each case unpacks into a fresh copy, so only its own output is seen.
        std::filesystem::copy_file(scratch / "V.LIF", out / "V.LIF");
        const RunResult run = runProgram(diskpeel(), {"-q", "V.LIF", c.name}, out.path());
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(outputsIn(out, "V.LIF"), c.want);
    }
}

TEST(DiskpeelRun, ToStandardOutputTakesOneOfSeveralEntriesOfANameOnlyByItsSlot) {
    // Two ROM images named GAME, of other bytes: -O GAME would send one and hide the other.
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE21C, ByteBuffer(256, 1));
    volume.addFile("GAME", 0xE21C, ByteBuffer(256, 2));
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    // game matches both GAME entries regardless of case, so -O refuses to choose: nothing on
    // standard output and status 1.
    const RunResult both = runProgram(diskpeel(), {"-O", "V.LIF", "game"}, scratch.path());
    EXPECT_EQ(both.output, "");
    EXPECT_TRUE(
        both.error.ends_with("diskpeel: game: held by more than one file (slots 0 and 1); "
                             "NAME@SLOT picks one (game@0)\r\n"))
        << both.error;
    EXPECT_EQ(both.exitStatus, 1);
    // A slot pick takes the name in any case.
    const struct {
        std::string name;
        std::string bytes;
    } picks[] = {{"game@1", std::string(256, '\x02')}, {"GAME@0", std::string(256, '\x01')}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.name);
        const RunResult run = runProgram(diskpeel(), {"-O", "V.LIF", pick.name}, scratch.path());
        EXPECT_EQ(run.output, pick.bytes);
        EXPECT_EQ(run.exitStatus, 0);
    }
    // Unpacking by NAME@SLOT writes that entry alone.
    const RunResult one = runProgram(diskpeel(), {"V.LIF", "GAME@1"}, scratch.path());
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(scratch.read("GAME.ROM"), ByteBuffer(256, 2));
    // Only slot 1 is written, under its plain name, with no ~2 copy.
    EXPECT_FALSE(scratch.read("GAME~2.ROM"));
}

}  // namespace
}  // namespace lifcard::testing

namespace lifcard::testing {
namespace {

// The sample disk as floppy tools archived it, sectors numbered from 1 and stored interleaved.
std::vector<ArchivedTrack> sampleTracks() {
    return tracksOf(sampleVolume(), 2, 16, 1, 3);
}

TEST(DiskpeelRun, UnpacksArchivedImagesKnownByTheirContent) {
    ScratchDirectory plain;
    plain.write("SAMPLE.LIF", sampleVolume());
    // The plain volume's outputs are what every archive must give.
    ASSERT_EQ(runProgram(diskpeel(), {"SAMPLE.LIF"}, plain.path()).exitStatus, 0);
    const Files want = outputsIn(plain, "SAMPLE.LIF");
    struct Case {
        std::string_view name;
        ByteBuffer archive;
    };
    const Case cases[] = {
        {"imagedisk", imageDiskFile(sampleTracks(), "HP-71 sample disk")},
        {"teledisk", teleDiskFile(sampleTracks(), {TeleDiskEncoding::runLength, false, ""})},
        {"teledisk, advanced compression",
         teleDiskFile(sampleTracks(), {TeleDiskEncoding::raw, true, "HP-71 sample disk"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("DISK.IMG", c.archive);  // no telling extension: the content decides
        const RunResult run = runProgram(diskpeel(), {"DISK.IMG"}, scratch.path());
        EXPECT_EQ(run.output, reportFor("DISK.IMG", "SAMPLE", "0004", sampleEntryLines));
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(outputsIn(scratch, "DISK.IMG"), want);
        // Each archive also passes --check.
        const RunResult check = runProgram(diskpeel(), {"--check", "DISK.IMG"}, scratch.path());
        EXPECT_EQ(check.exitStatus, 0);
    }
}

TEST(DiskpeelRun, DamagedSectorsAreNamedWithTheFilesTheyHold) {
    // Track 0 head 0 holds blocks 0 to 15 as sectors 1 to 16: the directory at 2 to 5, NOTES
    // at 6, HELLO at 7, MY FILE at 8, KEYWORDS at 9 and 10. Track 40 head 1 holds no file.
    std::vector<ArchivedTrack> tracks = sampleTracks();
    // Finds a sector by its number, not by its place in the track, since the sectors are stored
    // interleaved.
    const auto sectorNumbered = [&](std::size_t track, std::uint8_t number) -> ArchivedSector& {
        for (ArchivedSector& sector : tracks[track].sectors) {
            if (sector.number == number) {
                return sector;
            }
        }
        throw std::logic_error("no such sector");
    };
    sectorNumbered(0, 8).state = SectorState::missing;     // block 7: HELLO
    sectorNumbered(0, 11).state = SectorState::markedBad;  // block 10: KEYWORDS
    sectorNumbered(0, 4).state = SectorState::badCrc;      // block 3: the directory
    // Track index 81 is cylinder 40, head 1 (2 × 40 + 1); its sector 1 is block 81 × 16 = 1296, a
    // free block.
    sectorNumbered(81, 1).state = SectorState::missing;    // block 1296: free
    ScratchDirectory plain;
    plain.write("SAMPLE.LIF", sampleVolume());
    ASSERT_EQ(runProgram(diskpeel(), {"SAMPLE.LIF"}, plain.path()).exitStatus, 0);
    Files want = outputsIn(plain, "SAMPLE.LIF");
    want.at("HELLO.BAS").replace(32, 256, 256, '\0');  // the missing sector reads as zeros

    ScratchDirectory scratch;
    scratch.write("DISK.TD0", teleDiskFile(tracks, {TeleDiskEncoding::pattern, true, ""}));
    const RunResult run = runProgram(diskpeel(), {"DISK.TD0"}, scratch.path());
    // Damage to the directory or to a file's blocks is an error; damage to a free block is a note.
    // The lines come in block order: 3, 7, 10, 1296.
    EXPECT_EQ(run.error,
              "diskpeel: DISK.TD0: track 0, head 0, sector 4 (block 3) fails its CRC: it holds "
              "the directory\r\n"
              "diskpeel: DISK.TD0: track 0, head 0, sector 8 (block 7) is missing: it holds "
              "HELLO\r\n"
              "diskpeel: DISK.TD0: track 0, head 0, sector 11 (block 10) was marked bad by the "
              "imaging tool: it holds KEYWORDS\r\n"
              "diskpeel: note: DISK.TD0: track 40, head 1, sector 1 (block 1296) is missing: it "
              "holds no file\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(outputsIn(scratch, "DISK.TD0"), want);  // every file written, damaged ones too

    // Damage in free blocks alone is a note, and the run succeeds.
    std::vector<ArchivedTrack> freeDamage = sampleTracks();
    // The expected note names this as sector 1, the same free block 1296.
    freeDamage[81].sectors[0].state = SectorState::markedBad;
    ScratchDirectory quiet;
    quiet.write("FREE.IMD", imageDiskFile(freeDamage, ""));
    // --list reads the archive too; a note about free blocks leaves its status at 0.
    const RunResult note = runProgram(diskpeel(), {"--list", "FREE.IMD"}, quiet.path());
    EXPECT_EQ(note.error,
              "diskpeel: note: FREE.IMD: track 40, head 1, sector 1 (block 1296) was marked bad "
              "by the imaging tool: it holds no file\r\n");
    EXPECT_EQ(note.exitStatus, 0);
}

TEST(DiskpeelRun, CheckingADamagedArchiveCountsItsDamageAmongTheErrors) {
    // Block 7 (HELLO) missing, block 1296 (free) marked bad, a stray numbered 17 on track 3.
    std::vector<ArchivedTrack> tracks = sampleTracks();
    for (ArchivedSector& sector : tracks[0].sectors) {
        if (sector.number == 8) {
            sector.state = SectorState::missing;
        }
    }
    tracks[81].sectors[0].state = SectorState::markedBad;
    // tracks[6] is cylinder 3, head 0; a sector numbered 17 lies outside 1 to 16 and is set aside.
    tracks[6].sectors.push_back(sectorNumbered(17, ByteBuffer(256, 0xEE)));
    ScratchDirectory scratch;
    scratch.write("DISK.IMD", imageDiskFile(tracks, ""));
    const std::string damageLines =
        "diskpeel: DISK.IMD: track 0, head 0, sector 8 (block 7) is missing: it holds HELLO\r\n"
        "diskpeel: note: DISK.IMD: track 40, head 1, sector 1 (block 1296) was marked bad by the "
        "imaging tool: it holds no file\r\n"
        "diskpeel: note: DISK.IMD: track 3, head 0: 1 sector set aside, not part of the volume (1 "
        "numbered outside the track's 1 to 16)\r\n";
    const RunResult check = runProgram(diskpeel(), {"--check", "DISK.IMD"}, scratch.path());
    // The check report reuses the unpacking report's head, up to where conversion would begin.
    const std::string header = reportFor("DISK.IMD", "SAMPLE", "0004", "");
    EXPECT_EQ(check.output,
              header.substr(0, header.find("\r\nConverting")) +
                  "\r\n"
                  "Checking volume ...\r\n"
                  "\r\n"
                  "error sector: track 0, head 0, sector 8 (block 7) is missing: it holds HELLO\r\n"
                  "note sector: track 40, head 1, sector 1 (block 1296) was marked bad by the "
                  "imaging tool: it holds no file\r\n"
                  "note sector: track 3, head 0: 1 sector set aside, not part of the volume (1 "
                  "numbered outside the track's 1 to 16)\r\n"
                  "\r\n"
                  "1 error, 2 notes\r\n");
    // Standard error repeats the damage lines, then counts only errors: one.
    EXPECT_EQ(check.error, damageLines + "diskpeel: DISK.IMD: holds damaged sectors (1 error)\r\n");
    EXPECT_EQ(check.exitStatus, 1);

    // Damage in free blocks alone: notes, and the check passes.
    tracks[0] = sampleTracks()[0];
    // With track 0 restored, only notes remain: the free block and the stray sector.
    scratch.write("FREE.IMD", imageDiskFile(tracks, ""));
    const RunResult free = runProgram(diskpeel(), {"--check", "FREE.IMD"}, scratch.path());
    EXPECT_NE(free.output.find("\r\n0 errors, 2 notes\r\n"), std::string::npos) << free.output;
    EXPECT_EQ(free.exitStatus, 0);
}

TEST(DiskpeelRun, ABrokenArchiveIsRefusedWithItsReason) {
    ScratchDirectory scratch;
    ByteBuffer archive = imageDiskFile(sampleTracks(), "");
    // Half the archive, so the reader runs out inside a track.
    archive.resize(archive.size() / 2);
    scratch.write("CUT.IMD", archive);
    const RunResult run = runProgram(diskpeel(), {"CUT.IMD"}, scratch.path());
    EXPECT_EQ(run.output, banner + "Reading volume CUT.IMD ... \r\n");
    // rfind at position 0 tests that the error starts with this text; the cylinder number after it
    // is not pinned.
    EXPECT_EQ(run.error.rfind("diskpeel: CUT.IMD: not read as an ImageDisk image: ImageDisk image "
                              "ends inside the track at cylinder ",
                              0),
              0U)
        << run.error;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(outputsIn(scratch, "CUT.IMD"), Files{});
}

}  // namespace
}  // namespace lifcard::testing
