// Options that would do nothing in their company, run through the built programs: each is
// refused with exit status 2 and the line that says why, before anything is read or written;
// the files in the directory, an output's name among them, stay as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/card/worked_example.hpp"
#include "tests/support/built_programs.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

TEST(OptionsTogether, OneThatWouldDoNothingIsRefusedBeforeAnythingIsWritten) {
    const ByteBuffer volume = sampleVolume();
    const ByteBuffer card = workedExampleCard(false);
    // What the user has: the sample volume, a card, a text, and files at the output names a
    // run would write (NOTES.TXT of the volume, DEMO.BAS of the card).
    const std::map<std::string, std::string> before{
        {"SAMPLE.LIF", std::string(volume.begin(), volume.end())},
        {"DEMO.CRD", std::string(card.begin(), card.end())},
        {"NOTES.TXT", "MY EDITED NOTES\r\n"},
        {"DEMO.BAS", "MY EDITED DEMO"},
    };
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        // --check reads the whole volume and writes nothing.
        {"diskpeel",
         {"--check", "--long", "SAMPLE.LIF"},
         "diskpeel: --check takes no other option but --quiet (try --help)"},
        {"diskpeel",
         {"--check", "--to-end-marker", "SAMPLE.LIF"},
         "diskpeel: --check takes no other option but --quiet (try --help)"},
        {"diskpeel",
         {"-q", "--check", "SAMPLE.LIF", "NOTES"},
         "diskpeel: --check checks a whole volume; name it alone: diskpeel --check VOLUME"},
        // Without --list, --long and --format would unpack the volume over NOTES.TXT.
        {"diskpeel",
         {"--long", "SAMPLE.LIF"},
         "diskpeel: --long lengthens the listing; add --list: diskpeel --list --long VOLUME"},
        {"diskpeel",
         {"--format=json", "SAMPLE.LIF"},
         "diskpeel: --format is the form of the listing; add --list: diskpeel --list --format "
         "FORMAT VOLUME"},
        {"diskpeel",
         {"--list", "--long", "--format", "JSON", "SAMPLE.LIF"},
         "diskpeel: --long lengthens the text listing; --format json carries the LEX tables "
         "without it, and csv has no place for them (try --help)"},
        {"diskpeel",
         {"--to-end-marker", "--lif-files", "SAMPLE.LIF"},
         "diskpeel: --lif-files stops at the end marker itself; leave out --to-end-marker (try "
         "--help)"},
        {"diskpeel",
         {"-O", "-k", "SAMPLE.LIF", "NOTES"},
         "diskpeel: --keep-existing and -O do not go together: -O writes to standard output, "
         "not into files"},
        {"diskpeel",
         {"-O", "--directory=.", "SAMPLE.LIF", "NOTES"},
         "diskpeel: --directory and -O do not go together: -O writes to standard output, not "
         "into files"},
        {"diskpeel",
         {"-O", "SAMPLE.LIF", "NOTES", "HELLO"},
         "diskpeel: -O writes one file to standard output; name its entry: diskpeel -O VOLUME "
         "NAME"},
        {"diskpeel",
         {"-O", "SAMPLE.LIF"},
         "diskpeel: -O writes one file to standard output; name its entry: diskpeel -O VOLUME "
         "NAME"},
        {"cardpeel",
         {"-O", "-k", "DEMO.CRD"},
         "cardpeel: --keep-existing and -O do not go together: -O writes to standard output, "
         "not into a file"},
        {"cardpeel",
         {"-O", "DEMO.CRD", "DEMO.BAS"},
         "cardpeel: -O writes to standard output and takes no OUTPUT (DEMO.BAS): cardpeel -O "
         "CARD"},
        {"magstrip",
         {"--text", "-t", "NOTES.TXT"},
         "magstrip: --text and --lif-text ask for two readings of one file (try --help)"},
        {"diskpack",
         {"--name", "X", "SAMPLE.LIF", "NOTES.TXT", "DEMO.CRD"},
         "diskpack: --name names the one FILE of a run, and 2 are given (try --help)"},
        {"diskpack",
         {"--replace", "SAMPLE.LIF"},
         "diskpack: --replace puts FILEs in place of the files of their names, and no FILE is "
         "given (try --help)"},
        {"diskpack",
         {"--type", "E214", "--label", "NEW", "SAMPLE.LIF"},
         "diskpack: --type takes FILEs as raw bodies, and no FILE is given (try --help)"},
        {"diskpack",
         {"-m", "82161", "--blocks", "100", "NEW.LIF"},
         "diskpack: --medium and --blocks both give the size of a new volume (try --help)"},
        {"diskpack",
         {"--from", "SAMPLE.LIF", "--entries", "8", "NEW.LIF"},
         "diskpack: --from takes the medium of its SOURCE: no --medium, --blocks or --entries "
         "with it (try --help)"},
        // Given twice, the later would silently win.
        {"headswap",
         {"-q", "--quiet", "DEMO.CRD"},
         "headswap: --quiet is given twice; it is "
         "taken once (try --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments.front() + " " + c.arguments[1]);
        ScratchDirectory scratch;
        for (const auto& [name, bytes] : before) {
            scratch.write(name, bytes);
        }
        const RunResult run = runProgram(builtProgram(c.program), c.arguments, scratch.path());
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, c.error + "\r\n");
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(scratch.contents(), before);
    }
}

// What goes together runs: --help whatever else is given (so that it can tell of the options
// refused together), and the options the rules above leave free.
TEST(OptionsTogether, WhatGoesTogetherRuns) {
    const ByteBuffer volume = sampleVolume();
    const ByteBuffer card = workedExampleCard(false);
    const struct {
        std::string program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"diskpeel", {"--check", "--long", "--help"}},
        {"diskpeel", {"-q", "--check", "SAMPLE.LIF"}},
        {"diskpeel", {"--list", "--long", "--format", "Text", "SAMPLE.LIF"}},
        {"diskpeel", {"-q", "--list", "-k", "--to-end-marker", "SAMPLE.LIF", "NOTES"}},
        {"diskpeel", {"-O", "--lif-files", "SAMPLE.LIF", "HELLO"}},
        {"diskpeel", {"-q", "--list", "--format", "json", "SAMPLE.LIF"}},
        {"cardpeel", {"-O", "--lif-file", "DEMO.CRD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments.front() + " " + c.arguments[1]);
        ScratchDirectory scratch;
        scratch.write("SAMPLE.LIF", volume);
        scratch.write("DEMO.CRD", card);
        const RunResult run = runProgram(builtProgram(c.program), c.arguments, scratch.path());
        EXPECT_EQ(run.exitStatus, 0) << run.error;
    }
}

}  // namespace
}  // namespace lifcard::testing
