// The programs under the conditions a Unix tool meets: a reader that goes away, a file-size
// limit, an interruption, input through a pipe, and inputs far larger than what is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/card_decoder.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}
std::string magstrip() {
    return programUnderTest(MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP");
}
std::string diskpack() {
    return programUnderTest(DISKPACK_PROGRAM, "LIFCARD_DISKPACK");
}

// The names in the directory, the volume and every output.
std::vector<std::string> namesIn(const ScratchDirectory& scratch) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(scratch.path())) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool anyTemporaryFile(const ScratchDirectory& scratch) {
    const std::vector<std::string> names = namesIn(scratch);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.ends_with(".tmp"); });
}

// A volume of `count` ROM files of one block each, F0 to F<count-1>.
ByteBuffer manyFiles(int count, std::size_t blocksEach = 1) {
    VolumeAssembler volume;
    for (int i = 0; i < count; ++i) {
        volume.addFile("F" + std::to_string(i), 0xE21C,
                       ByteBuffer(256 * blocksEach, static_cast<std::uint8_t>(i)));
    }
    return volume.build();
}

TEST(UnixConditions, AReaderThatGoesAwayStopsNoWork) {
    // As `diskpeel V.LIF | head -c 1`: every file is still written, the lost report is told
    // once, and the run fails.
    if (underLauncher()) {
        GTEST_SKIP() << "a closed pipe is a POSIX condition here";
    }
    constexpr int files = 3000;
    ScratchDirectory scratch;
    scratch.write("V.LIF", manyFiles(files));
    RunOptions options;
    options.outputLimit = 1;
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path(), options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.error, "diskpeel: cannot write standard output: Broken pipe\r\n");
    EXPECT_EQ(namesIn(scratch).size(), std::size_t{files} + 1);
    EXPECT_EQ(asText(scratch.read("F2999.ROM").value_or(ByteBuffer{})),
              std::string(256, static_cast<char>(2999 % 256)));
}

TEST(UnixConditions, AnInterruptionLeavesNoTemporaryFileAndEndsTheRunByItsSignal) {
    if (underLauncher()) {
        GTEST_SKIP() << "signals are a POSIX facility";
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDirectory scratch;
        // Enough outputs that the signal finds the run still writing them.
        scratch.write("V.LIF", manyFiles(2000, 8));
        RunOptions options;
        options.whenExists = "F0.ROM";
        options.signal = signal;
        const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path(), options);
        EXPECT_EQ(run.signal, signal);
        EXPECT_LT(namesIn(scratch).size(), 2001U) << "the run was not interrupted";
        EXPECT_FALSE(anyTemporaryFile(scratch));
        // The report of what was done is not lost: at least the first entry line is there.
        EXPECT_NE(run.output.find("F0         (E21C)\r\n"), std::string::npos);
        // Every output there is complete.
        for (const std::string& name : namesIn(scratch)) {
            if (name != "V.LIF") {
                EXPECT_EQ(fs::file_size(scratch / name), 8U * 256U) << name;
            }
        }
    }
}

