// The suite's console: report text on standard output, failure lines on standard error.
//
// Every line ends in CR LF on every platform; no locale, no translation. Standard output is
// collected and written in large pieces; `flush` pushes it out at once (the progress lines are
// flushed before slow steps). A standard output that can no longer be written (a closed pipe)
// never stops the run: the rest of the report is dropped, and the run's end tells of it once.
// A capturing console keeps both streams in memory, so that console text can be checked
// in-process. A silenced console (--quiet) drops standard output and writes standard error
// as before.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/options.hpp"
#include "common/result.hpp"

namespace lifcard {

inline constexpr std::string_view lineEnd = "\r\n";

class Console {
  public:
    enum class Target { standardStreams, capture };

    explicit Console(Target target = Target::standardStreams) : target_(target) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // Text without a line end.
    void write(std::string_view text);
    // Text followed by CR LF.
    void line(std::string_view text = {});
    // Each text followed by CR LF.
    void lines(const std::vector<std::string>& texts);
    // Pushes pending standard output to the console now.
    void flush();
    // Writes raw text to standard error, after flushing standard output so the two keep order.
    void writeError(std::string_view text);
    // A line on standard error: text followed by CR LF.
    void errorLine(std::string_view text);

    // A note on standard error, "PROGRAM: note: TEXT": advice that changes nothing of the run
    // or its exit status, told apart from failures by its word "note".
    void note(std::string_view program, std::string_view text);
    // Each of `texts` as a note.
    void notes(std::string_view program, const std::vector<std::string>& texts);

    // Drops standard output from now on: no banner, no report.
    void silenceOutput() { silenced_ = true; }
    // Sends the report to standard error from now on, so that standard output carries the
    // bytes of data() alone (a file written to standard output).
    void reportOnStandardError() { reportOnError_ = true; }
    // Standard output was closed when the run began: the report may go nowhere, but the data
    // a run writes there (a file with -O, a listing for scripts) fails as a write would.
    void outputClosedAtStart() { closedAtStart_ = true; }
    // Writes `bytes` to standard output as they are, whether the report is silenced or not. A
    // failure is kept as outputError(); on a standard output closed when the run began, every
    // call fails, an empty one too (an empty file handed over).
    void data(ByteView bytes);
    // A line on standard error only while standard output is silenced: how a failure that
    // only the report tells of ("Nonexistent!", a refusal line) still reaches the user.
    void silencedErrorLine(std::string_view text);

    // The first failure to write standard output, if there was one.
    [[nodiscard]] const std::optional<SystemError>& outputError() const { return outputError_; }

    // What a capturing console has collected.
    [[nodiscard]] const std::string& output() const { return output_; }
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    Target target_;
    std::string output_;  // pending text (standard streams) or everything (capture)
    std::string error_;   // everything written to standard error (capture only)
    std::optional<SystemError> outputError_;
    bool silenced_ = false;
    bool reportOnError_ = false;
    bool closedAtStart_ = false;
};

// The four opening lines of every run: empty, the title, the notice line, empty.
void printBanner(Console& console, std::string_view title);

// How a run ended before it began its work.
struct RunEnded {
    int exitStatus;
};

// The start of every run, before the banner: splits the arguments by the program's `options`
// and the `operands` it takes (common/options.hpp). A command line the program does not take
// ends the run at once (its line on standard error, exit status 2), and so do --help (the lines of
// `help`) and --version (the version line), both printed even with --quiet and whatever else is
// given; then options that break one of the program's `rules` (options that do not go
// together) end it as a command line it does not take. --quiet silences standard output.
// The help text is made only when --help asks for it (`help` returns its lines), so that no
// other run pays for building it. Returns the command line to run with, or how the run ended.
using HelpLines = std::vector<std::string> (*)();
Result<CommandLine, RunEnded> takeOptions(Console& console, std::string_view program,
                                          std::vector<std::string> arguments,
                                          std::span<const OptionSpec> options,
                                          std::span<const OptionRule> rules,
                                          const OperandForm& operands, HelpLines help);

// The opening of every program's main, in one call: the run's start (prepareSignals: closed
// standard streams opened on the null device, the signals handled), then the program's
// arguments taken by takeOptions. Returns the command line to run with, or how the run ended.
Result<CommandLine, RunEnded> startRun(Console& console, std::string_view program, int argc,
                                       char** argv, std::span<const OptionSpec> options,
                                       std::span<const OptionRule> rules,
                                       const OperandForm& operands, HelpLines help);

// Ends the progress line of an input that could not be read, and says why: `word` ("Unreadable!")
// and "PROGRAM: cannot ACTION NAME: REASON" on standard error. When an interruption stopped the
// reading, the input is not at fault: the line ends with nothing more, and the run then ends by
// the signal (endRun).
void endProgressOnFailedRead(Console& console, std::string_view program, std::string_view word,
                             const SystemError& error);

// The end of every run: flushes the report, tells once on standard error that standard output
// could not be written ("PROGRAM: cannot write standard output: REASON", and exit status 1),
// and ends the process by the signal that interrupted the run, if one did. Returns the exit
// status.
int endRun(Console& console, std::string_view program, int exitStatus);

}  // namespace lifcard
