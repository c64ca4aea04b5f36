// Console output in the suite's conventions, and the number formatting its reports use.
#include "common/console.hpp"

#include "common/format.hpp"
#include "common/system.hpp"

namespace lifcard {

namespace {

// Pending standard output is pushed out once it grows past this, so long walks stream. A
// few pages: each page a report first writes costs a fault, a dearer thing than a write.
constexpr std::size_t flushThreshold = std::size_t{16} * 1024;

}  // namespace

Console::~Console() {
    flush();
}

void Console::write(std::string_view text) {
    if (silenced_) {
        return;
    }
    if (reportOnError_) {
        writeError(text);
        return;
    }
    if (output_.capacity() < flushThreshold && target_ == Target::standardStreams) {
        // Room for all that is pushed out at once, so that a long report is not copied each
        // time the text grows.
        output_.reserve(flushThreshold + text.size());
    }
    output_.append(text);
    if (target_ == Target::standardStreams && output_.size() >= flushThreshold) {
        flush();
    }
}

void Console::line(std::string_view text) {
    write(text);
    write(lineEnd);
}

void Console::lines(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        line(text);
    }
}

void Console::flush() {
    if (target_ == Target::standardStreams && !output_.empty()) {
        if (!outputError_) {
            if (Status written = writeStandardStream(StandardStream::output, output_);
                !written.ok()) {
                outputError_ = written.error();
            }
        }
        output_.clear();
    }
}

void Console::data(ByteView bytes) {
    // A char and a std::uint8_t have the same size and alignment; the view only reads.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (target_ == Target::capture) {
        output_.append(text);
        return;
    }
    flush();
    // What was asked for on a standard output closed at the start reaches no one, however
    // little it is: an empty file handed over fails as a longer one does.
    if (closedAtStart_ && !outputError_) {
        outputError_ = SystemError{"write", "standard output", "it was closed when the run began"};
    }
    if (!outputError_ && !text.empty()) {
        if (Status written = writeStandardStream(StandardStream::output, text); !written.ok()) {
            outputError_ = written.error();
        }
    }
}

void Console::writeError(std::string_view text) {
    if (target_ == Target::capture) {
        error_.append(text);
        return;
    }
    flush();
    // Standard error is where failures are told; when it cannot be written, nothing can be.
    static_cast<void>(writeStandardStream(StandardStream::error, text));
}

void Console::errorLine(std::string_view text) {
    writeError(std::string(text).append(lineEnd));
}

void Console::note(std::string_view program, std::string_view text) {
    errorLine(noteLine(program, text));
}

void Console::notes(std::string_view program, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        note(program, text);
    }
}

void Console::silencedErrorLine(std::string_view text) {
    if (silenced_) {
        errorLine(text);
    }
}

void printBanner(Console& console, std::string_view title) {
    console.lines(bannerLines(title));
}

Result<CommandLine, RunEnded> takeOptions(Console& console, std::string_view program,
                                          std::vector<std::string> arguments,
                                          std::span<const OptionSpec> options,
                                          std::span<const OptionRule> rules,
                                          const OperandForm& operands, HelpLines help) {
    Result<CommandLine, OptionError> commandLine =
        splitCommandLine(std::move(arguments), options, operands);
    if (!commandLine.ok()) {
        console.errorLine(optionErrorLine(program, commandLine.error(), operands));
        return RunEnded{endRun(console, program, commandLineErrorStatus)};
    }
    if (commandLine.value().has(helpOption)) {
        console.lines(help());
        return RunEnded{endRun(console, program, 0)};
    }
    if (commandLine.value().has(versionOption)) {
        console.line(versionLine(program));
        return RunEnded{endRun(console, program, 0)};
    }
    if (const std::optional<std::string> misfit = misfitLine(program, commandLine.value(), rules)) {
        console.errorLine(*misfit);
        return RunEnded{endRun(console, program, commandLineErrorStatus)};
    }
    if (commandLine.value().has(quietOption)) {
        console.silenceOutput();
    }
    return std::move(commandLine.value());
}

Result<CommandLine, RunEnded> startRun(Console& console, std::string_view program, int argc,
                                       char** argv, std::span<const OptionSpec> options,
                                       std::span<const OptionRule> rules,
                                       const OperandForm& operands, HelpLines help) {
    if (prepareSignals()) {
        console.outputClosedAtStart();
    }
    return takeOptions(console, program, commandLineArguments(argc, argv), options, rules, operands,
                       help);
}

void endProgressOnFailedRead(Console& console, std::string_view program, std::string_view word,
                             const SystemError& error) {
    if (interruption() != 0) {
        console.line();
        return;
    }
    console.line(word);
    console.errorLine(cannotLine(program, error));
}

int endRun(Console& console, std::string_view program, int exitStatus) {
    console.flush();
    if (console.outputError()) {
        console.errorLine(cannotLine(program, *console.outputError()));
        exitStatus = 1;
    }
    endIfInterrupted();
    return exitStatus;
}

}  // namespace lifcard