TEST(UnixConditions, AnInterruptionWhileReadingIsNoFaultOfTheInput) {
    // The input is a FIFO that gives its first bytes and then nothing: the program waits in a
    // read, and the interruption comes there. The input is not unreadable: the progress line
    // ends with nothing more, nothing goes to standard error, and the run ends by the signal.
    if (underLauncher()) {
        GTEST_SKIP() << "signals and FIFOs are POSIX facilities";
    }
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string shown;  // the progress line, ended
    };
    const Case cases[] = {
        {diskpeel(), {"P"}, "Reading volume P ... \r\n"},
        {programUnderTest(CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL"), {"P"}, "Reading card P ... \r\n"},
        {magstrip(), {"P", "P.CRD"}, "Converting P -> P.CRD ... \r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDirectory scratch;
        ASSERT_EQ(::mkfifo((scratch / "P").c_str(), 0600), 0);
        std::atomic<bool> done = false;
        std::thread writer([&] {
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 2000 && !done; ++tries) {
                fd = ::open((scratch / "P").c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            if (fd < 0) {
                return;
            }
            static_cast<void>(::write(fd, "\x80\x00", 2));
            scratch.write("READING", std::string_view("now"));
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        });
        RunOptions options;
        options.whenExists = "READING";
        options.signal = SIGINT;
        const RunResult run = runProgram(c.program, c.arguments, scratch.path(), options);
        done = true;
        writer.join();
        EXPECT_EQ(run.signal, SIGINT);
        EXPECT_TRUE(run.output.ends_with(c.shown)) << run.output;
        EXPECT_EQ(run.error, "");
    }
}

TEST(UnixConditions, AKillAtAnyMomentLeavesOnlyWholeFiles) {
    // SIGKILL cannot be caught: whatever the moment, every name holds a complete output or
    // nothing, and no other file is left. The moments are taken from the run's progress.
    if (underLauncher()) {
        GTEST_SKIP() << "signals are a POSIX facility";
    }
    if (!unnamedFilesIn(ScratchDirectory().path())) {
        GTEST_SKIP() << "no files without a name here: a new output is a temporary file";
    }
    constexpr int files = 3000;
    const ByteBuffer volume = manyFiles(files);
    for (const std::string moment : {"F0.ROM", "F700.ROM", "F1500.ROM", "F2999.ROM"}) {
        SCOPED_TRACE(moment);
        ScratchDirectory scratch;
        scratch.write("V.LIF", volume);
        RunOptions options;
        options.whenExists = moment;
        options.signal = SIGKILL;
        static_cast<void>(runProgram(diskpeel(), {"V.LIF"}, scratch.path(), options));
        for (const std::string& name : namesIn(scratch)) {
            if (name == "V.LIF") {
                continue;
            }
            ASSERT_TRUE(name.starts_with("F") && name.ends_with(".ROM")) << name;
            const int number = std::stoi(name.substr(1));
            EXPECT_EQ(asText(scratch.read(name).value_or(ByteBuffer{})),
                      std::string(256, static_cast<char>(number % 256)))
                << name;
        }
    }
}

TEST(UnixConditions, ATextThatNeverEndsALineEndsTheRun) {
    // Bytes that add nothing to the text, through a pipe: only CRs, or anything after a Ctrl-Z.
    // The run ends once a line has taken more than 1 MiB.
    if (underLauncher()) {
        GTEST_SKIP() << "/dev/stdin is a POSIX facility";
    }
    const std::string endless[] = {std::string(std::size_t{3} << 20U, '\r'),
                                   "10 A\x1A" + std::string(std::size_t{3} << 20U, 'x')};
    for (const std::string& input : endless) {
        SCOPED_TRACE(input.substr(0, 6));
        ScratchDirectory scratch;
        fs::create_symlink("/dev/stdin", scratch / "CR.TXT");
        RunOptions options;
        options.input = input;
        const RunResult run = runProgram(magstrip(), {"CR.TXT"}, scratch.path(), options);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(run.output.ends_with(" File Too Large!\r\n")) << run.output;
        EXPECT_EQ(namesIn(scratch), std::vector<std::string>{"CR.TXT"});
    }
}

TEST(UnixConditions, InputThroughAPipeConvertsAsFromAFile) {
    if (underLauncher()) {
        GTEST_SKIP() << "/dev/stdin is a POSIX facility";
    }
    const std::string volume = asText(sampleVolume());
    ScratchDirectory fromFile;
    fromFile.write("SAMPLE.LIF", volume);
    const RunResult fileRun = runProgram(diskpeel(), {"SAMPLE.LIF"}, fromFile.path());
    ScratchDirectory fromPipe;
    RunOptions options;
    options.input = volume;
    const RunResult pipeRun = runProgram(diskpeel(), {"/dev/stdin"}, fromPipe.path(), options);
    EXPECT_EQ(pipeRun.exitStatus, 0) << pipeRun.error;
    EXPECT_EQ(pipeRun.output, [&] {
        std::string output = fileRun.output;
        const std::string name = "SAMPLE.LIF";
        return output.replace(output.find(name), name.size(), "/dev/stdin");
    }());
    Files fromFileOutputs = fromFile.contents();
    fromFileOutputs.erase("SAMPLE.LIF");
    EXPECT_EQ(fromPipe.contents(), fromFileOutputs);

    // A LIF file through a pipe: magstrip's card is the card of the file.
    const std::string hello = fromFileOutputs.at("HELLO.BAS");
    ScratchDirectory card;
    card.write("HELLO.BAS", hello);
    static_cast<void>(runProgram(magstrip(), {"HELLO.BAS", "FILE.CRD"}, card.path()));
    options.input = hello;
    const RunResult lifRun =
        runProgram(magstrip(), {"/dev/stdin", "PIPE.CRD"}, card.path(), options);
    EXPECT_EQ(lifRun.exitStatus, 0) << lifRun.error;
    EXPECT_EQ(card.read("PIPE.CRD"), card.read("FILE.CRD"));
}

TEST(UnixConditions, AHugeLifFileIsReadOnlyAsFarAsACardCarries) {
    // A 64 MiB LIF file, almost all of it a hole.
    const std::optional<RunOptions> options = smallAddressSpace();
    if (!options) {
        GTEST_SKIP() << "no address-space limit here";
    }
    ScratchDirectory scratch;
    scratch.write("BIG.LIF", lifFile(makeEntry("BIG", 0xE214, {0x10, 0, 0, 0}),
                                     ByteBuffer{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    fs::resize_file(scratch / "BIG.LIF", std::uintmax_t{64} << 20U);
    const RunResult run = runProgram(magstrip(), {"BIG.LIF"}, scratch.path(), *options);
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    EXPECT_EQ(run.error, "");
    const auto card = decodeCard(scratch.read("BIG.CRD").value_or(ByteBuffer{}));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(trackDataOf(*card), (ByteBuffer{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(UnixConditions, AVolumeLargerThanTheMemoryIsReadByPieces) {
    // The sample at the start of a 64 MiB volume file, nearly all of it a hole, in 48 MiB of
    // address space: unpacked, checked and listed from pieces of the file, the outputs the
    // sample's own. The same volume through a pipe is read whole, and refused as too large.
    const std::optional<RunOptions> options = smallAddressSpace();
    if (!options) {
        GTEST_SKIP() << "no address-space limit here";
    }
    ScratchDirectory sample;
    sample.write("V.LIF", sampleVolume());
    ASSERT_EQ(runProgram(diskpeel(), {"V.LIF"}, sample.path()).exitStatus, 0);
    ScratchDirectory big;
    big.write("V.LIF", sampleVolume());
    fs::resize_file(big / "V.LIF", std::uintmax_t{64} << 20U);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"V.LIF"},
                                                      {"--check", "V.LIF"},
                                                      {"--list", "--long", "V.LIF"},
                                                      {"-O", "V.LIF", "NOTES"}}) {
        SCOPED_TRACE(arguments.front());
        const RunResult run = runProgram(diskpeel(), arguments, big.path(), *options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.error.find("cannot"), std::string::npos) << run.error;
        if (arguments.front() == "-O") {
            EXPECT_EQ(run.output, "HP-71 NOTES\r\n10 DISP \"HELLO\"\r\n\r\nTHE END\r\n");
        }
    }
    Files unpacked = big.contents();
    Files wanted = sample.contents();
    unpacked.erase("V.LIF");
    wanted.erase("V.LIF");
    EXPECT_EQ(unpacked, wanted);

    RunOptions piped = *options;
    std::string input(std::size_t{64} << 20U, '\0');
    const ByteBuffer volume = sampleVolume();
    input.replace(0, volume.size(), std::string(volume.begin(), volume.end()));
    piped.input = std::move(input);
    const RunResult run = runProgram(diskpeel(), {"/dev/stdin"}, big.path(), piped);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.output.ends_with("Reading volume /dev/stdin ... Unreadable!\r\n"))
        << run.output;
    EXPECT_EQ(run.error, "diskpeel: cannot read /dev/stdin: not enough memory\r\n");
}

// 64 MiB of text, through a pipe or in a file, in 48 MiB of address space: its first block
// tells it is no volume, and it is refused for that without being held whole, by diskpeel, by
// diskpack as the VOLUME to edit, and by diskpack as the SOURCE of --from.
TEST(UnixConditions, ANonVolumeIsRefusedByItsFirstBlock) {
    const std::optional<RunOptions> options = smallAddressSpace();
    if (!options) {
        GTEST_SKIP() << "no address-space limit here";
    }
    struct Case {
        std::string_view name;
        std::string program;
        std::vector<std::string> arguments;
        std::string_view subject;  // the file refused; /dev/stdin takes the text through a pipe
    };
    const Case cases[] = {
        {"diskpeel", diskpeel(), {"/dev/stdin"}, "/dev/stdin"},
        {"diskpack", diskpack(), {"/dev/stdin", "X.TXT"}, "/dev/stdin"},
        {"diskpack", diskpack(), {"BIG.LIF", "X.TXT"}, "BIG.LIF"},
        {"diskpack", diskpack(), {"--from", "/dev/stdin", "NEW.LIF"}, "/dev/stdin"},
    };
    const std::string text(std::size_t{64} << 20U, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ScratchDirectory scratch;
        scratch.write("X.TXT", "10 END\n"s);
        RunOptions given = *options;
        if (c.subject == "/dev/stdin") {
            given.input = text;
        } else {
            scratch.write(std::string(c.subject), text);
        }
        const RunResult run = runProgram(c.program, c.arguments, scratch.path(), given);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(run.error.starts_with(std::string(c.name) + ": " + std::string(c.subject) +
                                          ": not a LIF volume (VolumeID 7878, expected 8000)"))
            << run.error;
        EXPECT_FALSE(std::filesystem::exists(scratch / "NEW.LIF"));
    }
}

TEST(UnixConditions, ATextFileWithoutEndIsRefusedWithoutBeingHeldWhole) {
    const std::optional<RunOptions> options = smallAddressSpace();
    if (!options) {
        GTEST_SKIP() << "no address-space limit here";
    }
    ScratchDirectory scratch;
    {
        std::ofstream text(scratch / "LONG.TXT", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) {
            text << block;
        }
    }
    const RunResult run = runProgram(magstrip(), {"LONG.TXT"}, scratch.path(), *options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.output.ends_with(" File Too Large!\r\n")) << run.output;
}

}  // namespace
}  // namespace lifcard::testing
