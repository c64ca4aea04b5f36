// Splitting a command line into options and operands, and the lines that tell of them.
#include "common/options.hpp"

#include <algorithm>
#include <optional>

#include "common/format.hpp"
#include "lifcard/version.hpp"

namespace lifcard {

namespace {

// Both the argument that ends the options and the prefix of every long option spelling.
constexpr std::string_view endOfOptions = "--";

// ASCII only, so the test does not vary with the locale as std::isalpha would.
bool isAsciiLetter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

bool isAsciiDigit(char character) {
    return character >= '0' && character <= '9';
}

// The option that `spelling` names exactly, if one does.
const OptionSpec* optionSpelled(std::string_view spelling, std::span<const OptionSpec> known) {
    // Matching is exact and counts case, with no abbreviations; the empty-spelling test keeps an
    // option lacking a short or other name from matching an empty word.
    const auto found = std::find_if(known.begin(), known.end(), [&](const OptionSpec& option) {
        return !spelling.empty() && (spelling == option.name || spelling == option.shortName ||
                                     spelling == option.otherName);
    });
    return found == known.end() ? nullptr : &*found;
}

// The spellings of an option as its help line shows them: "-d, --directory DIR".
std::string spellingsOf(const OptionSpec& option) {
    // Four blanks stand where a two-byte short name with its comma and blank would be, so the long
    // names line up.
    std::string spellings =
        option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
    spellings.append(option.name);
    if (option.takesValue()) {
        spellings.append(" ").append(option.valueName);
    }
    if (!option.otherName.empty()) {
        spellings.append(", ").append(option.otherName);
    }
    return spellings;
}

// The widest line a help text has, so that it fits an 80-column terminal.
constexpr std::size_t helpWidth = 79;

// The option's help lines: its spellings, then its summary from `column` on, the words of the
// summary carried on to lines of their own in that column where one would be too wide.
std::vector<std::string> wrappedHelpLines(std::string_view spellings, std::size_t column,
                                          std::string_view summary) {
    std::vector<std::string> lines{"  " + std::string(spellings)};
    // The spellings, after two blanks, are padded out to the column, so the summary begins at
    // column + 2, where the carried-on lines begin too.
    lines.back().append(column - spellings.size(), ' ');
    std::size_t begin = 0;
    bool first = true;
    while (begin < summary.size()) {
        // At the last word find gives npos, which the min clamps to the summary's end; two blanks
        // in a row give an empty word.
        const std::size_t end = std::min(summary.find(' ', begin), summary.size());
        const std::string_view word = summary.substr(begin, end - begin);
        const bool fits = lines.back().size() + 1 + word.size() <= helpWidth;
        // The first word on a line is placed even when too wide, so a word longer than a line
        // cannot loop forever.
        if (!first && !fits) {
            lines.emplace_back(column + 2, ' ');
            first = true;
        }
        lines.back().append(first ? "" : " ").append(word);
        first = false;
        // Steps past the blank; after the last word this passes the end and the loop stops.
        begin = end + 1;
    }
    return lines;
}

}  // namespace

bool CommandLine::has(const OptionSpec& option) const {
    // given_ holds each option under its long name whatever spelling was typed, so any spelling
    // answers here.
    return std::any_of(given_.begin(), given_.end(),
                       [&](const auto& entry) { return entry.first == option.name; });
}

std::string CommandLine::value(const OptionSpec& option) const {
    // Searched from the end, so the last value given wins; an empty string when the option is
    // absent.
    const auto last = std::find_if(given_.rbegin(), given_.rend(),
                                   [&](const auto& entry) { return entry.first == option.name; });
    return last == given_.rend() ? std::string() : last->second;
}

std::vector<std::string> CommandLine::values(const OptionSpec& option) const {
    // Every value, in the order typed, for a repeatable option.
    std::vector<std::string> found;
    for (const auto& [name, value] : given_) {
        if (name == option.name) {
            found.push_back(value);
        }
    }
    return found;
}

// Long names in the order given, repeats included.
std::vector<std::string_view> CommandLine::givenNames() const {
    std::vector<std::string_view> names;
    for (const auto& entry : given_) {
        names.push_back(entry.first);
    }
    return names;
}

namespace {

bool sameInAnyCase(std::string_view left, std::string_view right) {
    // ASCII-only folding, used to match an option's value against a rule's unlessValue.
    const auto lower = [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// The names after the first (the FILEs, NAMEs or OUTPUT after a volume or card).
std::size_t namesAfterFirst(const CommandLine& commandLine) {
    const std::size_t names = commandLine.operands().count();
    // The first name (the volume or card) is not counted, and no names at all count as zero.
    return names > 0 ? names - 1 : 0;
}

// True when `commandLine` breaks `rule`.
bool breaks(const OptionRule& rule, const CommandLine& commandLine) {
    // A rule binds only when its own option was given.
    if (!commandLine.has(*rule.option)) {
        return false;
    }
    switch (rule.kind) {
        case OptionRule::Kind::alone: {
            const std::vector<std::string_view> given = commandLine.givenNames();
            // Operands are not among the given names, so an alone option may still take names;
            // only another option besides the quiet one breaks it.
            return std::any_of(given.begin(), given.end(), [&](std::string_view name) {
                return name != rule.option->name && name != quietOption.name;
            });
        }
        case OptionRule::Kind::excludes:
            // With unlessValue set, the other option is allowed when its last value equals that
            // word ignoring ASCII case.
            return commandLine.has(*rule.other) &&
                   (rule.unlessValue.empty() ||
                    !sameInAnyCase(commandLine.value(*rule.other), rule.unlessValue));
        case OptionRule::Kind::needs:
            return !commandLine.has(*rule.other);
        case OptionRule::Kind::names:
            // The names after the first must number from fewest to most, both ends included.
            return namesAfterFirst(commandLine) < rule.fewest ||
                   namesAfterFirst(commandLine) > rule.most;
    }
    return false;
}

// The rule's words with what was typed put in for its marks.
std::string filledWords(const OptionRule& rule, const CommandLine& commandLine) {
    const std::size_t after = namesAfterFirst(commandLine);
    // Each mark gets empty text where it does not apply; {name} is filled only when more names
    // were given than the rule allows.
    const std::pair<std::string_view, std::string> marks[] = {
        {"{other}", rule.other != nullptr ? std::string(rule.other->name) : std::string()},
        {"{count}", decimal(static_cast<std::int64_t>(after))},
        {"{name}",
         after > rule.most ? shownName(commandLine.operands().at(rule.most + 2)) : std::string()},
    };
    std::string words(rule.words);
    for (const auto& [mark, text] : marks) {
        // The search resumes after the inserted text, so text holding the mark itself is not
        // replaced again and the loop ends.
        for (std::size_t at = words.find(mark); at != std::string::npos;
             at = words.find(mark, at + text.size())) {
            words.replace(at, mark.size(), text);
        }
    }
    return words;
}

}  // namespace

std::optional<std::string> misfitLine(std::string_view program, const CommandLine& commandLine,
                                      std::span<const OptionRule> rules) {
    // Rules are tried in their order and only the first one broken is told, so the order of the
    // table decides which message a user sees.
    for (const OptionRule& rule : rules) {
        if (breaks(rule, commandLine)) {
            return std::string(program) + ": " + filledWords(rule, commandLine);
        }
    }
    return std::nullopt;
}

bool isSpelledAsOption(std::string_view argument) {
    // A long spelling counts when the word before any "=" starts with a letter and holds only
    // letters, digits and hyphens: "--out=x" counts, "--" and "--9" do not.
    if (argument.starts_with(endOfOptions)) {
        std::string_view word = argument.substr(endOfOptions.size());
        word = word.substr(0, word.find('='));
        return !word.empty() && isAsciiLetter(word.front()) &&
               std::all_of(word.begin(), word.end(), [](char character) {
                   return isAsciiLetter(character) || isAsciiDigit(character) || character == '-';
               });
    }
    // A short one is "-" followed by letters only: "-d" counts, while "-", "-5" and "/?" stay
    // names.
    return argument.size() >= 2 && argument.front() == '-' &&
           std::all_of(argument.begin() + 1, argument.end(), isAsciiLetter);
}

Result<CommandLine, OptionError> splitCommandLine(std::vector<std::string> arguments,
                                                  std::span<const OptionSpec> known,
                                                  const OperandForm& form) {
    std::vector<std::pair<std::string_view, std::string>> given;
    std::vector<std::string> operands;
    bool optionsEnded = false;  // by "--"
    const auto takeOperand = [&](std::string& argument) -> std::optional<OptionError> {
        // The name past form.most is refused, not dropped.
        if (operands.size() == form.most) {
            return OptionError{OptionError::Kind::extraOperand, argument};
        }
        operands.push_back(std::move(argument));
        return std::nullopt;
    };
    std::size_t next = 0;
    while (next < arguments.size()) {
        std::string& argument = arguments[next];
        if (argument.empty()) {  // counts as neither an option nor a name
            ++next;
            continue;
        }
        // Only the first "--" ends the options; any later one is taken as a name.
        if (!optionsEnded && argument == endOfOptions) {
            optionsEnded = true;
            ++next;
            continue;
        }
        // After "--" every argument is an operand; after the first operand, so is one not
        // spelled as an option ("/?" included), and one spelled so is refused below.
        if (optionsEnded || (!operands.empty() && !isSpelledAsOption(argument))) {
            if (std::optional<OptionError> refused = takeOperand(argument)) {
                return std::move(*refused);
            }
            ++next;
            continue;
        }
        std::string_view spelling = argument;
        const OptionSpec* option = optionSpelled(spelling, known);
        std::optional<std::string> attached;  // the VALUE of "--name=VALUE"
        // The exact spelling is tried first; only when none matches is "--name=VALUE" split at its
        // first "=".
        if (option == nullptr && argument.starts_with(endOfOptions)) {
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                spelling = std::string_view(argument).substr(0, equals);
                option = optionSpelled(spelling, known);
                // An option that takes no value, written with "=", is left unknown, and the
                // refusal below reports it as an unknown option.
                if (option != nullptr && !option->takesValue()) {
                    option = nullptr;
                }
                // The value after "=" may be empty, as in "--dir=", which then counts as missing.
                attached = argument.substr(equals + 1);
            }
        }
        if (option == nullptr) {
            // An unknown argument shaped as an option is refused; any other, such as "-5" or "/?",
            // becomes a name.
            if (isSpelledAsOption(argument)) {
                return OptionError{OptionError::Kind::unknown, argument};
            }
            if (std::optional<OptionError> refused = takeOperand(argument)) {
                return std::move(*refused);
            }
            ++next;
            continue;
        }
        if (!operands.empty()) {
            // Only a known option shaped as one reaches this after a name.
            return OptionError{OptionError::Kind::afterOperand, std::string(spelling)};
        }
        ++next;
        std::string value;
        if (option->takesValue()) {
            if (attached) {
                value = std::move(*attached);
            } else if (next < arguments.size()) {
                // The next argument is taken whatever it looks like, even "--" or "-x"; an empty
                // one, or none at all, counts as missing.
                value = arguments[next++];
            }
            if (value.empty()) {
                return OptionError{OptionError::Kind::missingValue, std::string(spelling)};
            }
        }
        // Compared by long name, so "-d" then "--directory" is a repetition too.
        if (!option->repeatable &&
            std::any_of(given.begin(), given.end(),
                        [&](const auto& earlier) { return earlier.first == option->name; })) {
            return OptionError{OptionError::Kind::repeated, std::string(spelling)};
        }
        // An option that takes no value is stored with an empty string.
        given.emplace_back(option->name, std::move(value));
    }
    return CommandLine(std::move(given), std::move(operands));
}

std::string optionErrorLine(std::string_view program, const OptionError& error,
                            const OperandForm& form) {
    std::string line(program);
    // The usage line closes the two messages about where names go.
    const std::string usage = std::string(program) + " [OPTIONS] " + std::string(form.synopsis);
    switch (error.kind) {
        case OptionError::Kind::unknown:
            return line.append(": unknown option ")
                .append(shownName(error.argument))
                .append(" (try --help)");
        case OptionError::Kind::missingValue:
            return line.append(": option ")
                .append(shownName(error.argument))
                .append(" needs a value (try --help)");
        case OptionError::Kind::afterOperand:
            // With no first name in the form, the message says "the names".
            return line.append(": ")
                .append(shownName(error.argument))
                .append(" comes after ")
                .append(form.first.empty() ? "the names" : form.first)
                .append("; options go first: ")
                .append(usage);
        case OptionError::Kind::repeated:
            return line.append(": ")
                .append(shownName(error.argument))
                .append(" is given twice; it is taken once (try --help)");
        case OptionError::Kind::extraOperand:
            return line.append(": one name too many (")
                .append(shownName(error.argument))
                .append("): ")
                .append(usage);
    }
    return line;
}

std::string valueWords(const OptionSpec& option) {
    std::string words;
    // Joined as a list: three values give "a, b or c", two give "a or b", one gives just itself.
    for (std::size_t i = 0; i < option.values.size(); ++i) {
        if (i > 0) {
            words.append(i + 1 == option.values.size() ? " or " : ", ");
        }
        words.append(option.values[i]);
    }
    return words;
}

std::vector<std::string> optionHelpLines(std::span<const OptionSpec> known) {
    // The column starts no narrower than "--", whose line closes the list, and sits two blanks
    // past the widest spellings.
    std::size_t column = endOfOptions.size();
    for (const OptionSpec& option : known) {
        column = std::max(column, spellingsOf(option).size());
    }
    column += 2;
    std::vector<std::string> lines;
    for (const OptionSpec& option : known) {
        std::string summary(option.summary);
        for (std::size_t i = 0; i < option.values.size(); ++i) {
            // The values follow the summary, as ": a (the default), b" when the first is the
            // default.
            summary.append(i == 0 ? ": " : ", ").append(option.values[i]);
            if (i == 0 && option.firstIsDefault) {
                summary.append(" (the default)");
            }
        }
        const std::vector<std::string> optionLines =
            wrappedHelpLines(spellingsOf(option), column, summary);
        lines.insert(lines.end(), optionLines.begin(), optionLines.end());
    }
    const std::vector<std::string> endLines = wrappedHelpLines(
        endOfOptions, column, "end the options: every argument after it is a name");
    lines.insert(lines.end(), endLines.begin(), endLines.end());
    return lines;
}

// The sections come in a fixed order: usage with the help and version forms, description, options,
// exit statuses, then an example.
std::vector<std::string> helpLines(const HelpText& help) {
    std::vector<std::string> lines;
    const std::string program(help.program);
    lines.push_back("Usage: " + program + " " + std::string(help.synopsis));
    lines.push_back("       " + program + " " + std::string(helpOption.name) + " | " +
                    std::string(versionOption.name));
    lines.emplace_back();
    lines.insert(lines.end(), help.description.begin(), help.description.end());
    lines.emplace_back();
    lines.push_back("Options, before " + std::string(help.operands.first) + ":");
    const std::vector<std::string> options = optionHelpLines(help.options);
    lines.insert(lines.end(), options.begin(), options.end());
    lines.emplace_back();
    lines.emplace_back("Exit status:");
    lines.insert(lines.end(), help.exitStatuses.begin(), help.exitStatuses.end());
    // The refusals listed are only those this program can give: a missing value only when some
    // option takes one, an extra name only when names are limited.
    const bool takesValues =
        std::any_of(help.options.begin(), help.options.end(),
                    [](const OptionSpec& option) { return option.takesValue(); });
    std::string notTaken = "an unknown option or one after " + std::string(help.operands.first) +
                           ", an option given twice";
    if (takesValues) {
        notTaken.append(", an option without its value");
    }
    if (help.operands.most != OperandForm::anyNumber) {
        notTaken.append(", a name too many");
    }
    // Wrapped at a word to fit a terminal of 80 columns, under the text of the line before.
    constexpr std::size_t width = 79;
    // Words wrap under the text after the status number, not under the number.
    std::string line = "  " + decimal(commandLineErrorStatus) + "  ";
    const std::size_t indent = line.size();
    std::size_t at = 0;
    while (at < notTaken.size()) {
        std::size_t end = notTaken.find(' ', at);
        end = end == std::string::npos ? notTaken.size() : end;
        // A word that would reach column 79 goes to a new line unless the line holds no word yet,
        // so with its trailing blank cut a line has at most 78 characters.
        if (line.size() > indent && line.size() + (end - at) >= width) {
            // Each word is followed by a blank, cut here from the finished line.
            lines.push_back(line.substr(0, line.size() - 1));
            line = std::string(indent, ' ');
        }
        line.append(notTaken, at, end - at).append(" ");
        at = end + 1;
    }
    lines.push_back(line.substr(0, line.size() - 1));
    lines.emplace_back();
    lines.emplace_back("Example:");
    lines.insert(lines.end(), help.example.begin(), help.example.end());
    return lines;
}

std::string versionLine(std::string_view program) {
    return std::string(program) + " (lifcard) " + std::string(lifcardVersion);
}

}  // namespace lifcard
