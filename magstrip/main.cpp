// magstrip: turns one HP-71 file, a LIF file or a plain text file, into a card image.
//
// The card image is an HP 48/49 binary object holding a character string: the card magic and
// the file cut into card tracks of up to 1300 nibbles. The switch "/49" or "-49" selects the
// HP 49 object header instead of the HP 48 one. The input is read whole and closed before the
// card image is written, so an output name equal to the input name replaces the input.
#include <string>

#include "common/arguments.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"
#include "magstrip/card_writer.hpp"
#include "magstrip/converter.hpp"
#include "magstrip/report.hpp"

using namespace lifcard;
using namespace lifcard::magstrip;

namespace {

// FailWith: the refusal line on standard output, then the report of the aborted operation on
// standard error. Returns the exit status of the aborted run.
int failWith(Console& console, const Refusal& refusal) {
    console.line(report::refusalLine(refusal));
    console.writeError(report::abortReport);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Arguments arguments(commandLineArguments(argc, argv));

    printBanner(console, report::title);
    const bool hp49Target = arguments.at(1) == "/49" || arguments.at(1) == "-49";
    const std::size_t inputPosition = hp49Target ? 2 : 1;
    const std::string typedInput(arguments.at(inputPosition));
    if (typedInput.empty()) {
        console.line(report::usage);
        return 0;
    }
    const ConversionNames names = conversionNames(typedInput, arguments.at(inputPosition + 1));

    console.write(report::progress(names));
    console.flush();
    const std::string inputPath = existingNameFor(names.inputName, typedInput);
    if (!fileExists(inputPath)) {
        console.line(report::nonexistent);
        return 0;
    }
    console.line();
    console.line();

    // The input is read and closed here, before the card image file is created.
    const Result<ByteBuffer> content = readWholeFile(inputPath);
    if (!content.ok()) {
        return failWith(console, Refusal{"Cannot Read File"});
    }
    const InputReading reading = readInput(content.value(), names.inputName);
    console.lines(report::inputLines(reading));
    if (reading.refusal) {
        return failWith(console, *reading.refusal);
    }
    const CardSource& source = reading.source;

    console.line(report::fileSizeLine(source));
    console.line();
    const ByteBuffer cardImage = writeCardImage(source, hp49Target);
    console.lines(report::trackLines(card::trackCountFor(source.roundedSize())));
    if (const Status written = replaceFile(names.outputPath, cardImage); !written.ok()) {
        console.errorLine(cannotLine("magstrip", written.error()));
        return 1;
    }
    return 0;
}
