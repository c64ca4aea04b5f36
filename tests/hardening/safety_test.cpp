// No command destroys a user's file or reports a failure as success: the programs run in a
// fresh directory, and every row states the exact standard output and error, the exit status,
// and every file's bytes and mode before and after. The rows about permissions run as root
// (as CI does) and again as an ordinary user where the system has one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/card_decoder.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Resolves the diskpeel program through programUnderTest from the build's DISKPEEL_PROGRAM and the
// name LIFCARD_DISKPEEL. Rows hold this function rather than a path, so the lookup happens only
// when check calls it.
std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}
std::string magstrip() {
    return programUnderTest(MAGSTRIP_PROGRAM, "LIFCARD_MAGSTRIP");
}
std::string headswap() {
    return programUnderTest(HEADSWAP_PROGRAM, "LIFCARD_HEADSWAP");
}
std::string cardpeel() {
    return programUnderTest(CARDPEEL_PROGRAM, "LIFCARD_CARDPEEL");
}

// Every banner ends with this notice. Output is compared byte for byte, so changing any of these
// strings changes the expected standard output of every row that prints a banner.
const std::string notice = "lifcard 1.1.0 - HP-71 files between LIF volumes and cards\r\n";
const std::string diskpeelBanner = "\r\nZARVO LIF Volume-to-File Converter\r\n" + notice + "\r\n";
const std::string magstripBanner = "\r\nZARVO LIF to CRD File Converter\r\n" + notice + "\r\n";
const std::string headswapBanner = "\r\nHP-48GX to HP-49G File Converter\r\n" + notice + "\r\n";
// The text magstrip writes to standard error before its note when it is handed a card. Only the "a
// card is no HP-71 file" row expects it.
const std::string abortReport =
    "Exception EAbort in module MAGSTRIP.EXE at 0040A7D4.\r\nOperation aborted.\r\n\r\n";

// A file as a row sees it: its bytes and permission bits, or a directory or link.
struct Entry {
    // For a file, its contents. For a link, its target path. For a directory, empty.
    std::string bytes;
    // Defaults to 0644 so rows spell out a mode only when it differs. link() and snapshot always
    // give links 0777.
    unsigned mode = 0644;
    enum class Kind { file, directory, link } kind = Kind::file;

    // Compares bytes, mode and kind together, so a link and a file that hold the same string are
    // unequal.
    friend bool operator==(const Entry&, const Entry&) = default;
    // Prints the mode in octal and only the byte count, so a failed comparison of card or volume
    // bytes does not flood the log with binary.
    friend std::ostream& operator<<(std::ostream& out, const Entry& entry) {
        return out << "{mode " << std::oct << entry.mode << std::dec << ", " << entry.bytes.size()
                   << " bytes}";
    }
};
using Tree = std::map<std::string, Entry>;

// Keeps the target in bytes and fixes the mode at 0777, matching what snapshot builds for every
// link it finds.
Entry link(std::string target) {
    return {std::move(target), 0777, Entry::Kind::link};
}

// Creates the tree's entries in map key order. Links may be made before their targets exist,
// because a symlink does not need its target.
void plant(const ScratchDirectory& scratch, const Tree& tree) {
    for (const auto& [name, entry] : tree) {
        const fs::path path = scratch / name;
        if (entry.kind == Entry::Kind::directory) {
            fs::create_directory(path);
        } else if (entry.kind == Entry::Kind::link) {
            // The target string is stored as given, so a relative target such as "SUB" resolves
            // against the scratch directory.
            fs::create_symlink(entry.bytes, path);
            // Skips the chmod below, because chmod follows a link: it would change the target's
            // mode, or fail on a dangling link.
            continue;
        } else {
            // The contents are written before the chmod, so a 0444 file can still be filled before
            // it loses its write bit.
            scratch.write(name, entry.bytes);
        }
        ::chmod(path.c_str(), entry.mode);
    }
}

// Reads the top level of the scratch directory only, without recursing, into the same shape plant
// takes, so before and after trees compare directly.
Tree snapshot(const ScratchDirectory& scratch) {
    Tree tree;
    for (const auto& item : fs::directory_iterator(scratch.path())) {
        const std::string name = item.path().filename().string();
        // lstat is used so a link is reported as itself and never as what it leads to.
        struct stat status {};
        ::lstat(item.path().c_str(), &status);
        if (S_ISLNK(status.st_mode)) {
            // A link is recorded by its target, so a link that was replaced by a file, or
            // retargeted, shows up as a difference.
            tree[name] = link(fs::read_symlink(item.path()).string());
        } else if (S_ISDIR(status.st_mode)) {
            // The & 0777 drops the file-type and setuid/setgid/sticky bits, leaving only the
            // permission bits rows state.
            tree[name] = {"", status.st_mode & 0777U, Entry::Kind::directory};
        } else {
            // value() throws if the read yields nothing, which fails the test instead of recording
            // an empty file.
            tree[name] = {asText(scratch.read(name).value()), status.st_mode & 0777U};
        }
    }
    return tree;
}

