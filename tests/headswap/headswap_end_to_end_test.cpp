// End-to-end runs of the built headswap: file content before, standard output, file content
// after, standard error and exit status.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The path handed to runProgram for every run, as programUnderTest resolves it from the build's
// HEADSWAP_PROGRAM and the LIFCARD_HEADSWAP name; each call asks again and nothing is cached.
std::string program() {
    return programUnderTest(HEADSWAP_PROGRAM, "LIFCARD_HEADSWAP");
}

// The expected start of standard output for every run that gets as far as its file, with CR LF
// line ends. A run that cannot open its file still prints the banner and then nothing. Runs ending
// in a usage error (status 2), --version, --help and -q expect no banner at all.
std::string banner() {
    return "\r\nHP-48GX to HP-49G File Converter\r\n"
           "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n\r\n";
}

// Every entry of the directory: a regular file by its bytes, anything else by its kind. Unlike
// ScratchDirectory::contents this never opens a FIFO.
std::map<std::string, std::string> snapshot(const ScratchDirectory& directory) {
    // Keyed by file name in a std::map, so the comparison with a row's after map ignores the order
    // in which the directory is listed.
    std::map<std::string, std::string> found;
    for (const auto& item : fs::directory_iterator(directory.path())) {
        const std::string name = item.path().filename().string();
        if (item.is_regular_file()) {
            // A file that read() cannot return is recorded as empty text instead of failing the
            // snapshot, so it compares equal to an expected "".
            found[name] = asText(directory.read(name).value_or(ByteBuffer{}));
        } else {
            // A FIFO lands here as "<other>" without ever being opened, so taking the snapshot
            // never waits for a writer.
            found[name] = item.is_directory() ? "<dir>" : "<other>";
        }
    }
    return found;
}

// Holds an exclusive advisory lock on a file for as long as it lives.
class HeldLock {
  public:
    // Opened read-write and locked with LOCK_NB, so a lock already held makes the test fail at
    // once instead of hanging. The checks are EXPECTs, so construction goes on after a failure and
    // leaves -1 for the destructor to skip.
    explicit HeldLock(const fs::path& path) : descriptor_(::open(path.c_str(), O_RDWR)) {
        EXPECT_GE(descriptor_, 0);
        EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0);
    }
    // Copies are refused because two owners would close one descriptor twice and drop the lock
    // early.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the only descriptor releases the flock, so the lock lasts exactly as long as the
    // object.
    ~HeldLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

  private:
    // Stays -1 when open failed.
    int descriptor_;
};

// What the scratch directory holds besides its files before the run.
enum class Extra { none, directory, fifo, lockedFile };

// One row of the run table. It holds the files written before the run, an optional special entry,
// the argument, the output of each successive run and the directory expected once all runs are
// done.
struct Case {
    std::string_view name{};
    std::map<std::string, std::string> before{};
    // Made at the argument's own path, so it stands exactly where the program will look for its
    // file.
    Extra extra = Extra::none;
    // An empty argument means the program is started with no argument at all, not with "".
    std::string argument = "GAME.CRD";
    // Standard output after the banner, one entry per run; the runs stop at the first failure.
    std::vector<std::string> printed{};
    // Compared with snapshot(), so a directory is written as "<dir>" and a FIFO as "<other>".
    std::map<std::string, std::string> after{};
    // Expected from the last run only; every earlier run must exit 0.
    int exitStatus = 0;
    std::string errorStart{};  // the start of the standard-error line, or empty for no output
    // Handed to runProgram on every run. In the failing-write row a limit of 7 lets the 7-byte
    // "HPHP48-" be rewritten in place but not grow to 8 bytes, so it ends as "HPHP49-" and the
    // write error is reported.
    std::optional<std::uint64_t> fileSizeLimit{};
    // Marks rows that need FIFOs, flock, sysfs or a size limit; they are skipped whenever
    // underLauncher() is true.
    bool posixOnly = false;
};

