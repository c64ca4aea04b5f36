// The options of a command line: which arguments ask for an option and which are operands
// (the names a program works on).
//
// Options come before the first operand; "--" ends them, so that every argument after it is an
// operand whatever it looks like. An argument counts as an option only when it is spelled like
// one: "-" followed by letters alone ("-l", "-ql"), or "--" followed by a word of letters,
// digits and hyphens that begins with a letter ("--list"), optionally with "=VALUE". Any other
// argument, "-x.lif", "-49", "-" and "/49" among them, is an operand, as it has always been. An
// option spelled so but not known is an error, never a name; so is an argument spelled as an
// option after the first operand (the user meant an option, and put it where none is read),
// and an operand past the most a program takes: no argument is ever passed over. Options are
// not bundled ("-ql" is not "-q -l"), and their case counts. An option is given once: given
// twice, the later would silently win, so it is refused, unless it is one that adds one more
// of what it asks for each time (diskpack's --remove). Empty arguments count as neither
// options nor operands, except as an option's value: an empty value is refused as a missing
// one ("-d ''" as "--directory=").
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.hpp"
#include "common/result.hpp"

namespace lifcard {

// One option a program takes. Its long name is also how the program asks for it. This table
// is the one home of a program's options: the command line, --help, and the tests that hold
// the manual pages' OPTIONS and the shell completion to it read it.
struct OptionSpec {
    std::string_view name;         // the long spelling, "--directory"
    std::string_view shortName;    // "-d", or empty
    std::string_view valueName;    // "DIR" when the option takes a value, else empty
    std::string_view summary;      // its line in the help text
    std::string_view otherName{};  // one more spelling, taken only exactly ("/?" on Windows)
    // The words the value may be, the default first; empty when it is no word from a list.
    std::span<const std::string_view> values{};
    bool repeatable = false;  // may be given more than once, each time adding one more
    // The first of `values` is what the run takes without the option (the help says so).
    bool firstIsDefault = true;

    [[nodiscard]] bool takesValue() const { return !valueName.empty(); }
};

// The words an option's value may be, as a refusal names them: "text, csv or json".
std::string valueWords(const OptionSpec& option);

// The options every program takes.
inline constexpr OptionSpec helpOption{"--help", "-h", "", "print this help and end",
#ifdef _WIN32
                                       "/?"
#else
                                       ""
#endif
};
inline constexpr OptionSpec versionOption{"--version", "", "", "print the version and end"};
inline constexpr OptionSpec quietOption{"--quiet", "-q", "",
                                        "print no report; failures still go to standard error"};

// What a program takes after its options: the operands of its synopsis ("VOLUME [FILE...]"),
// the first of them, which the options go before ("VOLUME"), and the most it takes.
struct OperandForm {
    static constexpr std::size_t anyNumber = std::numeric_limits<std::size_t>::max();

    std::string_view synopsis;
    std::string_view first;
    std::size_t most = anyNumber;
};

// The exit status of a command line the program does not take.
inline constexpr int commandLineErrorStatus = 2;

// The arguments split: the options given, with their values, and the operands.
class CommandLine {
  public:
    CommandLine(std::vector<std::pair<std::string_view, std::string>> given,
                std::vector<std::string> operands)
        : given_(std::move(given)), operands_(std::move(operands)) {}

    // True when `option` was given.
    [[nodiscard]] bool has(const OptionSpec& option) const;
    // The value of the last `option` given, or empty text when it was not given.
    [[nodiscard]] std::string value(const OptionSpec& option) const;
    // The values of every `option` given, in the order given.
    [[nodiscard]] std::vector<std::string> values(const OptionSpec& option) const;
    // The operands; operand n counts from 1.
    [[nodiscard]] const Arguments& operands() const { return operands_; }
    // The long names of the options given, in the order given.
    [[nodiscard]] std::vector<std::string_view> givenNames() const;