// One row of the safety table. Rows are aggregate-initialised in field order, so the two trailing
// flags may be left out when both are false.
struct Case {
    std::string_view name;
    std::function<std::string()> program;
    std::vector<std::string> arguments;
    Tree before;
    // Compared whole: a banner line missing, extra or reordered fails the row.
    std::string output;  // exact
    std::string error;   // exact
    // Every row states 0 or 1. A failure reported as 0 is the main thing these rows catch.
    int exitStatus;
    Tree after;
    // When set, the row runs a second time as the user unprivilegedUser returns, if there is one.
    bool asOrdinaryUserToo = false;
    // Such rows are skipped entirely under the launcher.
    bool posixOnly = false;  // modes and links, which Windows keeps otherwise
};

// Runs one row in its own scratch directory, so the root run and the ordinary-user run never see
// each other's outputs. A null user runs as the test process's own user.
void check(const Case& c, std::optional<unsigned> user) {
    ScratchDirectory scratch;
    ::chmod(scratch.path().c_str(), 0777);  // an ordinary user works in it too
    plant(scratch, c.before);
    RunOptions options;
    options.user = user;
    // c.program() resolves the executable here; the working directory is the scratch directory, so
    // relative names in arguments and trees refer to the same files.
    const RunResult run = runProgram(c.program(), c.arguments, scratch.path(), options);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    Tree after = snapshot(scratch);
    // Each file the row expects takes the expected mode, so only bytes and kind decide. An
    // unexpected file keeps its own mode and still fails the comparison by its presence.
    if (underLauncher()) {  // Windows keeps no Unix modes: compare the bytes
        for (auto& [name, entry] : after) {
            entry.mode = c.after.contains(name) ? c.after.at(name).mode : entry.mode;
        }
    }
    // Compares the whole directory, so an extra file, such as a stray output or a file left where
    // a link stood, fails as surely as a changed one.
    EXPECT_EQ(after, c.after);
}

// A volume with the one BASIC file GAME (256 bytes of 7) and its LIF file as diskpeel writes it.
const ByteBuffer gameVolume = [] {
    // Built once, before any test runs, and shared read-only by every row that plants V.LIF.
    VolumeAssembler volume;
    volume.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    return volume.build();
}();
// The 32 bytes at offset 512 (block 2, at 256 bytes a block, where volumeReport's DirectoryStart =
// 0002 points) are GAME's directory entry. Followed by the 256-byte body of 7s, they are exactly
// what GAME.BAS must hold.
const std::string gameLif = asText(gameVolume).substr(512, 32) + std::string(256, '\x07');

// diskpeel's console text for a volume made with the assembler's header fields.
std::string volumeReport(const std::string& name, const std::string& entryLines) {
    // The header lines are the ones the assembler's volumes produce; only the volume name and the
    // per-entry lines after "Converting files ..." vary by row.
    return diskpeelBanner + "Reading volume " + name +
           " ... \r\n"
           "VolumeID         = 8000\r\n"
           "VolumeLabel      = HPLIF \r\n"
           "DirectoryStart   = 0002\r\n"
           "System3000ID     = 1000\r\n"
           "DirectoryBlocks  = 0001\r\n"
           "VersionNumber    = 0001\r\n"
           "TracksPerSurface = 004D\r\n"
           "NumberOfSurfaces = 0002\r\n"
           "BlocksPerTrack   = 0010\r\n"
           "\r\nConverting files ...\r\n\r\n" +
           entryLines;
}

// The header report of a file that is no LIF volume, read as one: `first` are its first bytes.
std::string notLifReport(const std::string& name, std::string_view volumeId,
                         std::string_view label) {
    // No "Converting files" section follows, because the program stops after the header. Empty
    // file: ID 0000 and six zero label bytes, so bytes past the end read as zeros. The 7-byte ELF
    // row: ID 7F45 from its first two bytes 0x7F and 'E', label "LF\x02\x01\x01" plus one zero
    // past the end.
    return diskpeelBanner + "Reading volume " + name +
           " ... \r\nVolumeID         = " + std::string(volumeId) +
           "\r\nVolumeLabel      = " + std::string(label) +
           "\r\n"
           "DirectoryStart   = 0000\r\n"
           "System3000ID     = 0000\r\n"
           "DirectoryBlocks  = 0000\r\n"
           "VersionNumber    = 0000\r\n"
           "TracksPerSurface = 0000\r\n"
           "NumberOfSurfaces = 0000\r\n"
           "BlocksPerTrack   = 0000\r\n";
}