TEST(HeadswapRun, SwapsTheHeaderInPlaceOrRefusesTheFile) {
    // The s suffix keeps the embedded NUL, so the tail holds all its bytes and does not stop at
    // the fourth. The same holds for "HPHP48-\0"s below.
    const std::string data = "\x2C\x2A\x50\0\xFF\r\nZARVOCRD"s;
    // The header line printed for a refused file: nothing before the line end.
    const std::string empty = "\r\n";
    const std::string to49 = "HPHP49-B\r\n";
    const std::string notObject = "headswap: GAME.CRD: not an HP 48/49 object";
    const std::string to48 = "HPHP48-R\r\n";
    // The program opens this path for writing and must be refused, even when the test runs as
    // root.
    const std::string readOnlyAttribute = "/sys/kernel/uevent_seqnum";
    // The swap rule at work: a file starting "HPHP48-" becomes "HPHP49-B" and one starting
    // "HPHP49-" becomes "HPHP48-R", whatever its eighth byte was and even when there was none. So
    // "HPHP48-Q" swapped twice comes back as "HPHP48-R". Anything else, including a six-byte file
    // or the prefix at offset 1, is left untouched with status 1.
    const Case cases[] = {
        {.name = "HP 48 header with data",
         .before = {{"GAME.CRD", "HPHP48-R" + data}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B" + data}}},
        {.name = "HP 49 header with data",
         .before = {{"GAME.CRD", "HPHP49-B" + data}},
         .printed = {to48},
         .after = {{"GAME.CRD", "HPHP48-R" + data}}},
        // A file that is no HP 48/49 object is left as it is, and the run says so.
        {.name = "HP 48 prefix, other letter",
         .before = {{"GAME.CRD", "HPHP48-X" + data}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B" + data}}},
        {.name = "HP 48 prefix, NUL letter",
         .before = {{"GAME.CRD", "HPHP48-\0"s + data}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B" + data}}},
        {.name = "HP 49 prefix, byte FF",
         .before = {{"GAME.CRD", "HPHP49-\xFF"}},
         .printed = {to48},
         .after = {{"GAME.CRD", "HPHP48-R"}}},
        {.name = "lower-case prefix",
         .before = {{"GAME.CRD", "hphp48-r" + data}},
         .printed = {empty},
         .after = {{"GAME.CRD", "hphp48-r" + data}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "other first 7 bytes",
         .before = {{"GAME.CRD", "HPHP47-R" + data}},
         .printed = {empty},
         .after = {{"GAME.CRD", "HPHP47-R" + data}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "prefix after offset 0",
         .before = {{"GAME.CRD", " HPHP48-R"}},
         .printed = {empty},
         .after = {{"GAME.CRD", " HPHP48-R"}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "empty file",
         .before = {{"GAME.CRD", ""}},
         .printed = {empty},
         .after = {{"GAME.CRD", ""}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "1 byte",
         .before = {{"GAME.CRD", "H"}},
         .printed = {empty},
         .after = {{"GAME.CRD", "H"}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "6 bytes HPHP48",
         .before = {{"GAME.CRD", "HPHP48"}},
         .printed = {empty},
         .after = {{"GAME.CRD", "HPHP48"}},
         .exitStatus = 1,
         .errorStart = notObject},
        {.name = "7 bytes HPHP48- grows to 8",
         .before = {{"GAME.CRD", "HPHP48-"}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B"}}},
        {.name = "7 bytes HPHP49- grows to 8",
         .before = {{"GAME.CRD", "HPHP49-"}},
         .printed = {to48},
         .after = {{"GAME.CRD", "HPHP48-R"}}},
        {.name = "exactly the 8 header bytes",
         .before = {{"GAME.CRD", "HPHP48-R"}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B"}}},
        {.name = "swapped twice",
         .before = {{"GAME.CRD", "HPHP48-R" + data}},
         .printed = {to49, to48},
         .after = {{"GAME.CRD", "HPHP48-R" + data}}},
        {.name = "swapped twice, another letter comes back as R",
         .before = {{"GAME.CRD", "HPHP48-Q" + data}},
         .printed = {to49, to48},
         .after = {{"GAME.CRD", "HPHP48-R" + data}}},
        {.name = "lower-case name opens the upper-cased file when the typed one is missing",
         .before = {{"GAME.CRD", "HPHP48-R"}},
         .argument = "game.crd",
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-B"}}},
        {.name = "the name as typed wins over its upper-cased twin",
         .before = {{"UTILTY.UFO", "HPHP48-R"}, {"utilty.UFO", "HPHP48-R"}},
         .argument = "utilty.UFO",
         .printed = {to49},
         .after = {{"UTILTY.UFO", "HPHP48-R"}, {"utilty.UFO", "HPHP49-B"}}},
        {.name = "lower-case name, only the typed file exists",
         .before = {{"game.crd", "HPHP49-B"}},
         .argument = "game.crd",
         .printed = {to48},
         .after = {{"game.crd", "HPHP48-R"}}},
        {.name = "no argument",
         .before = {{"GAME.CRD", "HPHP48-R"}},
         .argument = "",
         .printed = {"Usage: HEADSWAP <FILENAME>\r\n"},
         .after = {{"GAME.CRD", "HPHP48-R"}}},
        {.name = "missing file, nothing created",
         .argument = "missing.crd",
         .printed = {""},
         .exitStatus = 1,
         .errorStart = "headswap: cannot open missing.crd: "},
        {.name = "directory",
         .extra = Extra::directory,
         .printed = {""},
         .after = {{"GAME.CRD", "<dir>"}},
         .exitStatus = 1,
         .errorStart = "headswap: cannot open GAME.CRD: "},
        // sysfs refuses to open a read-only attribute for writing even to root, who could open
        // a read-only file (or /proc/version) anywhere else.
        {.name = "file that cannot be opened for writing",
         .argument = readOnlyAttribute,
         .printed = {""},
         .exitStatus = 1,
         .errorStart = "headswap: cannot open " + readOnlyAttribute + ": ",
         .posixOnly = true},
        {.name = "FIFO, refused at once",
         .extra = Extra::fifo,
         .printed = {""},
         .after = {{"GAME.CRD", "<other>"}},
         .exitStatus = 1,
         .errorStart = "headswap: cannot open GAME.CRD: ",
         .posixOnly = true},
        {.name = "file locked by another program",
         .before = {{"GAME.CRD", "HPHP48-R"}},
         .extra = Extra::lockedFile,
         .printed = {""},
         .after = {{"GAME.CRD", "HPHP48-R"}},
         .exitStatus = 1,
         .errorStart = "headswap: cannot open GAME.CRD: ",
         .posixOnly = true},
        {.name = "write that fails is reported",
         .before = {{"GAME.CRD", "HPHP48-"}},
         .printed = {to49},
         .after = {{"GAME.CRD", "HPHP49-"}},  // the bytes that fitted under the size limit
         .exitStatus = 1,
         .errorStart = "headswap: cannot write GAME.CRD: ",
         .fileSizeLimit = 7,
         .posixOnly = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.posixOnly && underLauncher()) {
            continue;
        }
        // A host without that attribute cannot make the run fail for the reason under test, so the
        // row is skipped.
        if (c.argument == readOnlyAttribute && !fs::exists(readOnlyAttribute)) {
            continue;  // no sysfs here
        }
        // Each row gets a fresh directory, so no row sees another's files.
        const ScratchDirectory directory;
        for (const auto& [name, content] : c.before) {
            directory.write(name, content);
        }
        // The place where the special entry is made; it is not used when extra is none.
        const fs::path target = directory / c.argument;
        if (c.extra == Extra::directory) {
            // A directory under the file's name makes the program's open fail, and the snapshot
            // shows it as "<dir>".
            fs::create_directory(target);
        } else if (c.extra == Extra::fifo) {
            // An ASSERT here returns from the whole test, so the rows after this one would not
            // run.
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        }
        // Held through every run of the row and dropped just before the snapshot is taken.
        std::optional<HeldLock> lock;
        if (c.extra == Extra::lockedFile) {
            lock.emplace(target);
        }

        std::vector<std::string> arguments;
        // Leaving the argument out, not passing an empty one, is what the no-argument row tests.
        if (!c.argument.empty()) {
            arguments.push_back(c.argument);
        }
        // One run per printed entry, all on the same directory, so the second run of a
        // swapped-twice row reads what the first one wrote.
        for (std::size_t run = 0; run < c.printed.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            const RunResult result =
                runProgram(program(), arguments, directory.path(), {c.fileSizeLimit});
            EXPECT_EQ(result.output, banner() + c.printed[run]);
            // Only the last run may fail or write to standard error; each earlier run is expected
            // to be clean with status 0.
            const bool last = run + 1 == c.printed.size();
            EXPECT_EQ(result.exitStatus, last ? c.exitStatus : 0);
            // A failure must be exactly one line: it starts with the expected text, has more than
            // a CR LF after it, ends with CR LF, and has no earlier CR LF. For example, "headswap:
            // cannot open missing.crd: " followed by a reason and CR LF passes, while the prefix
            // followed only by CR LF does not.
            if (last && !c.errorStart.empty()) {
                EXPECT_TRUE(result.error.starts_with(c.errorStart)) << result.error;
                EXPECT_GT(result.error.size(), c.errorStart.size() + 2) << "a reason follows";
                EXPECT_TRUE(result.error.ends_with("\r\n")) << result.error;
                EXPECT_EQ(result.error.find("\r\n"), result.error.size() - 2) << "one line";
            } else {
                EXPECT_EQ(result.error, "");
            }
        }
        lock.reset();
        // Every entry is compared, so a file the program created, such as missing.crd, would fail
        // the row.
        EXPECT_EQ(snapshot(directory), c.after);
    }
}

TEST(HeadswapRun, ToSetsTheHeaderOfTheModelAskedFor) {
    // --to gives either header the one asked for; a header that names the model already stays
    // byte for byte, its eighth byte too, and says so; anything else is refused as without it.
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string before;
        // Printed after the banner: the header the file holds once the run is over, or only CR LF
        // when no header was recognised.
        std::string headerLine;
        // The whole of standard error, including its CR LF.
        std::string error;
        int exitStatus;
        std::string after;
    };
    const std::string unchanged49 =
        "headswap: note: GAME.CRD has the HP 49 header already; left unchanged\r\n";
    // "--to 49" as two arguments and "--to=48" as one are both accepted. A header that already
    // names the model keeps its eighth byte, as "HPHP49-X" shows.
    const Case cases[] = {
        {"48 to 49",
         {"--to", "49", "GAME.CRD"},
         "HPHP48-R data",
         "HPHP49-B\r\n",
         "",
         0,
         "HPHP49-B data"},
        {"49 to 48",
         {"--to", "48", "GAME.CRD"},
         "HPHP49-B data",
         "HPHP48-R\r\n",
         "",
         0,
         "HPHP48-R data"},
        {"49 already",
         {"--to", "49", "GAME.CRD"},
         "HPHP49-X data",
         "HPHP49-X\r\n",
         unchanged49,
         0,
         "HPHP49-X data"},
        {"48 already",
         {"--to=48", "GAME.CRD"},
         "HPHP48-R",
         "HPHP48-R\r\n",
         "headswap: note: GAME.CRD has the HP 48 header already; left unchanged\r\n",
         0,
         "HPHP48-R"},
        {"no object",
         {"--to", "49", "GAME.CRD"},
         "plain text\r\n",
         "\r\n",
         "headswap: GAME.CRD: not an HP 48/49 object but a text file, which magstrip and "
         "diskpack take as text; left unchanged\r\n",
         1,
         "plain text\r\n"},
        {"no model",
         {"--to", "50", "GAME.CRD"},
         "HPHP48-R data",
         "",
         "headswap: --to takes 48 or 49, not 50 (try --help)\r\n",
         2,
         "HPHP48-R data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory directory;
        directory.write("GAME.CRD", c.before);
        const RunResult run = runProgram(program(), c.arguments, directory.path());
        // A run rejected for its arguments (status 2) prints nothing, not even the banner; every
        // other run prints the banner and then the header line.
        EXPECT_EQ(run.output, c.exitStatus == 2 ? "" : banner() + c.headerLine);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // The map is wrapped in parentheses because the commas inside its braces would otherwise
        // split the macro's arguments.
        EXPECT_EQ(snapshot(directory), (std::map<std::string, std::string>{{"GAME.CRD", c.after}}));
    }
}

TEST(HeadswapRun, OptionsComeBeforeTheName) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        // Compared whole when wholeOutput is set, otherwise only as a prefix, since --help goes on
        // past its usage line.
        std::string output;  // standard output, whole or its start
        bool wholeOutput;
        std::string error;
        int exitStatus;
        std::map<std::string, std::string> after;
    };
    // A file named "--help" lets the rows tell an option from a name. "--help" alone prints help
    // and leaves the file untouched, while after "--" the same word is the file, swapped from
    // "HPHP49-B" to "HPHP48-R".
    const std::map<std::string, std::string> before{
        {"GAME.CRD", "HPHP48-R data"}, {"--help", "HPHP49-B data"}, {"TEXT", "plain text"}};
    // With -q the swap happens but standard output stays empty, while refusals still reach
    // standard error. --version ignores GAME.CRD, which stays unswapped. An unknown option exits 2
    // and nothing is touched.
    const Case cases[] = {
        {"--version",
         {"--version", "GAME.CRD"},
         "headswap (lifcard) 1.1.0\r\n",
         true,
         "",
         0,
         before},
        {"--help",
         {"--help"},
         "Usage: headswap [-q] [--to MODEL] [--] FILE\r\n",
         false,
         "",
         0,
         before},
        {"-q swaps in silence",
         {"-q", "GAME.CRD"},
         "",
         true,
         "",
         0,
         {{"GAME.CRD", "HPHP49-B data"}, {"--help", "HPHP49-B data"}, {"TEXT", "plain text"}}},
        {"-q keeps the failures of standard error",
         {"-q", "TEXT"},
         "",
         true,
         "headswap: TEXT: not an HP 48/49 object but a text file, which magstrip and diskpack take "
         "as text; left unchanged\r\n",
         1,
         before},
        {"-- then a file named --help",
         {"--", "--help"},
         banner() + "HPHP48-R\r\n",
         true,
         "",
         0,
         {{"GAME.CRD", "HPHP48-R data"}, {"--help", "HPHP48-R data"}, {"TEXT", "plain text"}}},
        {"an unknown option",
         {"-v", "GAME.CRD"},
         "",
         true,
         "headswap: unknown option -v (try --help)\r\n",
         2,
         before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory directory;
        for (const auto& [name, content] : before) {
            directory.write(name, content);
        }
        const RunResult run = runProgram(program(), c.arguments, directory.path());
        if (c.wholeOutput) {
            EXPECT_EQ(run.output, c.output);
        } else {
            EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
        }
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(snapshot(directory), c.after);
    }
}

}  // namespace
}  // namespace lifcard::testing
