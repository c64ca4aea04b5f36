#include "tests/documents/transcripts.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "lifcard/version.hpp"
#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using namespace std::string_literals;

constexpr std::string_view commandMark = "$ ";
constexpr std::string_view remarkMark = "# ";
constexpr std::string_view markdownFilesMark = "<!-- starts from: ";
constexpr std::string_view roffFilesMark = ".\\\" starts from: ";

// The files the examples start from: the bundled sample SAMPLE.LIF; a disk GAMES.LIF holding a
// BASIC program GAME and a text NOTES, GAME.BAS as diskpeel writes it, a text file, a lone LIF
// text file and a card of GAME received from someone else; and a disk TOOLS.LIF of three LEX
// files, two of which claim the same LEX ID and a token.
std::map<std::string, ByteBuffer> exampleFiles() {
    std::map<std::string, ByteBuffer> files;
    files["SAMPLE.LIF"] = sampleVolume();

    VolumeAssembler tools;
    tools.label("TOOLS ");
    for (const auto& [name, table] :
         {std::pair{"KEYBOARD",
                    lexTable(82, 10, {{"KEYDEF", 0x9}, {"KEY$", 0xF}}).withPollHandler()},
          std::pair{"FORTH", lexTable(161, 1, {{"FORTH", 0xD}, {"FORTHI$", 0xF}})},
          std::pair{"ASM", lexTable(161, 2, {{"ASSEMBLE", 0xD}, {"ADDR$", 0xF}})}}) {
        const ByteBuffer body = lexBody({table});
        const std::size_t nibbles = 2 * body.size();
        tools.addFile(name, 0xE208, body,
                      {static_cast<std::uint8_t>(nibbles & 0xFFU),
                       static_cast<std::uint8_t>(nibbles >> 8U), 0, 0});
    }
    tools.addSlot(makeEntry("", 0xFFFF));
    files["TOOLS.LIF"] = tools.build();

    ByteBuffer program(256);
    for (std::size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<std::uint8_t>(i * 7);
    }
    VolumeAssembler volume;
    volume.label("GAMES ");
    lif::DirectoryEntry& game = volume.addFile("GAME", 0xE214, program, {0x00, 0x02, 0x00, 0x00});
    game.creationDate = {0x86, 0x03, 0x14, 0x10, 0x05, 0x42};
    const lif::DirectoryEntry gameEntry = game;
    volume.addFile("NOTES", 0x0001, textBody({"HP-71 NOTES", "THE END"})).creationDate = {
        0x86, 0x03, 0x14, 0x09, 0x30, 0x00};
    volume.addSlot(makeEntry("", 0xFFFF));
    files["GAMES.LIF"] = volume.build();
    lif::DirectoryEntry placed = gameEntry;
    placed.startRecord = 3;
    placed.fileLength = 1;
    files["GAME.BAS"] = lifFile(placed, program);
    const std::string notes = "10 DISP \"HELLO\"\r\n20 END\r\n";
    files["notes.txt"] = ByteBuffer(notes.begin(), notes.end());
    files["FORTH.DAT"] = lifFile(makeEntry("FORTH", 0x0001), textBody({": SQ DUP * ;"}));
    return files;
}

std::string programPath() {
    return PROGRAM_DIRECTORIES ":/usr/local/bin:/usr/bin:/bin";
}

// What every transcript runs with: the programs on PATH, and nothing that varies from one
// machine or moment to the next.
RunOptions transcriptRun() {
    return RunOptions{.mergeStreams = true,
                      .environment = {{"PATH", programPath()},
                                      {"SOURCE_DATE_EPOCH", "511444800"},
                                      {"TZ", "UTC"},
                                      {"LC_ALL", "C"}}};
}

// The example files by name, with the card received from someone else made by magstrip.
const std::map<std::string, ByteBuffer>& startingFiles() {
    static const std::map<std::string, ByteBuffer> files = [] {
        std::map<std::string, ByteBuffer> made = exampleFiles();
        const ScratchDirectory scratch;
        scratch.write("GAME.BAS", made.at("GAME.BAS"));
        const RunResult card = runProgram("/bin/sh", {"-c", "magstrip -q GAME.BAS RECEIVED.CRD"},
                                          scratch.path(), transcriptRun());
        made["RECEIVED.CRD"] = scratch.read("RECEIVED.CRD").value_or(ByteBuffer{});
        if (card.exitStatus != 0 || made["RECEIVED.CRD"].empty()) {
            made.erase("RECEIVED.CRD");
        }
        return made;
    }();
    return files;
}

// A line of a manual page's example as the page shows it: the few escapes the examples use are
// resolved; any other is refused, so that nothing goes unchecked.
std::string shownText(const std::string& line, std::string& fault) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text.push_back(line[i]);
            continue;
        }
        const std::string_view rest = std::string_view(line).substr(i + 1);
        if (rest.starts_with("-")) {
            text.push_back('-');
        } else if (rest.starts_with("e")) {
            text.push_back('\\');
        } else if (rest.starts_with("&")) {
        } else if (rest.starts_with("(dq")) {
            text.push_back('"');
            i += 2;
        } else if (rest.starts_with("(aq")) {
            text.push_back('\'');
            i += 2;
        } else {
            fault = "an escape that transcripts do not take in: " + line;
            return {};
        }
        ++i;
    }
    return text;
}

