// The lines of diskpeel's report.
#include "diskpeel/report.hpp"

#include "common/format.hpp"
#include "lif/creation_date.hpp"

namespace lifcard::diskpeel::report {

namespace {

// The listing's columns: the name (10 characters) and the type (4 hex digits), each followed
// by 2 blanks; the body bytes right-aligned; the creation date; the output name, last, since
// its length varies.
constexpr std::size_t nameColumn = lif::entry::fileNameWidth + 2;
constexpr std::size_t typeColumn = 4 + 2;
constexpr std::size_t bytesColumn = 9;
constexpr std::size_t dateColumn = 19;  // "1986-03-14 09:30:00"
constexpr std::string_view columnGap = "  ";

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string twoDigits(int value) {
    return value < 10 ? "0" + decimal(value) : decimal(value);
}

}  // namespace

std::string creationDateText(const lif::DirectoryEntry& entry) {
    const std::optional<lif::CreationDate> date = lif::decodeCreationDate(entry.creationDate);
    if (!date) {
        return "-";
    }
    return decimal(date->year) + "-" + twoDigits(date->month) + "-" + twoDigits(date->day) + " " +
           twoDigits(date->hour) + ":" + twoDigits(date->minute) + ":" + twoDigits(date->second);
}

std::string progress(std::string_view volumeName) {
    return "Reading volume " + std::string(volumeName) + " ... ";
}

std::vector<std::string> help() {
    return helpLines({
        "diskpeel",
        "[-q] [-l] [-d DIR] [--to-end-marker] [--lif-files] [--] VOLUME",
        {"Unpacks the LIF volume image VOLUME (an HP-71 disk) into one file per entry:",
         "text types as .TXT with CR LF line ends, ROM types as their bare body, all",
         "others as LIF files (the directory entry followed by the body). A lone LIF",
         "file is unpacked as a volume of one entry."},
        "VOLUME",
        options,
        {"  0  every file written (or listed); also the usage line",
         "  1  no such volume, an unreadable or non-LIF volume, or a file not written"},
        {"  diskpeel -d games GAMES.LIF   unpacks GAMES.LIF into the directory games"},
    });
}

std::string listingHead() {
    return padded("Name", nameColumn) + padded("Type", typeColumn) +
           rightAligned("Bytes", bytesColumn) + std::string(columnGap) +
           padded("Created", dateColumn) + std::string(columnGap) + "Output";
}

std::string listingLine(const lif::DirectorySlot& slot,
                        const Result<PlannedOutput, OutputRefusal>& output) {
    const lif::DirectoryEntry& entry = slot.entry;
    const std::string bytes = decimal(static_cast<std::int64_t>(entry.bodyLength()));
    std::string line = padded(entry.fileName, nameColumn) +
                       padded(hexadecimal(entry.fileType, 4), typeColumn) +
                       rightAligned(bytes, bytesColumn) + std::string(columnGap) +
                       padded(creationDateText(entry), dateColumn) + std::string(columnGap);
    if (output.ok()) {
        line.append(output.value().name);
    } else {
        line.append(output.error().name)
            .append(" (not written: ")
            .append(output.error().message)
            .append(")");
    }
    if (slot.pastEndMarker) {
        line.append(" ").append(pastEndMarkerMark);
    }
    return line;
}

std::string notWrittenLine(const OutputRefusal& refusal) {
    return cannotLine("diskpeel", {"write", refusal.name, refusal.message});
}

std::string renamedLine(const PlannedOutput& output) {
    return "diskpeel: " + shownName(output.plainName) + " already written in this run; " +
           "this entry written as " + shownName(output.name);
}

}  // namespace lifcard::diskpeel::report