// The LIF file DEMO (type E214, 16 nibbles announced) with `present` of its 8 body bytes.
std::string demoLif(std::size_t present, std::array<std::uint8_t, 4> announced = {0x10, 0, 0, 0}) {
    // Eight body bytes; first(present) keeps that many, so demoLif(5) ends after 0x89. announced
    // is passed to makeEntry unchanged: {0x10,0,0,0} is reported as 00010 nibbles (8 bytes),
    // {0x09,0,0,0} as 00009 nibbles (4 bytes).
    const ByteBuffer body{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    return asText(lifFile(makeEntry("DEMO", 0xE214, announced), ByteView(body).first(present)));
}

// Only FileSize varies between rows; the other entry fields are the zeros makeEntry leaves in
// DEMO.
std::string demoReport(std::string_view fileSize) {
    return magstripBanner +
           "Converting DEMO.LIF -> DEMO.CRD ... \r\n\r\n"
           "FileName        = DEMO      \r\n"
           "FileType        = E214\r\n"
           "StartRecord     = 00000000\r\n"
           "FileLength      = 00000000\r\n"
           "CreationDate    = 000000000000\r\n"
           "VolumeNumber    = 0000\r\n"
           "FileSize        = " +
           std::string(fileSize) + "\r\n\r\nTrack #1/1 done.\r\n";
}

// Starts with "HPHP48-" like the card magstrip makes (asserted in the stream test), so these rows
// reach the permission check instead of being rejected as holding something else.
const std::string anEarlierCard = "HPHP48-R an earlier card";

TEST(Safety, NoCommandDestroysAFileOrReportsAFailureAsSuccess) {
    // Expected standard output of every diskpeel row that reads gameVolume, success or failure
    // alike, since the report is printed before any write is tried.
    const std::string gameReport = volumeReport("V.LIF", "GAME       (E214)\r\n");
    const std::string textA = "10 A\r\n", textB = "20 B\r\n", textC = "30 C\r\n";
    // Made by a real magstrip run in its own directory; the exit status is ignored. value_or gives
    // an empty string if no card appeared, which then fails the row that uses it.
    const std::string cardOfA = [] {
        ScratchDirectory scratch;
        scratch.write("A.TXT", "10 A\r\n"s);
        static_cast<void>(runProgram(magstrip(), {"A.TXT"}, scratch.path()));
        return asText(scratch.read("A.CRD").value_or(ByteBuffer{}));
    }();
    // Its one entry SELF would be written as SELF.BAS, the same name the row gives the volume file
    // itself.
    const std::string volumeNamedForItsEntry = [] {
        VolumeAssembler volume;
        volume.addFile("SELF", 0xE214, ByteBuffer(256, 5));
        return asText(volume.build());
    }();

    // What stood at an output's name, replaced, is said.
    const std::string replacedNote =
        "diskpeel: note: GAME.BAS: replaced what stood there (-k keeps what stands at the "
        "names)\r\n";
    // Each row: name, program, arguments, tree before, standard output, standard error, exit
    // status, tree after, then the ordinary-user and POSIX-only flags.
    const Case cases[] = {
        {"a file without any write bit stays, for root too",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {"old", 0444}}},
         gameReport,
         "diskpeel: cannot write GAME.BAS: Permission denied\r\n",
         1,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {"old", 0444}}},
         true},
        {"a replaced file keeps its permission bits",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {"\x01old", 0600}}},
         gameReport,
         replacedNote,
         0,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {gameLif, 0600}}},
         false,
         true},
        {"a new file gets 0666 less the umask",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}},
         gameReport,
         "",
         0,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {gameLif, 0644}}},
         true,
         true},
        {"a link at the name is replaced, its target kept",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("PRECIOUS")}, {"PRECIOUS", {"p"}}},
         gameReport,
         replacedNote,
         0,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {gameLif}}, {"PRECIOUS", {"p"}}},
         false,
         true},
        {"a link to a directory at the name stays, as the directory would",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}},
          {"GAME.BAS", link("SUB")},
          {"SUB", {"", 0755, Entry::Kind::directory}}},
         gameReport,
         "diskpeel: cannot write GAME.BAS: Is a directory\r\n",
         1,
         {{"V.LIF", {asText(gameVolume)}},
          {"GAME.BAS", link("SUB")},
          {"SUB", {"", 0755, Entry::Kind::directory}}},
         false,
         true},
        {"a link into /dev to no stream stays, as what it leads to would",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("/dev/fd")}},
         gameReport,
         "diskpeel: cannot write GAME.BAS: Is a directory\r\n",
         1,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("/dev/fd")}},
         false,
         true},
        {"a link into /dev to a stream is written through and stays",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("/dev/null")}},
         gameReport,
         "",
         0,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("/dev/null")}},
         false,
         true},
        {"a dangling link at the name is replaced",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", link("NOWHERE")}},
         gameReport,
         replacedNote,
         0,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {gameLif}}},
         false,
         true},
        {"a directory at the name stays",
         diskpeel,
         {"V.LIF"},
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {"", 0755, Entry::Kind::directory}}},
         gameReport,
         "diskpeel: cannot write GAME.BAS: Is a directory\r\n",
         1,
         {{"V.LIF", {asText(gameVolume)}}, {"GAME.BAS", {"", 0755, Entry::Kind::directory}}}},
        {"the volume named after one of its entries stays",
         diskpeel,
         {"SELF.BAS"},
         {{"SELF.BAS", {volumeNamedForItsEntry}}},
         volumeReport("SELF.BAS", "SELF       (E214)\r\n"),
         "diskpeel: cannot write SELF.BAS: it is the volume being read\r\n",
         1,
         {{"SELF.BAS", {volumeNamedForItsEntry}}}},
        {"an empty file is no LIF volume",
         diskpeel,
         {"EMPTY.LIF"},
         {{"EMPTY.LIF", {""}}},
         notLifReport("EMPTY.LIF", "0000", "\0\0\0\0\0\0"s),
         "diskpeel: EMPTY.LIF: not a LIF volume (VolumeID 0000, expected 8000)\r\n",
         1,
         {{"EMPTY.LIF", {""}}}},
        {"a program is no LIF volume; its name's control bytes are shown, not sent",
         diskpeel,
         {"LS\r\n\x1B[2J"},
         {{"LS\r\n\x1B[2J",
           {"\x7F"
            "ELF\x02\x01\x01"}}},
         notLifReport("LS\r\n\x1B[2J", "7F45", "LF\x02\x01\x01\0"s),
         "diskpeel: LS\\x0D\\x0A\\x1B[2J: not a LIF volume (VolumeID 7F45, expected 8000)\r\n",
         1,
         {{"LS\r\n\x1B[2J",
           {"\x7F"
            "ELF\x02\x01\x01"}}},
         false,
         true},  // Windows splits its command line at control bytes
        {"a missing volume is a failure",
         diskpeel,
         {"NOPE.LIF"},
         {},
         diskpeelBanner + "Reading volume NOPE.LIF ... Nonexistent!\r\n",
         "",
         1,
         {}},
        {"magstrip *.TXT of two files: the second text file is no card to replace",
         magstrip,
         {"A.TXT", "B.TXT"},
         {{"A.TXT", {textA}}, {"B.TXT", {textB}}, {"C.TXT", {textC}}},
         magstripBanner + "Converting A.TXT -> B.TXT ... \r\n\r\n"
                          "FileName        = A         \r\n"
                          "FileType        = 0001\r\n"
                          "FileSize        = 00010 nibbles (8 bytes)\r\n\r\n"
                          "Track #1/1 done.\r\n",
         "magstrip: cannot write B.TXT: it holds a text file, which only a text file replaces: "
         "give the output another name\r\n",
         1,
         {{"A.TXT", {textA}}, {"B.TXT", {textB}}, {"C.TXT", {textC}}},
         false},  // an ordinary user may not write B.TXT, which is told first
        {"a card is no HP-71 file",
         magstrip,
         {"A.CRD"},
         {{"A.CRD", {cardOfA}}},
         magstripBanner + "Converting A.CRD -> A.CRD ... \r\n\r\n Invalid File Type!\r\n",
         abortReport +
             "magstrip: note: this is a card image, not a LIF file: cardpeel brings back the file "
             "it carries\r\n",
         1,
         {{"A.CRD", {cardOfA}}}},
        {"a card without any write bit stays",
         magstrip,
         {"DEMO.LIF"},
         {{"DEMO.LIF", {demoLif(8)}}, {"DEMO.CRD", {anEarlierCard, 0444}}},
         demoReport("00010 nibbles (8 bytes)"),
         "magstrip: cannot write DEMO.CRD: Permission denied\r\n",
         1,
         {{"DEMO.LIF", {demoLif(8)}}, {"DEMO.CRD", {anEarlierCard, 0444}}},
         true},
        {"a missing input is a failure",
         magstrip,
         {"X.LIF"},
         {},
         magstripBanner + "Converting X.LIF -> X.CRD ... Nonexistent!\r\n",
         "",
         1,
         {}},
        {"an object without any write bit is not swapped, for root too",
         headswap,
         {"RO.CRD"},
         {{"RO.CRD", {anEarlierCard, 0444}}},
         headswapBanner,
         "headswap: cannot open RO.CRD: Permission denied\r\n",
         1,
         {{"RO.CRD", {anEarlierCard, 0444}}},
         true},
        {"a text file is no HP 48/49 object",
         headswap,
         {"NOTES.TXT"},
         {{"NOTES.TXT", {textA}}},
         headswapBanner + "\r\n",
         "headswap: NOTES.TXT: not an HP 48/49 object but a text file, which magstrip and diskpack "
         "take "
         "as text; left unchanged\r\n",
         1,
         {{"NOTES.TXT", {textA}}}},
    };
    // Rows run in order, each in a fresh directory, so one row's outputs never leak into another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped rows are not reported as skipped; they simply do not run.
        if (c.posixOnly && underLauncher()) {
            continue;
        }
        // Runs as the test process's own user, root where the header's permission rows are meant
        // to run.
        check(c, std::nullopt);
        if (c.asOrdinaryUserToo) {
            // With no ordinary user available, the second run is dropped silently and only the
            // first result counts.
            if (const auto user = unprivilegedUser()) {
                SCOPED_TRACE("as an ordinary user");
                check(c, user);
            }
        }
    }
}

