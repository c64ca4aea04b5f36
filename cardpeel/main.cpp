// cardpeel: turns a card image back into the HP-71 file it carries.
//
// Reads the card image named on the command line (an HP 48/49 binary object holding the card
// magic and the file cut into card tracks), checks every field of it, prints what it carries
// and writes the file into the current directory under the card's FileName and the extension
// of its type, or under the output name given: a text type as plain text with CR LF line
// ends, a ROM type as its bare body, every other type as a LIF file (a directory entry
// followed by the body); with --lif-file every type as a LIF file. A card that fails a check
// is named with the check on standard error, and nothing is written; a LIF volume or a text
// is named as such, with a note that says what to do with it. --to-stdout writes the file to
// standard output instead (the report then goes to standard error); --keep-existing keeps a
// file that stands at the output's name.
#include <optional>
#include <string>

#include "card/card_reader.hpp"
#include "card/carried_file.hpp"
#include "cardpeel/report.hpp"
#include "cardpeel/run.hpp"
#include "common/arguments.hpp"
#include "common/console.hpp"
#include "common/format.hpp"
#include "common/system.hpp"

using namespace lifcard;
using namespace lifcard::cardpeel;

namespace {

constexpr std::string_view program = "cardpeel";

}  // namespace

int main(int argc, char** argv) {
    Console console;
    const Result<CommandLine, RunEnded> commandLine =
        startRun(console, program, argc, argv, report::options, report::optionRules,
                 report::operands, report::help);
    if (!commandLine.ok()) {
        return commandLine.error().exitStatus;
    }
    const CommandLine& asked = commandLine.value();
    const Arguments& arguments = asked.operands();
    const bool toStandardOutput = asked.has(report::toStdoutOption);
    if (toStandardOutput) {
        console.reportOnStandardError();
    }

    printBanner(console, report::title);
    const std::string cardName(arguments.at(1));
    if (cardName.empty()) {
        console.line(report::usage);
        return endRun(console, program, 0);
    }

    console.write(report::progress(cardName));
    console.flush();
    if (!fileExists(cardName)) {
        console.line(report::nonexistent);
        console.silencedErrorLine(aboutLine(program, cardName, noSuchFile));
        return endRun(console, program, 1);
    }
    Result<InputFile> cardFile = InputFile::open(cardName);
    const Result<ByteBuffer> content =
        cardFile.ok() ? cardFile.value().readAtMost(card::cardReadLimit) : cardFile.error();
    if (!content.ok()) {
        endProgressOnFailedRead(console, program, report::unreadable, content.error());
        return endRun(console, program, 1);
    }
    console.line();

    const Peeled peeled = peelCard(cardName, content.value(), cardFile.value().knownSize(),
                                   arguments.at(2), asked.has(report::lifFileOption));
    if (peeled.refusal) {
        console.errorLine(*peeled.refusal);
        if (peeled.note) {
            console.note(program, *peeled.note);
        }
        return endRun(console, program, 1);
    }
    console.lines(peeled.report);
    const card::PlannedOutput& output = *peeled.output;
    if (toStandardOutput) {
        console.line(report::outputLine(report::standardOutputName));
        console.data(card::outputBytes(*peeled.card, output));
        return endRun(console, program, 0);
    }
    console.line(report::outputLine(output.name));
    const ByteBuffer carried = card::outputBytes(*peeled.card, output);
    const OutputDirectory::Kept theCard{
        cardFile.value().identity(), "it is the card being read",
        asked.has(report::keepExistingOption) ? std::string(report::keptByOption) : "",
        heldFormOf(carried)};
    console.flush();  // the report before the file, through a stream that carries both
    if (const Status written = replaceFile(output.name, carried, &theCard); !written.ok()) {
        console.errorLine(cannotLine(program, written.error()));
        return endRun(console, program, 1);
    }
    return endRun(console, program, 0);
}