  private:
    std::vector<std::pair<std::string_view, std::string>> given_;  // long name -> value
    Arguments operands_;
};

// Why a command line is not taken.
struct OptionError {
    enum class Kind {
        unknown,       // no option of the program is spelled so
        missingValue,  // an option that takes a value, without one
        afterOperand,  // an option after the first operand
        extraOperand,  // an operand past the most the program takes
        repeated,      // an option given a second time that is taken once
    };
    Kind kind;
    std::string argument;  // as it was typed
};

// One rule of which options go together. An option that would do nothing in its company (or
// with the names given) is refused before anything is read or written, so that no run quietly
// drops what the user asked for. Each program keeps its rules as a table beside its options,
// the one home of what they make pointless together; misfitLine checks every program's alike.
//
// The refusal's words may name what was typed: "{other}" the other option's long name,
// "{count}" the number of names after the first, "{name}" the first name past the most taken.
struct OptionRule {
    enum class Kind {
        alone,     // `option` goes with no other option but --quiet
        excludes,  // `option` goes without `other`, unless `other`'s value is `unlessValue`
        needs,     // `option` goes only with `other`
        names,     // with `option`, the names after the first number `fewest` to `most`
    };
    Kind kind;
    const OptionSpec* option;
    const OptionSpec* other;
    std::size_t fewest;
    std::size_t most;
    std::string_view unlessValue;  // compared in any case, as the words of a value are taken
    std::string_view words;        // the refusal, after "PROGRAM: "
};

// `option` goes with no option but --quiet.
constexpr OptionRule goesAlone(const OptionSpec& option, std::string_view words) {
    return {OptionRule::Kind::alone, &option, nullptr, 0, 0, {}, words};
}

// `option` and `other` do not go together; with `unlessValue`, only while `other`'s value is
// another.
constexpr OptionRule excludes(const OptionSpec& option, const OptionSpec& other,
                              std::string_view words, std::string_view unlessValue = {}) {
    return {OptionRule::Kind::excludes, &option, &other, 0, 0, unlessValue, words};
}

// `option` goes only with `other`.
constexpr OptionRule needs(const OptionSpec& option, const OptionSpec& other,
                           std::string_view words) {
    return {OptionRule::Kind::needs, &option, &other, 0, 0, {}, words};
}

// With `option`, the names after the first number `fewest` to `most`.
constexpr OptionRule takesNames(const OptionSpec& option, std::size_t fewest, std::size_t most,
                                std::string_view words) {
    return {OptionRule::Kind::names, &option, nullptr, fewest, most, {}, words};
}

// The line a program writes to standard error for the first of `rules` that `commandLine`
// breaks, "PROGRAM: WORDS" with what was typed filled in; nothing when it breaks none.
std::optional<std::string> misfitLine(std::string_view program, const CommandLine& commandLine,
                                      std::span<const OptionRule> rules);

// True when `argument`, before the first operand, asks for an option.
bool isSpelledAsOption(std::string_view argument);

// Splits `arguments` (without the program's name) into the options of `known` and the
// operands `form` takes.
Result<CommandLine, OptionError> splitCommandLine(std::vector<std::string> arguments,
                                                  std::span<const OptionSpec> known,
                                                  const OperandForm& form = {});

// The line a program writes to standard error for a command line it does not take, which
// says how to mend it: "PROGRAM: unknown option OPT (try --help)", "PROGRAM: option OPT needs a
// value (try --help)", "PROGRAM: OPT comes after VOLUME; options go first: PROGRAM
// [OPTIONS] VOLUME [FILE...]", "PROGRAM: one name too many (NAME): PROGRAM [OPTIONS] CARD
// [FILE]" or "PROGRAM: OPT is given twice; it is taken once (try --help)"; the argument as
// shownName shows it.
std::string optionErrorLine(std::string_view program, const OptionError& error,
                            const OperandForm& form = {});

// The options part of a help text: one line per option, its spellings (and value) in a column
// of their own, then its summary and the words its value may be ("9114 (the default), 82161,
// ..."), carried on in that column past the terminal's 79 characters; the last line is for
// "--".
std::vector<std::string> optionHelpLines(std::span<const OptionSpec> known);

// What --help tells, in the layout every program shares.
struct HelpText {
    std::string_view program;
    std::string_view synopsis;  // the arguments after the program's name
    std::vector<std::string_view> description;
    OperandForm operands;  // what the options come before, and how many operands it takes
    std::span<const OptionSpec> options;
    // "  0  ..." lines; the line of status 2 is added (an unknown option or one after the
    // first operand, an option given twice, an option without its value when an option takes
    // one, a name too many when the operands are counted)
    std::vector<std::string_view> exitStatuses;
    std::vector<std::string_view> example;
};

// The lines of the help text: "Usage: PROGRAM SYNOPSIS", the description, the options, the
// exit statuses and the example, in blocks parted by empty lines.
std::vector<std::string> helpLines(const HelpText& help);

// "PROGRAM (lifcard) VERSION", what --version prints.
std::string versionLine(std::string_view program);

}  // namespace lifcard