TEST(Safety, AnOutputThroughALinkIntoDevOrProcGoesToItsStream) {
    // `magstrip -q DEMO.LIF /dev/stdout > out.bin` as root once replaced the system's
    // /dev/stdout with a file and left out.bin empty. The links here stand in the scratch
    // directory and lead where /dev/stdout does, so that the system's own links are never at
    // stake; standard output is the runner's pipe or the file out.bin.
    if (underLauncher()) {
        // Every row depends on symlinks into /dev or /proc.
        GTEST_SKIP() << "links into /dev and /proc are a POSIX facility";
    }
    // A reference card from a plain run; each row that reaches standard output must carry exactly
    // these bytes.
    const std::string card = [] {
        ScratchDirectory scratch;
        scratch.write("DEMO.LIF", demoLif(8));
        static_cast<void>(runProgram(magstrip(), {"DEMO.LIF"}, scratch.path()));
        return asText(scratch.read("DEMO.CRD").value_or(ByteBuffer{}));
    }();
    // Stops the test if magstrip made no card, since the remaining rows compare against these
    // bytes.
    ASSERT_TRUE(card.starts_with("HPHP48-"));
    struct StreamCase {
        std::string_view name;
        Tree links;
        // Passed as magstrip's output argument.
        std::string output;                     // the OUTPUT named
        // When set, standard output is redirected to out.bin, which is planted with these bytes
        // first. When empty, standard output is the runner's pipe.
        std::optional<std::string> outputFile;  // out.bin's bytes before, when it takes the output
        // The pipe's whole capture, or out.bin's whole contents when it takes the output.
        std::string reached;  // what reaches standard output (the pipe, or out.bin whole)
        std::string error;
        int exitStatus = 0;
    };
    // The append row expects "earlier|" followed by the card: writing through /dev/fd/1 must keep
    // the append mode and position of the descriptor rather than truncate out.bin.
    const StreamCase cases[] = {
        {"a link to /proc/self/fd/1, standard output a file",
         {{"OUT.CRD", link("/proc/self/fd/1")}},
         "OUT.CRD",
         "",
         card,
         "",
         0},
        {"a link to /dev/fd/1, standard output appended to a file: its mode and position hold",
         {{"OUT.CRD", link("/dev/fd/1")}},
         "OUT.CRD",
         "earlier|",
         "earlier|" + card,
         "",
         0},
        {"/dev/fd/1 named as it is", {}, "/dev/fd/1", std::nullopt, card, "", 0},
        {"a chain of links to /dev/stdout",
         {{"OUT.CRD", link("MID")}, {"MID", link("/dev/stdout")}},
         "OUT.CRD",
         std::nullopt,
         card,
         "",
         0},
        {"a link to /dev/null",
         {{"OUT.CRD", link("/dev/null")}},
         "OUT.CRD",
         std::nullopt,
         "",
         "",
         0},
        {"a link to standard input, open for reading only",
         {{"OUT.CRD", link("/proc/self/fd/0")}},
         "OUT.CRD",
         std::nullopt,
         "",
         "magstrip: cannot write OUT.CRD: Bad file descriptor\r\n",
         1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // The links come from the row; DEMO.LIF is added to every row.
        Tree before = c.links;
        before["DEMO.LIF"] = {demoLif(8)};
        if (c.outputFile) {
            before["out.bin"] = {*c.outputFile};
        }
        plant(scratch, before);
        RunOptions options;
        options.outputFile = c.outputFile ? std::optional<std::string>("out.bin") : std::nullopt;
        // Set for every row; the append row needs it so out.bin's earlier bytes survive.
        options.appendOutput = true;
        // -q keeps the report off standard output: the rows expect the card alone there.
        const RunResult run =
            runProgram(magstrip(), {"-q", "DEMO.LIF", c.output}, scratch.path(), options);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // Expected tree: what was planted, with only out.bin changed. Any link replaced by a file
        // fails the snapshot comparison.
        Tree after = before;
        if (c.outputFile) {
            after["out.bin"] = {c.reached};
            // With standard output redirected, nothing may reach the pipe.
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.output, c.reached);
        }
        EXPECT_EQ(snapshot(scratch), after) << "every link stays, nothing else is written";
    }
    // The report and the card through one stream: every line of the report, its last track
    // line included, before the card's first byte; cardpeel's report before the file alike.
    ScratchDirectory scratch;
    // DEMO.CRD is planted too, so cardpeel below has a card to read.
    scratch.write("DEMO.LIF", demoLif(8));
    scratch.write("DEMO.CRD", card);
    RunOptions toFile;
    toFile.outputFile = "out.bin";
    // Without -q, the report and the card share one stream, out.bin.
    const RunResult reported =
        runProgram(magstrip(), {"DEMO.LIF", "/dev/stdout"}, scratch.path(), toFile);
    EXPECT_EQ(reported.exitStatus, 0) << reported.error;
    const std::string stream = asText(scratch.read("out.bin").value_or(ByteBuffer{}));
    // The card must follow the final track line directly, so every report line has to be written
    // before the first card byte.
    EXPECT_TRUE(stream.ends_with("Track #1/1 done.\r\n" + card)) << stream;
    // The -q run to a named file gives the file bytes cardpeel's stream output is checked against.
    ASSERT_EQ(runProgram(cardpeel(), {"-q", "DEMO.CRD", "DEMO.BAS"}, scratch.path()).exitStatus, 0);
    const std::string file = asText(scratch.read("DEMO.BAS").value_or(ByteBuffer{}));
    // out.bin is reused as the target and read again afterwards.
    const RunResult peeled =
        runProgram(cardpeel(), {"DEMO.CRD", "/dev/stdout"}, scratch.path(), toFile);
    EXPECT_EQ(peeled.exitStatus, 0) << peeled.error;
    const std::string carried = asText(scratch.read("out.bin").value_or(ByteBuffer{}));
    // The report's last line, naming the output, must come directly before the file's bytes.
    EXPECT_TRUE(carried.ends_with("OutputName      = /dev/stdout\r\n" + file)) << carried;
}

