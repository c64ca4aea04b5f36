// The transcripts of the README and the manual pages: blocks of command lines ("$ COMMAND"),
// each followed by what a terminal shows when it runs. The lines after a command are never
// written by hand: they are taken from the built programs (write_transcripts), and a test
// takes them again and compares, so an example cannot go stale.
//
// A transcript is a fenced ```text block of the README whose first line is a command, or an
// .EX block of a manual page's EXAMPLES section whose first line is one. Its commands run in
// one shell, with SOURCE_DATE_EPOCH, TZ and the locale fixed, so that nothing in them varies
// but the suite's version, which a manual page shows as the build fills it in
// (@PROJECT_VERSION@). A transcript starts in a fresh directory holding the files a comment
// before it names (`<!-- starts from: SAMPLE.LIF -->`, `.\" starts from: GAMES.LIF`);
// without one, it goes on in the directory the transcript before it left, and the first of a
// document starts from every example file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lifcard::testing {

// How a document shows a transcript. The README shows the lines as the terminal does, a blank
// line before each command; a manual page in roff, its commands one after another.
enum class Layout { markdown, roff };

struct TranscriptStep {
    bool remark = false;  // a line "# TEXT" between commands, shown as it stands
    std::string text;     // the command (without "$ "), or the remark
};

struct Transcript {
    std::size_t firstLine = 0;  // of the document, counted from 0
    std::size_t lineCount = 0;
    bool fresh = false;              // starts in a fresh directory, else goes on
    std::vector<std::string> files;  // the example files a fresh directory holds
    std::vector<TranscriptStep> steps;
};

// A document that holds transcripts, read line by line.
struct Document {
    std::filesystem::path path;
    Layout layout = Layout::markdown;
    std::vector<std::string> lines;
};

// The README and the five manual pages of the source tree.
std::vector<Document> readDocuments();

// The transcripts of a document; `fault` tells what cannot be read as one.
std::vector<Transcript> transcriptsOf(const Document& document, std::string& fault);

// What a transcript's commands show, run in `directory` (which a fresh transcript fills with
// its files): its lines as the document shows them. `faults` gets a line for every command
// that leaves a file unwritten that its comment "# writes NAME, ..." names.
std::vector<std::string> takeTranscript(const Document& document, const Transcript& transcript,
                                        const std::filesystem::path& directory,
                                        std::vector<std::string>& faults);

// The document with every transcript taken again.
std::vector<std::string> retakenLines(const Document& document, std::vector<std::string>& faults);

}  // namespace lifcard::testing
