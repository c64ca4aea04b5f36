// magstrip: turns one HP-71 file, a LIF file or a plain text file, into a card image.
//
// The card image is an HP 48/49 binary object holding a character string: the card magic and
// the file cut into card tracks of up to 1300 nibbles. The switch "/49" or "-49" selects the
// HP 49 object header instead of the HP 48 one. The input is read and closed before the card
// image is written; the card replaces only a card image or an empty file of its name. The
// option --lif-text takes a lone LIF file of a text type through its lines, to the card of the
// text file the volume extractor would write for it; --text takes any file as a text file.
// Advice that changes nothing of the run goes to standard error as notes.
#include <algorithm>
#include <string>
#include <vector>

#include "card/card_writer.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "magstrip/converter.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/report.hpp"
#include "magstrip/run.hpp"
#include "magstrip/text_input.hpp"

using namespace lifcard;
using namespace lifcard::magstrip;

namespace {

constexpr std::string_view program = "magstrip";

// FailWith: the refusal line on standard output, then what the system said, if it said
// anything, and the report of the aborted operation on standard error. Returns the exit status
// of the aborted run.
// The notes that say what to do follow the abort report.
int failWith(Console& console, const std::string& inputPath, const Refusal& refusal,
             const std::optional<SystemError>& cause = std::nullopt,
             const std::vector<std::string>& notes = {}) {
    console.line(report::refusalLine(refusal));
    if (cause) {
        console.errorLine(cannotLine(program, *cause));
    } else {
        console.silencedErrorLine(aboutLine(program, inputPath, refusal.message));
    }
    console.writeError(report::abortReport);
    console.notes(program, notes);
    return endRun(console, program, 1);
}

// True when the switch or the input is an option mistyped ("--49"): an argument that begins
// with "--" in the place of a name, unless "--" has ended the options.
bool isMistypedOption(std::string_view operand, const std::vector<std::string>& arguments) {
    return operand.starts_with("--") && operand.size() > 2 &&
           std::find(arguments.begin(), arguments.end(), "--") == arguments.end();
}

// Hands the file to `reading` piece by piece, as long as it wants more.
template <typename Reading>
Result<InputReading> readInPieces(InputFile& file, Reading& reading) {
    if (const Status read = file.readPieces([&](ByteView piece) { return reading.feed(piece); });
        !read.ok()) {
        return read.error();
    }
    return reading.finish();
}

// What the input path makes of the input file, and which file that was.
struct ReadInput {
    InputReading reading;
    FileIdentity file;
};

// Reads what the input path needs of the file: a text file, or a lone LIF text file, piece by
// piece until its text is complete or too large; a LIF file no further than its entry and the
// largest body. The file is closed again before the card image is written.
Result<ReadInput> readInputFile(const std::string& fileName, std::string_view inputName,
                                InputPath path) {
    Result<InputFile> opened = InputFile::open(fileName);
    if (!opened.ok()) {
        return opened.error();
    }
    InputFile& file = opened.value();
    const auto read = [&]() -> Result<InputReading> {
        if (path == InputPath::text) {
            TextFileReading text(inputName);
            return readInPieces(file, text);
        }
        if (path == InputPath::lifText) {
            LifTextFileReading lifText;
            return readInPieces(file, lifText);
        }
        const Result<ByteBuffer> prefix = file.readAtMost(largestInputRead);
        if (!prefix.ok()) {
            return prefix.error();
        }
        return readLifFile(prefix.value(), inputName, file.knownSize());
    };
    Result<InputReading> reading = read();
    if (!reading.ok()) {
        return reading.error();
    }
    return ReadInput{std::move(reading.value()), file.identity()};
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, report::options, report::optionRules,
                 report::operands, report::help);
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const Arguments& arguments = commandLine.value().operands();
    const bool hp49Target = isHp49Switch(arguments.at(1));
    const std::size_t inputPosition = hp49Target ? 2 : 1;
    if (const std::string_view first = arguments.at(inputPosition);
        isMistypedOption(first, commandLineArguments(argc, argv))) {
        console.errorLine(
            optionErrorLine(program, {OptionError::Kind::unknown, std::string(first)}));
        return endRun(console, program, commandLineErrorStatus);
    }
    // The switch goes first: in another place it would be taken for a name, and the card
    // written under it ("/49" at the root of the file system).
    for (std::size_t n = 2; n <= arguments.count(); ++n) {
        if (isHp49Switch(arguments.at(n))) {
            console.errorLine(report::misplacedSwitchLine(arguments.at(n), n));
            return endRun(console, program, commandLineErrorStatus);
        }
    }
    if (arguments.count() > inputPosition + 1) {  // the third name, without the switch
        console.errorLine(optionErrorLine(
            program, {OptionError::Kind::extraOperand, std::string(arguments.at(3))},
            report::operands));
        return endRun(console, program, commandLineErrorStatus);
    }
    const bool asText = commandLine.value().has(report::textOption);

    printBanner(console, report::title);
    const std::string typedInput(arguments.at(inputPosition));
    if (typedInput.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }
    const std::string typedOutput(arguments.at(inputPosition + 1));
    const ConversionNames names =
        conversionNames(typedInput, typedOutput, namesStreamLink(typedOutput));

    console.write(report::progress(names));
    console.flush();
    const std::string inputPath = existingNameFor(names.inputName, typedInput);
    if (!fileExists(inputPath)) {
        console.line(report::nonexistent);
        console.silencedErrorLine(aboutLine(program, inputPath, noSuchFile));
        return endRun(console, program, 1);
    }
    console.line();
    console.line();

    // The input is read and closed here, before the card image file is created.
    const Result<ReadInput> input = readInputFile(
        inputPath, names.inputName,
        asText ? InputPath::text
               : inputPathFor(names.inputName, commandLine.value().has(report::lifTextOption)));
    if (!input.ok()) {
        if (interruption() != 0) {
            return endRun(console, program, 1);  // stopped by a signal; the input is not at fault
        }
        return failWith(console, inputPath, Refusal{"Cannot Read File"}, input.error());
    }
    const InputReading& reading = input.value().reading;
    const Conversion conversion = convert(reading, hp49Target);
    console.lines(conversion.report);
    if (conversion.refusal) {
        return failWith(console, inputPath, *conversion.refusal, std::nullopt, reading.notes);
    }
    console.notes(program, reading.notes);
    int exitStatus = 0;
    if (conversion.warning) {
        console.errorLine(aboutLine(program, inputPath, *conversion.warning));
        exitStatus = 1;
    }
    const OutputDirectory::Kept theInput{input.value().file, "it is the file being read", "",
                                         heldFormOf(conversion.cardImage)};
    // The report comes first, every track line of it, then the card: written through a stream
    // that carries the report too (/dev/stdout), the card follows its report.
    console.flush();
    if (const Status written = replaceFile(names.outputPath, conversion.cardImage, &theInput);
        !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        exitStatus = 1;
    }
    return endRun(console, program, exitStatus);
}
