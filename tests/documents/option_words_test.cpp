// The options of each program, as its table (the OptionSpec array of its report) holds them,
// against what tells a user of them: the manual page's OPTIONS, where every option has an item
// with its spellings and value and names every word its value may be; and the bash and zsh
// completion, which offer exactly those spellings, take a value after exactly the options
// that have one, and offer exactly the words of --medium and --format.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cardpeel/report.hpp"
#include "diskpack/report.hpp"
#include "diskpeel/report.hpp"
#include "headswap/report.hpp"
#include "magstrip/report.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard::testing {
namespace {

struct Program {
    std::string name;
    std::span<const OptionSpec> options;
    std::span<const OptionRule> rules;  // which of them go together
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all{
        {"diskpeel", diskpeel::report::options, diskpeel::report::optionRules},
        {"magstrip", magstrip::report::options, magstrip::report::optionRules},
        {"headswap", headswap::report::options, headswap::report::optionRules},
        {"cardpeel", cardpeel::report::options, cardpeel::report::optionRules},
        {"diskpack", diskpack::report::options, diskpack::report::optionRules},
    };
    return all;
}

// The spellings of a program's options, "--" (the end of options) included.
std::set<std::string> spellingsOf(const Program& program) {
    std::set<std::string> spellings{"--"};
    for (const OptionSpec& option : program.options) {
        spellings.emplace(option.name);
        if (!option.shortName.empty()) {
            spellings.emplace(option.shortName);
        }
    }
    return spellings;
}

std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The arguments of a roff macro line: words, or double-quoted runs.
std::vector<std::string> macroArguments(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string argument;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            argument = line.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? end : end + 1;
        } else {
            const std::size_t end = line.find(' ', i);
            argument = line.substr(i, end - i);
            i = end;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// Roff text as read: font changes dropped, the minus and the backslash resolved.
std::string plainText(const std::string& roff) {
    std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// One item of a page's OPTIONS: the text of its tag, and the words its body sets in bold.
struct PageItem {
    std::string tag;
    std::set<std::string> boldWords;
};

std::vector<PageItem> pageItems(const std::string& program) {
    std::vector<PageItem> items;
    bool inOptions = false;
    bool tagNext = false;
    for (const std::string& line :
         fileLines(std::filesystem::path(SOURCE_DIRECTORY) / "man" / (program + ".1"))) {
        if (line.starts_with(".SH")) {
            inOptions = line == ".SH OPTIONS";
            continue;
        }
        if (!inOptions) {
            continue;
        }
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        const std::vector<std::string> arguments = macroArguments(line);
        const std::string macro = line.substr(0, line.find(' '));
        if (tagNext) {
            std::string tag;
            for (const std::string& argument : arguments) {
                tag += argument;
            }
            items.push_back({plainText(tag), {}});
            tagNext = false;
            continue;
        }
        if (items.empty()) {
            continue;
        }
        // .B sets every argument in bold; .BR and .BI the first, third, ...; .RB and .IB the
        // second, fourth, ...
        const int first = macro == ".B" || macro == ".BR" || macro == ".BI" ? 0
                          : macro == ".RB" || macro == ".IB"                ? 1
                                                                            : -1;
        for (std::size_t i = 0; first >= 0 && i < arguments.size(); ++i) {
            if (macro == ".B" || i % 2 == static_cast<std::size_t>(first)) {
                items.back().boldWords.insert(plainText(arguments[i]));
            }
        }
    }
    return items;
}

// The words of a tag that spell an option ("--directory=" as "--directory").
std::set<std::string> tagSpellings(const std::string& tag) {
    std::set<std::string> spellings;
    std::istringstream words(std::regex_replace(tag, std::regex("[,=]"), " "));
    for (std::string word; words >> word;) {
        if (word.starts_with('-')) {
            spellings.insert(word);
        }
    }
    return spellings;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    return text;
}

TEST(OptionWords, EachManualPageHasAnItemForEveryOptionAndNoOther) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        const std::vector<PageItem> items = pageItems(program.name);
        std::set<std::string> onPage;
        for (const PageItem& item : items) {
            // magstrip's "/49, -49" is the switch, no option.
            if (!item.tag.starts_with('-')) {
                continue;
            }
            const std::set<std::string> spellings = tagSpellings(item.tag);
            onPage.insert(spellings.begin(), spellings.end());
        }
        EXPECT_EQ(onPage, spellingsOf(program));

        for (const OptionSpec& option : program.options) {
            SCOPED_TRACE(option.name);
            const auto item = std::find_if(items.begin(), items.end(), [&](const PageItem& i) {
                return tagSpellings(i.tag).contains(std::string(option.name));
            });
            ASSERT_NE(item, items.end());
            // The value as the tag shows it ("--rename old=new" for OLD=NEW), and none for an
            // option that takes none.
            const std::string value = lowerCase(std::string(option.valueName));
            std::string shown = item->tag;
            for (std::string spelling : tagSpellings(item->tag)) {
                shown = std::regex_replace(shown, std::regex(spelling.append("\\b")), "");
            }
            shown = std::regex_replace(shown, std::regex("[ ,]+"), " ");
            shown = std::regex_replace(shown, std::regex("^ | $"), "");
            if (option.takesValue()) {
                EXPECT_NE((" " + shown + " ").find(" " + value + " "), std::string::npos)
                    << item->tag;
            } else {
                EXPECT_EQ(shown, "") << item->tag;
            }
            for (const std::string_view word : option.values) {
                EXPECT_TRUE(item->boldWords.contains(std::string(word))) << word;
            }
        }
    }
}

// Runs `script` in bash after loading the completion.
std::string inBash(const std::string& script) {
    const ScratchDirectory scratch;
    const RunResult run = runProgram(
        "/bin/bash", {"-c", "source '" SOURCE_DIRECTORY "/completion/lifcard.bash' && " + script},
        scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    return run.output;
}

std::set<std::string> wordsOf(const std::string& text) {
    std::istringstream words(text);
    std::set<std::string> found;
    for (std::string word; words >> word;) {
        found.insert(word);
    }
    return found;
}

TEST(OptionWords, BashCompletesEveryOptionAndTheWordsOfItsValue) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        EXPECT_EQ(wordsOf(inBash("_lifcard_options " + program.name)), spellingsOf(program));
        for (const OptionSpec& option : program.options) {
            for (const std::string_view spelling : {option.name, option.shortName}) {
                if (spelling.empty()) {
                    continue;
                }
                SCOPED_TRACE(spelling);
                EXPECT_EQ(inBash("_lifcard_takes_value " + std::string(spelling) +
                                 " && echo value || echo none"),
                          option.takesValue() ? "value\n" : "none\n");
                if (option.takesValue() && option.valueName != "DIR") {
                    // What a value is completed with: the option's words, or nothing.
                    const std::string offered =
                        inBash("COMP_WORDS=(" + program.name + " " + std::string(spelling) +
                               " '') COMP_CWORD=2; _lifcard " + program.name +
                               "; printf '%s\\n' \"${COMPREPLY[@]}\"");
                    EXPECT_EQ(wordsOf(offered),
                              std::set<std::string>(option.values.begin(), option.values.end()));
                }
            }
        }
    }
}

