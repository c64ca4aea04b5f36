// The lines of diskpeel's report.
#include "diskpeel/report.hpp"

#include "common/format.hpp"
#include "lif/creation_date.hpp"

namespace lifcard::diskpeel::report {

namespace {

constexpr std::size_t width = 19;

std::string number(std::string_view field, std::uint32_t value) {
    return reportLabel(field, width) + hexadecimal(value, 4);
}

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

std::vector<std::string> headerLines(const lif::VolumeHeader& volume) {
    return {number("VolumeID", volume.volumeId),
            reportLabel("VolumeLabel", width) + volume.volumeLabel,
            number("DirectoryStart", volume.directoryStart),
            number("System3000ID", volume.system3000Id),
            number("DirectoryBlocks", volume.directoryBlocks),
            number("VersionNumber", volume.versionNumber),
            number("TracksPerSurface", volume.tracksPerSurface),
            number("NumberOfSurfaces", volume.numberOfSurfaces),
            number("BlocksPerTrack", volume.blocksPerTrack)};
}

std::string entryLine(const lif::DirectoryEntry& entry) {
    return entry.fileName + " (" + hexadecimal(entry.fileType, 4) + ")";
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

namespace {

std::string lexId(std::uint32_t id) {
    return "LEX ID " + decimal(id) + " (#" + hexadecimal(id, 2) + ")";
}

std::string tokenRange(std::uint32_t lowest, std::uint32_t highest) {
    return "tokens " + decimal(lowest) + " to " + decimal(highest);
}

// A JSON string: the bytes taken one per character, as Latin-1.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char character : text) {
        const auto byte = static_cast<std::uint8_t>(character);
        if (character == '"' || character == '\\') {
            out.push_back('\\');
            out.push_back(character);
        } else if (byte < 0x20 || byte >= 0x7F) {
            out.append("\\u00").append(hexadecimal(byte, 2));
        } else {
            out.push_back(character);
        }
    }
    return out + "\"";
}

constexpr std::size_t keywordColumn = lif::lex::longestKeyword + 2;
constexpr std::size_t tokenColumn = 11;  // "token 255" and 2 blanks

}  // namespace

std::vector<std::string> lexCatalogueLines(const lif::LexCatalogue& catalogue) {
    std::vector<std::string> lines;
    for (const lif::LexTable& table : catalogue.tables) {
        std::string line =
            "    " + (table.file.empty() ? "" : shownName(table.file) + ": ") +
            "LEX table at nibble " + decimal(static_cast<std::int64_t>(table.offset)) + ": " +
            lexId(table.id) + ", " + tokenRange(table.lowestToken, table.highestToken);
        for (const auto& [present, part] : {std::pair{table.speedTable, "speed table"},
                                            std::pair{table.messageTable, "message table"},
                                            std::pair{table.pollHandler, "poll handler"}}) {
            if (present) {
                line.append(", ").append(part);
            }
        }
        if (table.next) {
            line.append(", next table at nibble ")
                .append(decimal(static_cast<std::int64_t>(*table.next)));
        }
        lines.push_back(line);
        for (const lif::LexKeyword& keyword : table.keywords) {
            lines.push_back("      " + padded(shownName(keyword.name), keywordColumn) +
                            padded("token " + decimal(keyword.token), tokenColumn) +
                            lif::keywordKind(keyword.characterization));
        }
    }
    for (const std::string& note : catalogue.notes) {
        lines.push_back("    note: " + shownName(note));
    }
    return lines;
}

std::string lexCatalogueJson(const lif::LexCatalogue& catalogue) {
    std::string json = "[";
    for (const lif::LexTable& table : catalogue.tables) {
        if (json.size() > 1) {
            json.append(", ");
        }
        json.append("{\"id\": ").append(decimal(table.id));
        json.append(", \"tokens\": [")
            .append(decimal(table.lowestToken))
            .append(", ")
            .append(decimal(table.highestToken))
            .append("], \"keywords\": [");
        for (std::size_t i = 0; i < table.keywords.size(); ++i) {
            const lif::LexKeyword& keyword = table.keywords[i];
            json.append(i == 0 ? "" : ", ")
                .append("{\"name\": ")
                .append(jsonString(keyword.name))
                .append(", \"token\": ")
                .append(decimal(keyword.token))
                .append(", \"kind\": ")
                .append(jsonString(lif::keywordKind(keyword.characterization)))
                .append("}");
        }
        json.append("], \"messages\": ").append(table.messageTable ? "true" : "false");
        json.append(", \"poll_handler\": ").append(table.pollHandler ? "true" : "false");
        json.append("}");
    }
    return json + "]";
}

std::string lexClashLine(const lif::LexClash& clash) {
    return "LEX clash: " + shownName(clash.firstFile) + " and " + shownName(clash.secondFile) +
           " both claim " + lexId(clash.id) + ", " +
           tokenRange(clash.lowestToken, clash.highestToken) + " (the HP-71 uses only one of them)";
}

std::string notWrittenLine(const OutputRefusal& refusal) {
    return cannotLine("diskpeel", {"write", refusal.name, refusal.message});
}

std::string notLifVolume(const lif::VolumeHeader& volume) {
    return "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) + ", expected " +
           hexadecimal(lif::lifVolumeId, 4) + ")";
}

std::string renamedLine(const PlannedOutput& output) {
    return "diskpeel: " + shownName(output.plainName) + " already written in this run; " +
           "this entry written as " + shownName(output.name);
}

}  // namespace lifcard::diskpeel::report
