// The README's table of options against the programs: every option each program's --help
// lists is in the table under that program, and the table lists no option a program does not
// take; a short option means one thing in every program that has it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/built_programs.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

using Spellings = std::map<std::string, std::set<std::string>>;  // program -> "-l", "--list"

const std::vector<std::string> programs{"diskpeel", "magstrip", "headswap", "cardpeel", "diskpack"};

// The spellings of a cell or help column: every word that begins with a dash and a letter,
// without backquotes, commas and a value after it ("`-d DIR`, `--directory DIR`").
std::set<std::string> spellingsIn(const std::string& text) {
    std::set<std::string> found;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::erase_if(word, [](char character) { return character == '`' || character == ','; });
        if (word.size() >= 2 && word[0] == '-' && word != "--") {
            found.insert(word);
        }
    }
    return found;
}

// The options of the table under "### Options" in the README, by program.
Spellings readmeTable(std::string& fault) {
    std::ifstream file(README_FILE);
    Spellings table;
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        if (line.starts_with("### ")) {
            inSection = line == "### Options";
            continue;
        }
        if (!inSection || !line.starts_with("| `-")) {
            continue;
        }
        // | spellings | programs | what it does |
        const std::size_t second = line.find(" | ", 2);
        const std::size_t third = line.find(" | ", second + 3);
        if (second == std::string::npos || third == std::string::npos) {
            fault = "a row without three cells: " + line;
            return {};
        }
        std::string cell = line.substr(2, second - 2);
        cell = cell.substr(0, cell.find(" (also"));  // "/?" on Windows is no spelling here
        const std::set<std::string> spellings = spellingsIn(cell);
        std::string owners = line.substr(second + 3, third - second - 3);
        std::vector<std::string> named;
        if (owners == "all") {
            named = programs;
        } else {
            std::istringstream list(owners);
            for (std::string owner; std::getline(list >> std::ws, owner, ',');) {
                named.push_back(owner);
            }
        }
        for (const std::string& owner : named) {
            table[owner].insert(spellings.begin(), spellings.end());
        }
    }
    return table;
}

// The options a program's --help lists: the first column of the lines after "Options".
std::set<std::string> helpOptions(const std::string& program) {
    ScratchDirectory scratch;
    const RunResult run = runProgram(builtProgram(program), {"--help"}, scratch.path());
    std::istringstream lines(run.output);
    std::set<std::string> found;
    bool inOptions = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("Options")) {
            inOptions = true;
            continue;
        }
        if (inOptions && line.empty()) {
            break;
        }
        if (inOptions) {
            // The spellings end where two blanks part them from the summary.
            const std::size_t summary = line.find("  ", line.find_first_not_of(' '));
            const std::set<std::string> spellings = spellingsIn(line.substr(0, summary));
            found.insert(spellings.begin(), spellings.end());
        }
    }
    return found;
}

TEST(ReadmeOptions, TheTableHoldsEveryOptionOfEveryProgramAndNoOther) {
    std::string fault;
    const Spellings table = readmeTable(fault);
    ASSERT_EQ(fault, "");
    Spellings helps;
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        helps[program] = helpOptions(program);
        EXPECT_FALSE(helps[program].empty());
        const auto found = table.find(program);
        EXPECT_EQ(found == table.end() ? std::set<std::string>{} : found->second, helps[program]);
    }
    EXPECT_EQ(table.size(), programs.size()) << "a program in the table that is none of the five";
}

// A short option means one thing everywhere: the long spelling beside it is the same in every
// program's --help.
TEST(ReadmeOptions, EachShortOptionMeansOneThing) {
    std::map<std::string, std::set<std::string>> meanings;  // "-k" -> {"--keep-existing"}
    for (const std::string& program : programs) {
        ScratchDirectory scratch;
        const RunResult run = runProgram(builtProgram(program), {"--help"}, scratch.path());
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            // "  -k, --keep-existing  ..."
            if (line.size() > 6 && line.starts_with("  -") && line[3] != '-' &&
                line.substr(4, 4) == ", --") {
                const std::size_t end = line.find_first_of(" =", 8);
                meanings[line.substr(2, 2)].insert(line.substr(6, end - 6));
            }
        }
    }
    EXPECT_FALSE(meanings.empty());
    for (const auto& [spelling, longNames] : meanings) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(longNames.size(), 1U);
    }
}

}  // namespace
}  // namespace lifcard::testing