// One option of the zsh completion: its spellings, whether it takes a value, and the words
// offered for it.
struct ZshOption {
    std::set<std::string> spellings;
    bool takesValue = false;
    std::set<std::string> values;
    std::set<std::string> excluded;  // the words of '(EXCLUDED)': not offered after it
};

// The options that the zsh completion gives a program: those of the common list and of the
// program's branch of `case $service`, read from their _arguments specs
// ('(EXCLUDED)'{-s,--spelling=}'[WHAT]:MESSAGE:(WORDS)').
std::vector<ZshOption> zshOptions(const std::string& program) {
    std::vector<ZshOption> found;
    enum class Part { other, common, branch } part = Part::other;
    for (std::string line : fileLines(SOURCE_DIRECTORY "/completion/_lifcard")) {
        line = std::regex_replace(line, std::regex("^ +| *\\\\$"), "");
        if (line == "common=(") {
            part = Part::common;
        } else if (line == program + ")") {
            part = Part::branch;
        } else if (line == ")" || line == ";;") {
            part = Part::other;
        }
        if (part == Part::other || !(line.starts_with('\'') || line.starts_with('"'))) {
            continue;
        }
        std::string described = std::regex_replace(line, std::regex("['\"]"), "");
        std::smatch match;
        std::set<std::string> excluded;
        if (std::regex_search(described, match, std::regex("^\\(([^)]*)\\)"))) {
            excluded = wordsOf(match.str(1));
        }
        described = std::regex_replace(described, std::regex("^\\([^)]*\\)"), "");
        if (described.starts_with('*')) {
            described.erase(0, 1);
        }
        if (!described.starts_with('-') && !described.starts_with('{')) {
            continue;  // a name, not an option
        }
        std::string spellings;
        if (described.starts_with('{')) {
            spellings = described.substr(1, described.find('}') - 1);
        } else {
            std::regex_search(described, match, std::regex("^[^\\[]*"));
            spellings = match.str();
        }
        ZshOption option;
        option.excluded = excluded;
        std::istringstream list(std::regex_replace(spellings, std::regex(","), " "));
        for (std::string spelling; list >> spelling;) {
            if (spelling.ends_with('=') || spelling.ends_with('+')) {
                option.takesValue = true;
                spelling.pop_back();
            }
            option.spellings.insert(spelling);
        }
        if (std::regex_search(described, match, std::regex(":\\(([^)]*)\\)$"))) {
            option.values = wordsOf(match.str(1));
        }
        found.push_back(option);
    }
    return found;
}

