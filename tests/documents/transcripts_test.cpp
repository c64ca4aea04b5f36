// The transcripts of the README and the manual pages, taken again from the built programs:
// every command runs, and what the document shows after it is what it shows now. A stale one
// is written again with write_transcripts (see tests/documents/CMakeLists.txt).
#include "tests/documents/transcripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "lifcard/version.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

// The first lines where the document and its transcripts taken again part, with a few around.
std::string difference(const std::vector<std::string>& shown,
                       const std::vector<std::string>& taken) {
    std::size_t first = 0;
    while (first < shown.size() && first < taken.size() && shown[first] == taken[first]) {
        ++first;
    }
    std::ostringstream text;
    text << "from line " << first + 1 << ", the document shows:\n";
    for (std::size_t i = first; i < std::min(shown.size(), first + 6); ++i) {
        text << "  | " << shown[i] << "\n";
    }
    text << "and the programs show:\n";
    for (std::size_t i = first; i < std::min(taken.size(), first + 6); ++i) {
        text << "  | " << taken[i] << "\n";
    }
    return text.str();
}

TEST(DocumentTranscripts, EveryDocumentShowsWhatItsCommandsShow) {
    for (const Document& document : readDocuments()) {
        SCOPED_TRACE(document.path.string());
        ASSERT_FALSE(document.lines.empty()) << "not read";
        std::string fault;
        const std::vector<Transcript> transcripts = transcriptsOf(document, fault);
        ASSERT_EQ(fault, "");
        // Each page shows at least one example run; the README its sample listing, the LEX
        // listing and the demo's session.
        EXPECT_GE(transcripts.size(), document.layout == Layout::markdown ? 3U : 1U);
        std::vector<std::string> faults;
        const std::vector<std::string> taken = retakenLines(document, faults);
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_TRUE(taken == document.lines)
            << difference(document.lines, taken)
            << "(when the programs are right, write_transcripts takes the transcripts again)";
    }
}

// The reading of a transcript: commands, remarks where a command could begin, and the files a
// comment before the block names.
TEST(DocumentTranscripts, ReadsCommandsRemarksAndStartingFiles) {
    const Document markdown{
        "README.md",
        Layout::markdown,
        {"text", "<!-- starts from: GAMES.LIF, notes.txt -->", "```text", "$ ls", "GAMES.LIF",
         "# not a remark", "", "# a remark", "# another", "", "$ cd x && ls", "```"}};
    std::string fault;
    const std::vector<Transcript> found = transcriptsOf(markdown, fault);
    ASSERT_EQ(fault, "");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].firstLine, 3U);
    EXPECT_EQ(found[0].lineCount, 8U);
    EXPECT_TRUE(found[0].fresh);
    EXPECT_EQ(found[0].files, (std::vector<std::string>{"GAMES.LIF", "notes.txt"}));
    ASSERT_EQ(found[0].steps.size(), 4U);
    EXPECT_EQ(found[0].steps[0].text, "ls");
    EXPECT_TRUE(found[0].steps[1].remark);
    EXPECT_EQ(found[0].steps[2].text, "# another");
    EXPECT_EQ(found[0].steps[3].text, "cd x && ls");

    const Document roff{
        "x.1",
        Layout::roff,
        {".SH OPTIONS", ".EX", "$ not an example", ".EE", ".SH EXAMPLES", ".RS", ".EX",
         "$ diskpeel \\-q \\(dqA B\\(dq # \\e", "shown", ".EE", ".EX", "$ ls", ".EE"}};
    const std::vector<Transcript> pages = transcriptsOf(roff, fault);
    ASSERT_EQ(fault, "");
    ASSERT_EQ(pages.size(), 2U);
    EXPECT_EQ(pages[0].firstLine, 7U);
    ASSERT_EQ(pages[0].steps.size(), 1U);
    EXPECT_EQ(pages[0].steps[0].text, "diskpeel -q \"A B\" # \\");
    // The first starts from every example file, the next goes on where it ended.
    EXPECT_TRUE(pages[0].fresh);
    EXPECT_TRUE(std::find(pages[0].files.begin(), pages[0].files.end(), "GAMES.LIF") !=
                pages[0].files.end());
    EXPECT_FALSE(pages[1].fresh);
}

// What a transcript shows: the README's lines as the terminal shows them (the blanks that
// end a line kept), a blank line before each command and each run of remarks, a failure's
// exit status; a page's lines escaped for roff, without those blanks and with the version as
// the build fills it in. A file a command claims to write and does not is a fault.
TEST(DocumentTranscripts, ShowsTheOutputAsEachDocumentDoes) {
    const std::vector<std::string> commands{
        R"(printf 'a  \r\nb\r\n')", R"(printf '.x-\\\n'; (exit 3) # writes NOTHERE.TXT)",
        R"(diskpeel --version | tr -d '\r' | sed 's/.*) /lifcard /; s/$/ - x/')"};
    const Transcript transcript{.firstLine = 1,
                                .lineCount = 6,
                                .fresh = true,
                                .files = {},
                                .steps = {{false, commands[0]},
                                          {true, "# one"},
                                          {true, "# two"},
                                          {false, commands[1]},
                                          {false, commands[2]}}};
    std::vector<std::string> faults;
    const ScratchDirectory scratch;
    EXPECT_EQ(
        takeTranscript({"README.md", Layout::markdown, {}}, transcript, scratch.path(), faults),
        (std::vector<std::string>{"$ " + commands[0], "a  ", "b", "", "# one", "# two", "",
                                  "$ " + commands[1], ".x-\\", "(exit status 3)", "",
                                  "$ " + commands[2],
                                  "lifcard " + std::string(lifcardVersion) + " - x"}));
    EXPECT_EQ(faults, (std::vector<std::string>{"README.md: " + commands[1] +
                                                ": claimed but not written: NOTHERE.TXT"}));

    faults.clear();
    EXPECT_EQ(takeTranscript({"x.1", Layout::roff, {}}, transcript, scratch.path(), faults),
              (std::vector<std::string>{
                  R"($ printf 'a  \er\enb\er\en')", "a", "b", "# one", "# two",
                  R"($ printf '.x\-\e\e\en'; (exit 3) # writes NOTHERE.TXT)", R"(\&.x\-\e)",
                  "(exit status 3)",
                  R"($ diskpeel \-\-version | tr \-d '\er' | sed 's/.*) /lifcard /; s/$/ \- x/')",
                  R"(lifcard @PROJECT_VERSION@ \- x)"}));
    EXPECT_EQ(faults.size(), 1U);
}

}  // namespace
}  // namespace lifcard::testing
