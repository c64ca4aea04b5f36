// The lines of magstrip's report.
#include "magstrip/report.hpp"

#include "common/format.hpp"

namespace lifcard::magstrip::report {

namespace {

// Every field's label is padded to this width, so all values start in one column; fileSizeLine's
// header example shows it: "FileSize", blanks and "= " take 18 characters.
constexpr std::size_t width = 18;

// The name goes through reportLabel at the shared width, and the value is appended unchanged.
std::string field(std::string_view name, std::string_view value) {
    return reportLabel(name, width).append(value);
}

}  // namespace

// The arguments to helpLines come in this order: program name, synopsis, description lines,
// operand form, option table, exit status lines, examples.
std::vector<std::string> help() {
    return helpLines({
        "magstrip",
        "[-q] [-t] [--text] [--] [/49 | -49] INPUT [OUTPUT]",
        {"Turns one HP-71 file, a LIF file or a .TXT text file, into an HP 48/49 card",
         "image: OUTPUT, or INPUT with the extension .CRD. /49 or -49 before INPUT",
         "writes the HP 49 object header instead of the HP 48 one. --lif-text takes a",
         "LIF file of a text type (0001, E0D1, E0D5) to the card of its .TXT file;",
         "--text takes INPUT as a text file whatever its name. A LIF volume, or a",
         "text not named .TXT, is refused with a note that says what to do; notes",
         "(\"magstrip: note: ...\" on standard error) change no exit status."},
        operands,
        options,
        {"  0  the card image written; also the usage line",
         "  1  no such input, a refused input, a body shorter than announced, or a",
         "     card image not written"},
        {"  magstrip -49 GAME.BAS   writes GAME.CRD with the HP 49 object header"},
    });
}

// For example, "-49" as name 2 gives "magstrip: -49, name 2, is the HP 49 switch, which goes first
// (magstrip -49 INPUT [OUTPUT]); a file named -49 is ./-49".
std::string misplacedSwitchLine(std::string_view argument, std::size_t place) {
    const std::string shown(argument);
    std::string line = "magstrip: " + shown + ", name " + std::to_string(place) +
                       ", is the HP 49 switch, which goes first (magstrip " + shown +
                       " INPUT [OUTPUT])";
    // Only a name that begins with a dash gets the "./" hint; "/49" already reads as a path.
    if (argument.starts_with('-')) {
        line += "; a file named " + shown + " is ./" + shown;
    }
    return line;
}

// There is no line end: main writes this, flushes it, and only then checks that the input exists,
// so "Nonexistent!" or the report follows on the same line.
std::string progress(const ConversionNames& names) {
    return "Converting " + names.inputName + " -> " + names.outputName + " ... ";
}

// A text input reports only the name and type of its card source, because it has no directory
// entry.
std::vector<std::string> inputLines(const InputReading& reading) {
    if (reading.kind == InputKind::text) {
        // The whole name, blanks added up to 10 characters; a note tells the first 8 the card
        // carries of a longer one.
        return {field("FileName", reading.source.fileName),
                field("FileType", hexadecimal(reading.source.fileType, 4))};
    }
    // A refusal decided before the entry was read (a file ending inside its entry, a volume, a
    // card image) leaves no entry, so these inputs report no field lines.
    if (!reading.entry) {
        return {};
    }
    const lif::DirectoryEntry& entry = *reading.entry;
    // CreationDate is shown as its raw bytes, two hex digits each, in stored order; bytes 0x12 and
    // 0x34 give "1234". The value is not read as a date.
    std::string creationDate;
    for (const std::uint8_t byte : entry.creationDate) {
        creationDate += hexadecimal(byte, 2);
    }
    std::vector<std::string> lines{field("FileName", entry.fileName),
                                   field("FileType", hexadecimal(entry.fileType, 4)),
                                   field("StartRecord", hexadecimal(entry.startRecord, 8)),
                                   field("FileLength", hexadecimal(entry.fileLength, 8)),
                                   field("CreationDate", creationDate),
                                   field("VolumeNumber", hexadecimal(entry.volumeNumber, 4))};
    // Only the record types get the two extra lines, and both values are computed from FileType
    // and ImplementationBytes, not from StartRecord or FileLength.
    if (lif::hasRecords(entry.fileType)) {
        lines.push_back(
            field("NumberOfRecords",
                  hexadecimal(lif::numberOfRecords(entry.fileType, entry.implementationBytes), 4)));
        lines.push_back(field(
            "RecordSize",
            hexadecimal(lif::recordSizeNibbles(entry.fileType, entry.implementationBytes), 4)));
    }
    return lines;
}

// For example, "File Too Large" becomes " File Too Large!".
std::string refusalLine(const Refusal& refusal) {
    std::string line = " ";
    return line.append(refusal.message).append("!");
}

std::string fileSizeLine(const card::CardSource& source) {
    return field("FileSize", fileSizeText(source.fileSize));
}

// The widening cast lets decimal take the count; 12 missing bytes reads "the body ends 12 bytes
// before its announced length; padded with zeros".
std::string bodyShortBy(const InputReading& reading) {
    return "the body ends " + decimal(static_cast<std::int64_t>(reading.missingBodyBytes)) +
           " bytes before its announced length; padded with zeros";
}

// A count of 3 gives "Track #1/3 done.", "Track #2/3 done." and "Track #3/3 done."; a count of 0
// gives no lines.
std::vector<std::string> trackLines(std::uint32_t trackCount) {
    std::vector<std::string> lines;
    for (std::uint32_t number = 1; number <= trackCount; ++number) {
        lines.push_back("Track #" + decimal(number) + "/" + decimal(trackCount) + " done.");
    }
    return lines;
}

}  // namespace lifcard::magstrip::report
