// The page's bridge to the program cores: each run takes the bytes and the name of the file the
// user dropped and hands back what the console program would have printed and written.
//
// A run follows its program's main step for step with a capturing console, so the page shows
// the program's own report. Only the file access is left out: the input is already in memory,
// and the outputs go back to the page instead of into a directory. Every run returns one
// object: { stdout, stderr, status, files: [{ name, bytes }] }, texts and names as bytes,
// exactly as the program would write them.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/console.hpp"
#include "common/names.hpp"
#include "diskpeel/extraction.hpp"
#include "headswap/header_swap.hpp"
#include "lif/formats.hpp"
#include "magstrip/card_writer.hpp"
#include "magstrip/converter.hpp"

namespace {

using namespace lifcard;
using emscripten::val;

// The VolumeID of a LIF volume.
constexpr std::uint16_t lifVolumeId = 0x8000;
// The extension magstrip gives the card images it writes.
constexpr std::string_view cardExtension = ".CRD";

struct OutputFile {
    std::string name;
    ByteBuffer bytes;
};

// What one run leaves behind.
struct Run {
    Console console{Console::Target::capture};
    int status = 0;
    std::vector<OutputFile> files;
};

ByteBuffer bytesFromPage(const val& array) {
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// A Uint8Array of its own, copied out of the module's memory.
val bytesForPage(ByteView bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

val resultForPage(const Run& run) {
    val files = val::array();
    for (const OutputFile& file : run.files) {
        val entry = val::object();
        entry.set("name", bytesForPage(bytesOf(file.name)));
        entry.set("bytes", bytesForPage(file.bytes));
        files.call<void>("push", entry);
    }
    val result = val::object();
    result.set("stdout", bytesForPage(bytesOf(run.console.output())));
    result.set("stderr", bytesForPage(bytesOf(run.console.error())));
    result.set("status", run.status);
    result.set("files", files);
    return result;
}

// The outputs of a directory walk, kept in order; a later output of the same name replaces
// the earlier one, as it would replace a file of the current directory.
class MemoryOutputs final : public diskpeel::OutputSink {
  public:
    explicit MemoryOutputs(std::vector<OutputFile>& files) : files_(files) {}

    Status store(const std::string& name, ByteView bytes) override {
        const auto same = std::find_if(files_.begin(), files_.end(),
                                       [&](const OutputFile& file) { return file.name == name; });
        if (same != files_.end()) {
            same->bytes.assign(bytes.begin(), bytes.end());
        } else {
            files_.push_back({name, ByteBuffer(bytes.begin(), bytes.end())});
        }
        return {};
    }

  private:
    std::vector<OutputFile>& files_;
};

// diskpeel VOLUME: the header report, one line per file, and every file it would write.
val runDiskpeel(const val& content, const std::string& volumeName) {
    Run run;
    Console& console = run.console;
    printBanner(console, "ZARVO LIF Volume-to-File Converter");
    console.write("Reading volume " + volumeName + " ... ");
    console.line();
    const ByteBuffer image = diskpeel::volumeImage(bytesFromPage(content));

    diskpeel::printHeaderReport(console, image);
    console.line();
    console.line("Converting files ...");
    console.line();
    MemoryOutputs outputs(run.files);
    run.status = diskpeel::walkDirectory(image, console, outputs) ? 0 : 1;
    return resultForPage(run);
}

// magstrip [-49] FILE: the conversion report and the card image, or the refusal.
val runMagstrip(const val& content, const std::string& typedInput, bool hp49Target) {
    Run run;
    Console& console = run.console;
    printBanner(console, "ZARVO LIF to CRD File Converter");
    const magstrip::ConversionNames names = magstrip::conversionNames(typedInput, {});
    console.write("Converting " + names.inputName + " -> " + names.outputName + " ... ");
    console.line();
    console.line();

    Result<magstrip::CardSource> source =
        magstrip::loadCardSource(bytesFromPage(content), names.inputName, console);
    if (!source.ok()) {
        run.status = magstrip::failWith(console, source.failure().reason);
        return resultForPage(run);
    }
    source.value().hp49Target = hp49Target;
    magstrip::printFileSize(console, source.value());
    console.line();
    run.files.push_back({names.outputPath, magstrip::writeCardImage(source.value(), console)});
    return resultForPage(run);
}

// headswap CARD: the new header line, and the file with it, when the file starts with one
// of the two object headers; otherwise an empty line and no output (the file stays as it was).
val runHeadswap(const val& content, const std::string& fileName) {
    Run run;
    Console& console = run.console;
    printBanner(console, "HP-48GX to HP-49G File Converter");
    const ByteBuffer bytes = bytesFromPage(content);
    const std::string_view newHeader = headswap::newHeaderFor(bytes);
    console.line(newHeader);
    if (!newHeader.empty()) {
        run.files.push_back({fileName, headswap::swappedContent(bytes)});
    }
    return resultForPage(run);
}

// Which programs the page runs first for a file: "card" (an HP 48/49 object, or a .CRD file),
// "volume" (a LIF volume), "text" (a .TXT file), "file" (a LIF file: a directory entry with a
// printable name and a type that holds a file) or "unknown".
std::string kindOf(const val& content, const std::string& fileName) {
    const ByteBuffer bytes = bytesFromPage(content);
    if (!headswap::newHeaderFor(bytes).empty()) {
        return "card";
    }
    if (const auto volume = lif::parseVolumeHeader(bytes);
        volume && volume->volumeId == lifVolumeId) {
        return "volume";
    }
    if (magstrip::isTextInput(fileName)) {
        return "text";
    }
    // A card whose object header is damaged is still offered as a card: the run says what
    // it found.
    if (upperCase(extensionOf(fileName)) == cardExtension) {
        return "card";
    }
    if (const auto entry = lif::parseDirectoryEntry(bytes, 0);
        entry && !lif::isEmptySlot(entry->fileType) &&
        std::all_of(entry->fileName.begin(), entry->fileName.end(),
                    [](char c) { return c >= ' ' && c <= '~'; })) {
        return "file";
    }
    return "unknown";
}

}  // namespace

EMSCRIPTEN_BINDINGS(lifcard) {
    emscripten::function("kindOf", &kindOf);
    emscripten::function("diskpeel", &runDiskpeel);
    emscripten::function("magstrip", &runMagstrip);
    emscripten::function("headswap", &runHeadswap);
    // cardpeel CARD joins here as function("cardpeel", ...) with the same result object; the
    // page offers it for every card as soon as the module has it.
}