// A line as a manual page's example shows it: the backslash and the minus escaped, and a
// line that roff would take for a request protected.
std::string roffText(std::string_view text) {
    std::string line;
    if (text.starts_with('.') || text.starts_with('\'')) {
        line = "\\&";
    }
    for (const char character : text) {
        if (character == '\\') {
            line += "\\e";
        } else if (character == '-') {
            line += "\\-";
        } else {
            line.push_back(character);
        }
    }
    return line;
}

// The names a "starts from" comment lists.
std::vector<std::string> namesIn(std::string_view list) {
    std::istringstream words{std::string(list)};
    std::vector<std::string> names;
    for (std::string word; words >> word;) {
        while (!word.empty() && word.back() == ',') {
            word.pop_back();
        }
        if (!word.empty() && word != "-->") {
            names.push_back(word);
        }
    }
    return names;
}

std::vector<std::string> everyExampleFile() {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : startingFiles()) {
        names.push_back(name);
    }
    return names;
}

// The steps of a transcript's lines (as shown): its commands and remarks. A remark is a line
// "# TEXT" where a command could begin: first, after a blank line, or after another remark.
// Every other line is what a command showed, taken again when the transcript runs.
std::vector<TranscriptStep> stepsOf(const std::vector<std::string>& shown) {
    std::vector<TranscriptStep> steps;
    bool commandMayBegin = true;
    for (const std::string& line : shown) {
        if (line.starts_with(commandMark)) {
            steps.push_back({false, line.substr(commandMark.size())});
            commandMayBegin = false;
        } else if (commandMayBegin && line.starts_with(remarkMark)) {
            steps.push_back({true, line});
        } else {
            commandMayBegin = line.empty();
        }
    }
    return steps;
}

// The files a comment "# writes NAME, NAME, ..." names: its words with an extension.
std::vector<std::string> claimedFiles(const std::string& command) {
    const auto comment = command.find("# writes ");
    std::vector<std::string> names;
    if (comment == std::string::npos) {
        return names;
    }
    std::istringstream words(command.substr(comment + 9));
    for (std::string word; words >> word;) {
        while (!word.empty() && (word.back() == ',' || word.back() == ';')) {
            word.pop_back();
        }
        const auto dot = word.rfind('.');
        if (dot != std::string::npos && dot > 0 && dot + 1 < word.size()) {
            names.push_back(word);
        }
    }
    return names;
}

