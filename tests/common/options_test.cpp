// Splitting a command line into options and operands, and the lines that tell of them.
#include "common/options.hpp"

#include <gtest/gtest.h>

#include <array>

#include "cardpeel/report.hpp"
#include "diskpack/report.hpp"
#include "diskpeel/report.hpp"
#include "headswap/report.hpp"
#include "magstrip/report.hpp"

namespace lifcard {
namespace {

// A program's table: two options of its own, one taking a value and one with another spelling.
constexpr OptionSpec listOption{"--list", "-l", "", "list"};
// The fields run long spelling, short spelling, value placeholder, summary; a placeholder such as
// DIR makes the option take a value and is shown after its spellings in the help.
constexpr OptionSpec directoryOption{"--directory", "-d", "DIR", "into DIR"};
constexpr OptionSpec askOption{"--ask", "", "", "ask", "/?"};
// The last field marks --tag as repeatable, keeping every value in order, where any other option
// given twice is refused.
constexpr OptionSpec tagOption{"--tag", "", "TAG", "tag", "", {}, true};
// quietOption is the shared option spelled -q and --quiet, used in the cases below.
constexpr std::array known{listOption, directoryOption, askOption, tagOption, quietOption};
// The synopsis is quoted in the comes-after and too-many lines, and the second field is the
// operand the comes-after line names.
constexpr OperandForm anyNames{"VOLUME [NAME...]", "VOLUME"};

// Each case must split; the want string is rebuilt from what the CommandLine reports, so it shows
// what was taken, not what was typed.
TEST(CommandLineSplit, OptionsBeforeTheFirstOperand) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string want;  // the options taken ("list quiet dir=X ask"), then "|" and operands
    };
    // The next argument is a value even when it looks like an option, only the first '=' splits a
    // long option from its value, and only the first -- ends the options.
    const Case cases[] = {
        {"nothing", {}, "|"},
        {"operands alone", {"V.LIF", "more"}, "| V.LIF more"},
        {"short and long spellings", {"-l", "--quiet", "V.LIF"}, "list quiet | V.LIF"},
        {"a value as the next argument, whatever it looks like",
         {"-d", "-l", "V.LIF"},
         "dir=-l | V.LIF"},
        {"a value after =", {"--directory=out=1", "V.LIF"}, "dir=out=1 | V.LIF"},
        {"a repeatable option keeps every value", {"--tag", "a", "--tag=b", "V"}, "tag=a,b | V"},
        {"-- ends the options", {"-q", "--", "--help", "-l"}, "quiet | --help -l"},
        {"a second -- is an operand", {"--", "--"}, "| --"},
        {"-- after an operand ends the options too", {"V.LIF", "--", "-l", "--"}, "| V.LIF -l --"},
        {"empty arguments count as neither options nor operands",
         {"", "-l", "", "V.LIF", "", "X", ""},
         "list | V.LIF X"},
        {"an empty argument after -- is no operand either", {"--", "", "V"}, "| V"},
        {"another spelling, exactly", {"/?", "/??"}, "ask | /??"},
        {"another spelling after an operand is a name", {"V", "/?"}, "| V /?"},
        // Names that are not spelled as options stay operands, as they always were.
        {"a dash and a digit", {"-49", "-49"}, "| -49 -49"},
        {"a dash name with an extension", {"-x.lif"}, "| -x.lif"},
        {"a lone dash", {"-", "-"}, "| - -"},
        {"a slash switch", {"/49", "X"}, "| /49 X"},
        {"a long name with a dot", {"--help.lif"}, "| --help.lif"},
        {"three dashes", {"---x"}, "| ---x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<CommandLine, OptionError> split =
            splitCommandLine(c.arguments, known, anyNames);
        ASSERT_TRUE(split.ok()) << split.error().argument;
        const CommandLine& line = split.value();
        std::string got;
        // Options are shown in this fixed order, not the typed one, so each want lists list,
        // quiet, dir= and ask, then tag.
        for (const auto& [option, word] : {std::pair{listOption, "list"},
                                           {quietOption, "quiet"},
                                           {directoryOption, "dir="},
                                           {askOption, "ask"}}) {
            if (line.has(option)) {
                // Only an option that takes a value appends it, so dir= carries its text and list
                // stays bare.
                got += std::string(word) + (option.takesValue() ? line.value(option) : "") + " ";
            }
        }
        if (line.has(tagOption)) {
            got += "tag=";
            for (const std::string& tag : line.values(tagOption)) {
                // Each value but the last is followed by a comma, the last by the blank before the
                // bar.
                got += tag + (tag == line.values(tagOption).back() ? " " : ",");
            }
        }
        got += "|";
        // Printing starts at operand 1 and stops at the first empty operand; as empty arguments
        // never become operands, an empty one can only mark the end.
        for (std::size_t n = 1; !line.operands().at(n).empty(); ++n) {
            got += " " + std::string(line.operands().at(n));
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(CommandLineSplit, RefusesWhatItDoesNotTakeAndSaysHow) {
    struct Case {
        std::vector<std::string> arguments;
        std::string want;  // the line on standard error
        // Left at anyNumber, the count puts no limit on operands; a case gives one only to test
        // the too-many line.
        std::size_t most = OperandForm::anyNumber;
    };
    // An unknown option is named as unknown even after an operand, while a known one there gets
    // the comes-after line; -ql fails whole, as short options are not bundled.
    const Case cases[] = {
        {{"-x"}, "prog: unknown option -x (try --help)"},
        {{"-H", "V.LIF"}, "prog: unknown option -H (try --help)"},
        {{"-ql"}, "prog: unknown option -ql (try --help)"},      // no bundling
        {{"--lis"}, "prog: unknown option --lis (try --help)"},  // no abbreviations
        {{"--quiet=yes"}, "prog: unknown option --quiet=yes (try --help)"},
        {{"--help"}, "prog: unknown option --help (try --help)"},  // not in this table
        {{"-l", "--no-such", "V.LIF"}, "prog: unknown option --no-such (try --help)"},
        {{"--x=\x1B[2J"}, "prog: unknown option --x=\\x1B[2J (try --help)"},
        {{"-d"}, "prog: option -d needs a value (try --help)"},
        {{"--directory="}, "prog: option --directory needs a value (try --help)"},
        // An empty value is refused as a missing one; the operand after it stays an operand.
        {{"-d", "", "V.LIF"}, "prog: option -d needs a value (try --help)"},
        {{"--directory", "", "V.LIF"}, "prog: option --directory needs a value (try --help)"},
        // An option after the first operand is never taken as a name, nor passed over.
        {{"V.LIF", "-l", "--quiet"},
         "prog: -l comes after VOLUME; options go first: prog [OPTIONS] VOLUME [NAME...]"},
        {{"-q", "V.LIF", "X", "--directory=D"},
         "prog: --directory comes after VOLUME; options go first: prog [OPTIONS] VOLUME "
         "[NAME...]"},
        {{"V.LIF", "-x"}, "prog: unknown option -x (try --help)"},
        // A name past the most the program takes, also after --.
        {{"A", "B", "C"}, "prog: one name too many (C): prog [OPTIONS] VOLUME [NAME...]", 2},
        {{"--", "A", "-l"}, "prog: one name too many (-l): prog [OPTIONS] VOLUME [NAME...]", 1},
        {{"A", "", "\x1B"}, "prog: one name too many (\\x1B): prog [OPTIONS] VOLUME [NAME...]", 1},
        // Given twice, whatever the spelling or value: the later would silently win.
        {{"-d", "d1", "-d", "d2", "V.LIF"},
         "prog: -d is given twice; it is taken once (try --help)"},
        {{"--directory=d1", "-d", "d1"}, "prog: -d is given twice; it is taken once (try --help)"},
        {{"-q", "--quiet", "V.LIF"}, "prog: --quiet is given twice; it is taken once (try --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // The form is rebuilt for each case so the allowed operand count can vary; it counts every
        // operand, VOLUME included, so A B C with two allowed names C.
        const OperandForm form{anyNames.synopsis, anyNames.first, c.most};
        const Result<CommandLine, OptionError> split = splitCommandLine(c.arguments, known, form);
        ASSERT_FALSE(split.ok());
        // optionErrorLine writes the refused argument with control bytes escaped, so ESC shows as
        // \x1B, and the given-twice line names the later spelling as typed.
        EXPECT_EQ(optionErrorLine("prog", split.error(), form), c.want);
    }
}

TEST(CommandLineSplit, HelpLinesShowEverySpellingInOneColumn) {
    constexpr std::array shown{listOption, directoryOption, askOption};
    // Spellings are joined by a comma and padded so every summary starts in one column; an option
    // without a short spelling is indented as if it had one, and the -- line follows the table.
    EXPECT_EQ(optionHelpLines(shown),
              (std::vector<std::string>{
                  "  -l, --list           list",
                  "  -d, --directory DIR  into DIR",
                  "      --ask, /?        ask",
                  "  --                   end the options: every argument after it is a name",
              }));
    // The version line is the program, the suite's name in parentheses and the version.
    EXPECT_EQ(versionLine("prog"), "prog (lifcard) 1.1.0");
}

// The words a value may be follow the summary, the first marked as the default, and carry on
// in the summary's column where the line would pass 79 characters; a refusal names them.
TEST(CommandLineSplit, HelpLinesNameTheWordsOfAValue) {
    static constexpr std::array<std::string_view, 2> two{"text", "csv"};
    static constexpr std::array<std::string_view, 8> eight{"alpha", "bravo",   "charlie", "delta",
                                                           "echo",  "foxtrot", "golf",    "hotel"};
    constexpr std::array shown{OptionSpec{"--format", "", "FORMAT", "the form", "", two},
                               OptionSpec{"--medium", "-m", "MEDIUM", "the medium", "", eight}};
    // The first medium line is 78 characters and adding " echo," would make it 84, so the words
    // carry on after 23 blanks, in the summary's column.
    EXPECT_EQ(optionHelpLines(shown),
              (std::vector<std::string>{
                  "      --format FORMAT  the form: text (the default), csv",
                  "  -m, --medium MEDIUM  the medium: alpha (the default), bravo, charlie, delta,",
                  "                       echo, foxtrot, golf, hotel",
                  "  --                   end the options: every argument after it is a name",
              }));
    // valueWords joins the words with commas and puts "or" before the last, for the refusal that
    // names a value's words.
    EXPECT_EQ(valueWords(shown[0]), "text or csv");
    EXPECT_EQ(valueWords(shown[1]), "alpha, bravo, charlie, delta, echo, foxtrot, golf or hotel");
}

// Which options go together: each kind of rule, the first broken one told with what was typed
// put in its words, and a value that lifts a rule in any case.
TEST(OptionRules, TheFirstRuleBrokenIsToldWithWhatWasTyped) {
    static constexpr std::array<std::string_view, 2> forms{"text", "csv"};
    static constexpr OptionSpec formOption{"--form", "", "FORM", "form", "", forms};
    static constexpr std::array options{listOption, directoryOption, askOption,
                                        formOption, tagOption,       quietOption};
    // Rules are checked in this order and the first broken one is told: {other} becomes the other
    // option as typed, the last excludes argument lifts that rule when --form has that value in
    // any case, and takesNames allows one or two operands after VOLUME.
    static constexpr std::array rules{
        goesAlone(askOption, "--ask goes alone"),
        needs(formOption, listOption, "--form needs --list"),
        excludes(directoryOption, formOption, "{other} but text has no place", "text"),
        excludes(listOption, tagOption, "{other} and --list"),
        takesNames(directoryOption, 1, 2, "{count} names, {name} too many"),
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string want;  // empty when the options go together
    };
    const Case cases[] = {
        {{"--ask", "-q", "V"}, ""},
        {{"--ask", "-l", "V"}, "prog: --ask goes alone"},
        {{"-l", "--ask", "V"}, "prog: --ask goes alone"},
        {{"--form", "csv", "V"}, "prog: --form needs --list"},
        {{"-l", "--form", "csv", "-d", "D", "V", "A"}, "prog: --form but text has no place"},
        {{"-l", "--form", "TEXT", "-d", "D", "V", "A"}, ""},
        {{"-l", "--tag", "t", "V"}, "prog: --tag and --list"},
        {{"--tag", "t", "--tag", "u", "V"}, ""},
        {{"-d", "D", "V"}, "prog: 0 names,  too many"},
        {{"-d", "D", "V", "A", "B"}, ""},
        {{"-d", "D", "V", "A", "B", "\x1B"}, "prog: 3 names, \\x1B too many"},
        {{"-d", "D"}, "prog: 0 names,  too many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // No form is given, so the split lets any number of operands through and only takesNames
        // limits them; {name} is empty when there are too few, as the 0 names lines show.
        const Result<CommandLine, OptionError> split = splitCommandLine(c.arguments, options);
        ASSERT_TRUE(split.ok());
        // misfitLine gives nothing when the options go together, which value_or turns into the
        // empty want.
        EXPECT_EQ(misfitLine("prog", split.value(), rules).value_or(""), c.want);
    }
}

// A rule about an option its program does not take could never be broken.
TEST(OptionRules, EveryProgramsRulesAreAboutItsOwnOptions) {
    struct Case {
        std::string_view program;
        std::span<const OptionSpec> options;
        std::span<const OptionRule> rules;
    };
    const Case cases[] = {
        {"diskpeel", diskpeel::report::options, diskpeel::report::optionRules},
        {"magstrip", magstrip::report::options, magstrip::report::optionRules},
        {"headswap", headswap::report::options, headswap::report::optionRules},
        {"cardpeel", cardpeel::report::options, cardpeel::report::optionRules},
        {"diskpack", diskpack::report::options, diskpack::report::optionRules},
    };
    // Options are matched by long spelling rather than by address, so a rule may point at any
    // OptionSpec with a long name its program takes.
    const auto takes = [](std::span<const OptionSpec> options, const OptionSpec* option) {
        return std::any_of(options.begin(), options.end(),
                           [&](const OptionSpec& own) { return own.name == option->name; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        for (const OptionRule& rule : c.rules) {
            SCOPED_TRACE(rule.words);
            EXPECT_TRUE(takes(c.options, rule.option));
            EXPECT_TRUE(rule.other == nullptr || takes(c.options, rule.other));
            // Only the alone and names kinds leave the other option null; every other kind must
            // name one, and its program must take it.
            EXPECT_EQ(rule.other == nullptr,
                      rule.kind == OptionRule::Kind::alone || rule.kind == OptionRule::Kind::names);
        }
    }
}

TEST(Help, EveryProgramsHelpFitsATerminalAndNamesEveryOption) {
    struct Case {
        std::string_view program;
        std::vector<std::string> help;
        std::span<const OptionSpec> options;
    };
    const Case cases[] = {
        {"diskpeel", diskpeel::report::help(), diskpeel::report::options},
        {"magstrip", magstrip::report::help(), magstrip::report::options},
        {"headswap", headswap::report::help(), headswap::report::options},
        {"cardpeel", cardpeel::report::help(), cardpeel::report::options},
        {"diskpack", diskpack::report::help(), diskpack::report::options},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_FALSE(c.help.empty());
        // Every help opens with a Usage line naming the program.
        EXPECT_TRUE(c.help.front().starts_with("Usage: " + std::string(c.program) + " "));
        std::string all;
        for (const std::string& line : c.help) {
            // No line may pass 79 characters, so the help fits an 80-column terminal without
            // wrapping.
            EXPECT_LE(line.size(), 79U) << line;
            all += line + "\n";
        }
        for (const OptionSpec& option : c.options) {
            // Each option's long spelling must appear somewhere in the help, matched as plain
            // text.
            EXPECT_NE(all.find(std::string(option.name)), std::string::npos) << option.name;
        }
        EXPECT_NE(all.find("\nExit status:\n"), std::string::npos);
        // The help also needs an Exit status heading and an Example whose first line, indented two
        // blanks, runs the program itself.
        EXPECT_NE(all.find("\nExample:\n  " + std::string(c.program) + " "), std::string::npos);
    }
}

}  // namespace
}  // namespace lifcard
