// The manual pages' examples, run: every command line of an EXAMPLES block ("$ COMMAND") runs
// against the built programs in a fresh directory holding the files the examples name, and
// must succeed; the lines a page shows after a command are what the terminal shows, exactly;
// a comment "# writes NAME, ..." names files the command leaves behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

using namespace std::string_literals;

// One command line of an example and the lines the page shows after it.
struct Example {
    std::string command;
    std::vector<std::string> shown;
};

// The text of an example line as the page shows it: the few escapes the examples use are
// resolved; any other is refused, so that nothing goes unchecked.
std::string shownText(const std::string& line, std::string& fault) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text.push_back(line[i]);
            continue;
        }
        const std::string rest = line.substr(i + 1);
        if (rest.starts_with("-")) {
            text.push_back('-');
        } else if (rest.starts_with("e")) {
            text.push_back('\\');
        } else if (rest.starts_with("&")) {
        } else if (rest.starts_with("(dq")) {
            text.push_back('"');
            i += 2;
        } else if (rest.starts_with("(aq")) {
            text.push_back('\'');
            i += 2;
        } else {
            fault = "an escape the test does not know in: " + line;
            return {};
        }
        ++i;
    }
    return text;
}

// The example blocks (.EX to .EE) of the page's EXAMPLES section.
std::vector<std::vector<Example>> examplesOf(const std::string& page, std::string& fault) {
    std::ifstream file(page);
    std::vector<std::vector<Example>> blocks;
    bool inSection = false;
    bool inBlock = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(".SH")) {
            inSection = line == ".SH EXAMPLES";
        } else if (inSection && line == ".EX") {
            inBlock = true;
            blocks.emplace_back();
        } else if (inBlock && line == ".EE") {
            inBlock = false;
        } else if (inBlock) {
            if (line.starts_with(".") || line.starts_with("'")) {
                fault = "a request inside an example: " + line;
                return {};
            }
            const std::string text = shownText(line, fault);
            if (!fault.empty()) {
                return {};
            }
            if (text.starts_with("$ ")) {
                blocks.back().push_back({text.substr(2), {}});
            } else if (blocks.back().empty()) {
                fault = "output before the first command: " + text;
                return {};
            } else {
                blocks.back().back().shown.push_back(text);
            }
        }
    }
    return blocks;
}

// The files a comment "# writes NAME, NAME, ..." names: its words with an extension.
std::vector<std::string> claimedFiles(const std::string& command) {
    const auto comment = command.find("# writes ");
    std::vector<std::string> names;
    if (comment == std::string::npos) {
        return names;
    }
    std::istringstream words(command.substr(comment + 9));
    for (std::string word; words >> word;) {
        while (!word.empty() && (word.back() == ',' || word.back() == ';')) {
            word.pop_back();
        }
        const auto dot = word.rfind('.');
        if (dot != std::string::npos && dot > 0 && dot + 1 < word.size()) {
            names.push_back(word);
        }
    }
    return names;
}