// The output split into lines, without the CRs of the console's line ends; the test's own
// marks always begin a line, also after output without a line end.
std::vector<std::string> outputLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (const char character : output) {
        if ((character == '\x1E' || character == '\x1D') && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        if (character == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(character);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// A line of output as the document shows it: a manual page cannot show the blanks that end a
// line, nor the suite's version, which the build fills in.
std::string shownLine(const Document& document, std::string line) {
    if (document.layout == Layout::markdown) {
        return line;
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    const std::string version = "lifcard " + std::string(lifcardVersion) + " - ";
    if (const auto found = line.find(version); found != std::string::npos) {
        line.replace(found, version.size(), "lifcard @PROJECT_VERSION@ - ");
    }
    return roffText(line);
}

}  // namespace

std::vector<Document> readDocuments() {
    std::vector<Document> documents;
    const std::filesystem::path source = SOURCE_DIRECTORY;
    documents.push_back({source / "README.md", Layout::markdown, {}});
    for (const char* page :
         {"diskpeel.1", "magstrip.1", "headswap.1", "cardpeel.1", "diskpack.1"}) {
        documents.push_back({source / "man" / page, Layout::roff, {}});
    }
    for (Document& document : documents) {
        std::ifstream file(document.path);
        for (std::string line; std::getline(file, line);) {
            document.lines.push_back(line);
        }
    }
    return documents;
}

std::vector<Transcript> transcriptsOf(const Document& document, std::string& fault) {
    std::vector<Transcript> transcripts;
    const std::vector<std::string>& lines = document.lines;
    const bool roff = document.layout == Layout::roff;
    const std::string_view opening = roff ? ".EX" : "```text";
    const std::string_view closing = roff ? ".EE" : "```";
    const std::string_view filesMark = roff ? roffFilesMark : markdownFilesMark;
    bool inExamples = !roff;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (roff && lines[i].starts_with(".SH")) {
            inExamples = lines[i] == ".SH EXAMPLES";
        }
        if (!inExamples || lines[i] != opening) {
            continue;
        }
        Transcript transcript;
        transcript.firstLine = i + 1;
        std::vector<std::string> shown;
        std::size_t end = i + 1;
        for (; end < lines.size() && lines[end] != closing; ++end) {
            if (roff && (lines[end].starts_with(".") || lines[end].starts_with("'"))) {
                fault = document.path.string() + ": a request inside an example: " + lines[end];
                return {};
            }
            shown.push_back(roff ? shownText(lines[end], fault) : lines[end]);
            if (!fault.empty()) {
                fault.insert(0, document.path.string() + ": ");
                return {};
            }
        }
        if (end == lines.size()) {
            fault = document.path.string() + ": a block that does not end: " + lines[i];
            return {};
        }
        i = end;
        if (shown.empty() || !shown.front().starts_with(commandMark)) {
            continue;  // a block of something else, not a transcript
        }
        transcript.lineCount = end - transcript.firstLine;
        transcript.steps = stepsOf(shown);
        // The comment before the block, if any, names the files it starts from.
        std::size_t before = transcript.firstLine - 1;
        while (before > 0 && roff && lines[before - 1] == ".RS") {
            --before;
        }
        if (before > 0 && lines[before - 1].starts_with(filesMark)) {
            transcript.fresh = true;
            transcript.files =
                namesIn(std::string_view(lines[before - 1]).substr(filesMark.size()));
            for (const std::string& name : transcript.files) {
                if (!startingFiles().contains(name)) {
                    fault = document.path.string() + ": no example file " + name;
                    return {};
                }
            }
        } else if (transcripts.empty()) {
            transcript.fresh = true;
            transcript.files = everyExampleFile();
        }
        transcripts.push_back(std::move(transcript));
    }
    return transcripts;
}

std::vector<std::string> takeTranscript(const Document& document, const Transcript& transcript,
                                        const std::filesystem::path& directory,
                                        std::vector<std::string>& faults) {
    for (const std::string& name : transcript.files) {
        const ByteBuffer& bytes = startingFiles().at(name);
        std::ofstream file(directory / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // One shell for the transcript, so that a "cd" holds for the rest of it. After each
    // command a line "\x1E STATUS", and one "\x1D NAME" for each file it claims and did not
    // write.
    std::string script;
    for (const TranscriptStep& step : transcript.steps) {
        if (step.remark) {
            continue;
        }
        script += step.text + "\nprintf '\\036%d\\n' $?\n";
        for (const std::string& file : claimedFiles(step.text)) {
            script.append("[ -e '").append(file).append("' ] || printf '\\035%s\\n' '");
            script.append(file).append("'\n");
        }
    }
    const RunResult run = runProgram("/bin/sh", {"-c", script}, directory, transcriptRun());
    const std::vector<std::string> output = outputLines(run.output);
    auto line = output.begin();

    const bool markdown = document.layout == Layout::markdown;
    std::vector<std::string> shown;
    bool previousRemark = false;
    for (const TranscriptStep& step : transcript.steps) {
        if (markdown && !shown.empty() && !(step.remark && previousRemark)) {
            shown.emplace_back();
        }
        previousRemark = step.remark;
        if (step.remark) {
            shown.push_back(markdown ? step.text : roffText(step.text));
            continue;
        }
        shown.push_back(markdown ? std::string(commandMark) + step.text
                                 : roffText(std::string(commandMark) + step.text));
        for (; line != output.end() && !line->starts_with('\x1E'); ++line) {
            shown.push_back(shownLine(document, *line));
        }
        if (line == output.end()) {
            faults.push_back(document.path.filename().string() +
                             ": the transcript ended at: " + step.text);
            return shown;
        }
        if (*line !=
            "\x1E"
            "0") {
            shown.push_back(shownLine(document, "(exit status " + line->substr(1) + ")"));
        }
        for (++line; line != output.end() && line->starts_with('\x1D'); ++line) {
            faults.push_back(document.path.filename().string() + ": " + step.text +
                             ": claimed but not written: " + line->substr(1));
        }
    }
    return shown;
}

std::vector<std::string> retakenLines(const Document& document, std::vector<std::string>& faults) {
    std::string fault;
    const std::vector<Transcript> transcripts = transcriptsOf(document, fault);
    if (!fault.empty()) {
        faults.push_back(fault);
        return document.lines;
    }
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::unique_ptr<ScratchDirectory> scratch;
    for (const Transcript& transcript : transcripts) {
        lines.insert(lines.end(), document.lines.begin() + static_cast<std::ptrdiff_t>(next),
                     document.lines.begin() + static_cast<std::ptrdiff_t>(transcript.firstLine));
        if (transcript.fresh) {
            scratch = std::make_unique<ScratchDirectory>();
        }
        const std::vector<std::string> taken =
            takeTranscript(document, transcript, scratch->path(), faults);
        lines.insert(lines.end(), taken.begin(), taken.end());
        next = transcript.firstLine + transcript.lineCount;
    }
    lines.insert(lines.end(), document.lines.begin() + static_cast<std::ptrdiff_t>(next),
                 document.lines.end());
    return lines;
}

}  // namespace lifcard::testing