TEST(OptionWords, ZshCompletesEveryOptionAndTheWordsOfItsValue) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        const std::vector<ZshOption> options = zshOptions(program.name);
        std::set<std::string> offered{"--"};  // "--" is described by no line of its own
        for (const ZshOption& option : options) {
            offered.insert(option.spellings.begin(), option.spellings.end());
        }
        EXPECT_EQ(offered, spellingsOf(program));
        for (const OptionSpec& option : program.options) {
            SCOPED_TRACE(option.name);
            const auto zsh =
                std::find_if(options.begin(), options.end(), [&](const ZshOption& candidate) {
                    return candidate.spellings.contains(std::string(option.name));
                });
            ASSERT_NE(zsh, options.end());
            EXPECT_EQ(zsh->takesValue, option.takesValue());
            EXPECT_EQ(zsh->values,
                      std::set<std::string>(option.values.begin(), option.values.end()));
        }
    }
}

// The pairs of options that zsh offers not after one another, each way, are the pairs a
// program's rules refuse together: an option that goes alone against every other but --quiet,
// and two that exclude each other (whatever their values). --help and --version end the run
// whatever else is given, and a rule about the names is no pair.
TEST(OptionWords, ZshOffersNoOptionTheRulesRefuseAfterAnother) {
    // Long names: the option zsh has seen, and one it then offers no more.
    using Pair = std::pair<std::string, std::string>;
    const auto bothWays = [](std::set<Pair>& pairs, std::string_view a, std::string_view b) {
        pairs.emplace(a, b);
        pairs.emplace(b, a);
    };
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        std::set<Pair> refused;
        for (const OptionRule& rule : program.rules) {
            if (rule.kind == OptionRule::Kind::excludes && rule.unlessValue.empty()) {
                bothWays(refused, rule.option->name, rule.other->name);
            }
            for (const OptionSpec& other : program.options) {
                if (rule.kind == OptionRule::Kind::alone && other.name != rule.option->name &&
                    other.name != quietOption.name && other.name != helpOption.name &&
                    other.name != versionOption.name) {
                    bothWays(refused, rule.option->name, other.name);
                }
            }
        }
        // zsh's words, each spelling taken to the long name of its option.
        std::map<std::string, std::string> longName;
        for (const OptionSpec& option : program.options) {
            longName[std::string(option.name)] = option.name;
            longName[std::string(option.shortName)] = option.name;
        }
        std::set<Pair> offeredApart;
        for (const ZshOption& option : zshOptions(program.name)) {
            if (option.spellings.contains("--help") || option.spellings.contains("--version")) {
                continue;
            }
            const std::string own = longName[*option.spellings.begin()];
            for (const std::string& word : option.excluded) {
                if (longName.contains(word) && longName[word] != own) {
                    offeredApart.emplace(own, longName[word]);
                }
            }
        }
        EXPECT_EQ(offeredApart, refused);
    }
}

}  // namespace
}  // namespace lifcard::testing