// Without the CRs of the console's line ends and the blanks that end a line (a page cannot
// show them), split into lines.
std::vector<std::string> terminalLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (const char character : output) {
        // The test's own marks always begin a line, also after output without a line end.
        if ((character == '\x1E' || character == '\x1D') && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        if (character == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(character);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// The files the examples start from: a disk GAMES.LIF holding a BASIC program GAME and a text
// NOTES, GAME.BAS as diskpeel writes it, a text file, a lone LIF text file and a card of GAME
// received from someone else; and a disk TOOLS.LIF of three LEX files, two of which claim the
// same LEX ID and a token.
void writeExampleFiles(const ScratchDirectory& scratch) {
    VolumeAssembler tools;
    tools.label("TOOLS ");
    for (const auto& [name, table] :
         {std::pair{"KEYBOARD",
                    lexTable(82, 10, {{"KEYDEF", 0x9}, {"KEY$", 0xF}}).withPollHandler()},
          std::pair{"FORTH", lexTable(161, 1, {{"FORTH", 0xD}, {"FORTHI$", 0xF}})},
          std::pair{"ASM", lexTable(161, 2, {{"ASSEMBLE", 0xD}, {"ADDR$", 0xF}})}}) {
        const ByteBuffer body = lexBody({table});
        const std::size_t nibbles = 2 * body.size();
        tools.addFile(name, 0xE208, body,
                      {static_cast<std::uint8_t>(nibbles & 0xFFU),
                       static_cast<std::uint8_t>(nibbles >> 8U), 0, 0});
    }
    tools.addSlot(makeEntry("", 0xFFFF));
    scratch.write("TOOLS.LIF", tools.build());

    ByteBuffer program(256);
    for (std::size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<std::uint8_t>(i * 7);
    }
    VolumeAssembler volume;
    volume.label("GAMES ");
    lif::DirectoryEntry& game = volume.addFile("GAME", 0xE214, program, {0x00, 0x02, 0x00, 0x00});
    game.creationDate = {0x86, 0x03, 0x14, 0x10, 0x05, 0x42};
    const lif::DirectoryEntry gameEntry = game;
    volume.addFile("NOTES", 0x0001, textBody({"HP-71 NOTES", "THE END"})).creationDate = {
        0x86, 0x03, 0x14, 0x09, 0x30, 0x00};
    volume.addSlot(makeEntry("", 0xFFFF));
    scratch.write("GAMES.LIF", volume.build());
    lif::DirectoryEntry placed = gameEntry;
    placed.startRecord = 3;
    placed.fileLength = 1;
    scratch.write("GAME.BAS", lifFile(placed, program));
    scratch.write("notes.txt", "10 DISP \"HELLO\"\r\n20 END\r\n"s);
    scratch.write("FORTH.DAT", lifFile(makeEntry("FORTH", 0x0001), textBody({": SQ DUP * ;"})));
}

std::string programPath() {
    return PROGRAM_DIRECTORIES ":/usr/local/bin:/usr/bin:/bin";
}

TEST(ManPageExamples, RunAsShown) {
    for (const char* name :
         {"diskpeel.1", "magstrip.1", "headswap.1", "cardpeel.1", "diskpack.1"}) {
        SCOPED_TRACE(name);
        std::string fault;
        const std::vector<std::vector<Example>> blocks =
            examplesOf(std::string(MAN_PAGES) + "/" + name, fault);
        ASSERT_EQ(fault, "");
        ASSERT_FALSE(blocks.empty()) << "no examples";

        ScratchDirectory scratch;
        writeExampleFiles(scratch);
        // A card of GAME received from someone else.
        const RunResult card = runProgram(
            "/bin/sh", {"-c", "PATH=" + programPath() + " magstrip -q GAME.BAS RECEIVED.CRD"},
            scratch.path());
        ASSERT_EQ(card.exitStatus, 0) << card.error;

        for (const std::vector<Example>& block : blocks) {
            // One shell per block, so that a "cd" holds for the rest of it. After each command
            // a line "\x1E STATUS", and one "\x1D NAME" for each file it claims and did not
            // write.
            std::string script = "PATH=" + programPath() + "; export PATH\n";
            for (const Example& example : block) {
                script += example.command + "\nprintf '\\036%d\\n' $?\n";
                for (const std::string& file : claimedFiles(example.command)) {
                    script.append("[ -e '").append(file).append("' ] || printf '\\035%s\\n' '");
                    script.append(file).append("'\n");
                }
            }
            const RunResult run = runProgram("/bin/sh", {"-c", script}, scratch.path(),
                                             RunOptions{.mergeStreams = true});
            ASSERT_EQ(run.exitStatus, 0) << run.output;
            std::vector<std::string> lines = terminalLines(run.output);
            auto line = lines.begin();
            for (const Example& example : block) {
                SCOPED_TRACE(example.command);
                std::vector<std::string> output;
                for (; line != lines.end() && !line->starts_with('\x1E'); ++line) {
                    output.push_back(*line);
                }
                ASSERT_NE(line, lines.end()) << "the block ended early:\n" << run.output;
                EXPECT_EQ(*line,
                          "\x1E"
                          "0")
                    << "the command failed:\n"
                    << run.output;
                ++line;
                for (; line != lines.end() && line->starts_with('\x1D'); ++line) {
                    ADD_FAILURE() << "claimed but not written: " << line->substr(1);
                }
                // A command whose output the page does not show only has to succeed.
                if (!example.shown.empty()) {
                    EXPECT_EQ(output, example.shown);
                }
            }
        }
    }
}

}  // namespace
}  // namespace lifcard::testing