TEST(Safety, AClosedConsoleStreamNeverBecomesAFile) {
    // As `headswap NOTES.TXT >&-`: a file opened onto a closed descriptor of the console would
    // get the console's text.
    if (underLauncher()) {
        // Closing descriptors before the program starts is done on POSIX only.
        GTEST_SKIP() << "descriptors are a POSIX facility";
    }
    const std::string text = "10 A\r\n";
    // Descriptors the runner closes before the program starts.
    struct StreamCase {
        std::vector<int> closed;
        std::string output;
        std::string error;
    };
    const std::string notAnObject =
        "headswap: NOTES.TXT: not an HP 48/49 object but a text file, which magstrip and diskpack "
        "take as text; left unchanged\r\n";
    // Every row exits 1 because NOTES.TXT is rejected. Closing 1 leaves only the error; closing 2
    // leaves only the banner and its blank line; closing all three leaves nothing.
    const StreamCase cases[] = {
        {{1}, "", notAnObject},
        {{2}, headswapBanner + "\r\n", ""},
        {{0, 1, 2}, "", ""},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.closed));
        ScratchDirectory scratch;
        scratch.write("NOTES.TXT", text);
        RunOptions options;
        options.closedStreams = c.closed;
        const RunResult run = runProgram(headswap(), {"NOTES.TXT"}, scratch.path(), options);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, 1);
        // POSIX gives a new file the lowest free descriptor. A file opened while 1 or 2 was closed
        // would take that number and collect console text, so no name but NOTES.TXT may appear.
        EXPECT_EQ(scratch.contents(), (std::map<std::string, std::string>{{"NOTES.TXT", text}}));
    }
    // The outputs of a run without a console are whole, and nothing else is written.
    ScratchDirectory scratch;
    scratch.write("V.LIF", gameVolume);
    RunOptions options;
    // With both console streams closed, diskpeel must still exit 0 and write GAME.BAS in full.
    options.closedStreams = {1, 2};
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path(), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(scratch.contents(), (std::map<std::string, std::string>{{"V.LIF", asText(gameVolume)},
                                                                      {"GAME.BAS", gameLif}}));
    // A file asked for on standard output that was closed reaches no one: a failure, not 0,
    // an empty file as much as any other.
    VolumeAssembler withEmpty;
    withEmpty.addFile("GAME", 0xE214, ByteBuffer(256, 7));
    withEmpty.addFile("NOTHING", 0xE21C, ByteBuffer{});
    // Overwrites V.LIF in the same directory; GAME.BAS from the run above stays but is no longer
    // checked.
    scratch.write("V.LIF", withEmpty.build());
    RunOptions closedOutput;
    closedOutput.closedStreams = {1};
    // NOTHING has an empty body, so even a write of zero bytes to the closed stream must fail.
    for (const char* name : {"GAME", "NOTHING"}) {
        SCOPED_TRACE(name);
        // -O with an entry name asks for that file on standard output, which is closed.
        const RunResult toNoOne =
            runProgram(diskpeel(), {"-O", "V.LIF", name}, scratch.path(), closedOutput);
        EXPECT_EQ(toNoOne.exitStatus, 1);
        // Only the last line is checked; earlier lines of standard error are not pinned.
        EXPECT_TRUE(toNoOne.error.ends_with(
            "diskpeel: cannot write standard output: it was closed when the run began\r\n"))
            << toNoOne.error;
    }
}

TEST(Safety, AFileThatCannotBeReadIsNoCardToReplace) {
    // Its owner may write it but not read it: what it holds cannot be told, so it stays.
    const std::optional<unsigned> user = unprivilegedUser();
    // The scenario needs a second user whose permissions differ from root's.
    if (!user) {
        GTEST_SKIP() << "needs root and an ordinary user to run as";
    }
    ScratchDirectory scratch;
    ::chmod(scratch.path().c_str(), 0777);
    scratch.write("DEMO.LIF", demoLif(8));
    scratch.write("DEMO.CRD", std::string_view("somebody's data"));
    ::chown((scratch / "DEMO.CRD").c_str(), *user, static_cast<gid_t>(-1));
    ::chmod((scratch / "DEMO.CRD").c_str(), 0200);
    RunOptions options;
    options.user = user;
    const RunResult run = runProgram(magstrip(), {"DEMO.LIF"}, scratch.path(), options);
    // The full report is still printed; the failure comes at the write.
    EXPECT_EQ(run.output, demoReport("00010 nibbles (8 bytes)"));
    EXPECT_EQ(
        run.error,
        "magstrip: cannot write DEMO.CRD: it exists and cannot be read to tell what it holds: "
        "Permission denied\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    // The snapshot runs as the test process, which can read the 0200 file, so its bytes and mode
    // are both confirmed unchanged.
    EXPECT_EQ(snapshot(scratch),
              (Tree{{"DEMO.LIF", {demoLif(8)}}, {"DEMO.CRD", {"somebody's data", 0200}}}));
}

TEST(Safety, WindowsDeviceNamesAreNeverWritten) {
    // CON.TXT would be the console on Windows: the output is CON_.TXT there.
    VolumeAssembler volume;
    // Type 0001 is what magstrip reports for a text file (see the A.TXT row), so diskpeel writes
    // the entry as CON.TXT, or CON_.TXT under the launcher.
    volume.addFile("CON", 0x0001, textBody({"HI"}));
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    // The expected name depends on the platform; on POSIX CON.TXT is an ordinary name and is kept.
    EXPECT_EQ(asText(scratch.read(underLauncher() ? "CON_.TXT" : "CON.TXT").value_or(ByteBuffer{})),
              "HI\r\n");
}

TEST(Safety, ABodyShorterThanAnnouncedIsToldAndPaddedWithZeros) {
    struct BodyCase {
        std::string_view name;
        std::string file;
        std::string fileSize;
        std::string error;
        ByteBuffer trackData;
    };
    // First row: demoLif(5) keeps 01 23 45 67 89, three of the eight announced bytes are missing,
    // and the track holds them followed by three zeros. Second row: 9 nibbles announced and five
    // bytes present; the track is still eight bytes, but no warning is expected.
    const BodyCase cases[] = {
        {"3 of 8 bytes missing",
         demoLif(5),
         "00010 nibbles (8 bytes)",
         "magstrip: DEMO.LIF: the body ends 3 bytes before its announced length; padded with "
         "zeros\r\n",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0x00, 0x00, 0x00}},
        // 9 nibbles announced are 5 bytes; the card's rounding up to 8 bytes is no lack.
        {"exactly the announced body",
         demoLif(5, {0x09, 0, 0, 0}),
         "00009 nibbles (4 bytes)",
         "",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0x00, 0x00, 0x00}},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("DEMO.LIF", c.file);
        const RunResult run = runProgram(magstrip(), {"DEMO.LIF"}, scratch.path());
        EXPECT_EQ(run.output, demoReport(c.fileSize));
        EXPECT_EQ(run.error, c.error);
        // The exit status follows the expectation: the padding warning also makes the run exit 1,
        // while the exact body exits 0.
        EXPECT_EQ(run.exitStatus, c.error.empty() ? 0 : 1);
        // The card is written even when the body was short, so it must decode in both rows.
        const auto card = decodeCard(scratch.read("DEMO.CRD").value_or(ByteBuffer{}));
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(trackDataOf(*card), c.trackData);
    }
}

TEST(Safety, EntriesOfOneNameAreAllKept) {
    VolumeAssembler volume;
    // 4000 slots, all named X, each telling itself apart by the byte static_cast<std::uint8_t>(i),
    // which wraps every 256 slots.
    constexpr int entries = 4000;
    for (int i = 0; i < entries; ++i) {
        volume.addSlot(makeEntry("X", 0xE214, {static_cast<std::uint8_t>(i), 0, 0, 0}));
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    // One line per duplicate: 3999 lines, with the first X kept as X.BAS.
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), entries - 1);
    EXPECT_TRUE(run.error.starts_with(
        "diskpeel: X.BAS already written in this run; this entry written as X~2.BAS\r\n"));
    EXPECT_TRUE(run.error.ends_with("this entry written as X~4000.BAS\r\n"));
    const Tree files = snapshot(scratch);
    // 4000 outputs plus V.LIF, so no duplicate overwrote another.
    EXPECT_EQ(files.size(), std::size_t{entries} + 1);
    // Each file holds its own entry: the 1000th X carries 999 % 256 in its first
    // ImplementationByte.
    EXPECT_EQ(static_cast<std::uint8_t>(files.at("X~1000.BAS").bytes.at(28)), 999 % 256);
}

TEST(Safety, OverlappingSlotsWriteAboutTheVolumesSize) {
    // Every slot covers the whole image: only the first is written from it.
    VolumeAssembler volume;
    // 630784 bytes is 2464 blocks of 256, so a fileLength of 2464 spans the whole image.
    volume.minimumSize(630784);
    constexpr int slots = 2000;
    for (int i = 0; i < slots; ++i) {
        // W0 to W1999. Type E21C is written with the .ROM extension, as the expected error line
        // shows.
        auto whole = makeEntry("W" + std::to_string(i), 0xE21C);
        whole.fileLength = 2464;
        volume.addSlot(whole);
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", volume.build());
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, scratch.path());
    // Overlaps are failures, so the run exits 1 even though W0.ROM is written.
    EXPECT_EQ(run.exitStatus, 1);
    // 1999 lines, one for each slot after W0; the first is W1.
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), slots - 1);
    EXPECT_TRUE(run.error.starts_with(
        "diskpeel: cannot write W1.ROM: its body overlaps an earlier entry's\r\n"));
    std::uintmax_t written = 0;
    for (const auto& item : fs::directory_iterator(scratch.path())) {
        // Sums the size of every output except the volume itself.
        written += item.path().filename() == "V.LIF" ? 0 : fs::file_size(item.path());
    }
    // The sum equals one image. Writing every slot would have put 2000 × 630784 = 1,261,568,000
    // bytes on disk.
    EXPECT_EQ(written, 630784U);
}

}  // namespace
}  // namespace lifcard::testing
