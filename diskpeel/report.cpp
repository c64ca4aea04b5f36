// The lines of diskpeel's report.
#include "diskpeel/report.hpp"

#include <algorithm>
#include <array>

#include "common/format.hpp"
#include "common/names.hpp"
#include "lif/creation_date.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::diskpeel::report {

namespace {

// The listing's columns: the name (10 characters) and the type (4 hex digits), each followed
// by 2 blanks; the body bytes right-aligned; the creation date; the type's name; the start
// block right-aligned; the output name, last, since its length varies.
constexpr std::size_t nameColumn = lif::entry::fileNameWidth + 2;
constexpr std::size_t typeColumn = 4 + 2;
constexpr std::size_t bytesColumn = 9;
constexpr std::size_t dateColumn = 19;     // "1986-03-14 09:30:00"
constexpr std::size_t kindColumn = 5 + 2;  // the longest type name, "BASIC"
constexpr std::size_t startColumn = 5;     // right-aligned; longer numbers push on
constexpr std::string_view columnGap = "  ";
constexpr std::string_view rowEnd = "\r\n";  // of the documents for scripts too

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The same two, appended to `line`: a listing's columns are laid out in the one string of
// its line, with no string made for each column.
void appendPadded(std::string& line, std::string_view text, std::size_t width) {
    line.append(text);
    if (text.size() < width) {
        line.append(width - text.size(), ' ');
    }
}

void appendRightAligned(std::string& line, std::string_view text, std::size_t width) {
    if (text.size() < width) {
        line.append(width - text.size(), ' ');
    }
    line.append(text);
}

// `value` in decimal, written into `digits` (room for any 64-bit number); the view of them.
std::string_view decimalDigits(std::uint64_t value, std::array<char, 20>& digits) {
    // Digits are written from the back of the buffer toward the front, so no reversing is needed:
    // 305 puts 5, 0 and 3 into the last three places, and the view covers those three. The
    // do-while writes one '0' for zero, and 20 places hold the 20 digits of the largest 64-bit
    // number.
    std::size_t start = digits.size();
    do {
        digits[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return {digits.data() + start, digits.size() - start};
}

// Room for a date: a year of up to 20 digits and "-MM-DD hh:mm:ss".
using DateText = std::array<char, 35>;

// The entry's creation date as YYYY-MM-DD hh:mm:ss, or "-" when it holds none, laid out in
// `text`; the view of it.
std::string_view creationDate(const lif::DirectoryEntry& entry, DateText& text) {
    // With no date decoded, the view is of a literal rather than of `text`, so it stays valid
    // whatever the caller does with its buffer.
    const std::optional<lif::CreationDate> date = lif::decodeCreationDate(entry.creationDate);
    if (!date) {
        return "-";
    }
    std::array<char, 20> digits{};
    const std::string_view year = decimalDigits(static_cast<std::uint64_t>(date->year), digits);
    // The year goes first at the front of `text`, and `at` then marks where the next part starts.
    std::copy(year.begin(), year.end(), text.begin());
    std::size_t at = year.size();
    // Each call writes a separator and the value's tens and units digits, then moves `at` on by 3,
    // so month 3 gives "-03". A 4-digit year plus these five parts fills the 19 places of
    // dateColumn.
    const auto twoDigits = [&text, &at](char before, int value) {
        text[at] = before;
        text[at + 1] = static_cast<char>('0' + value / 10);
        text[at + 2] = static_cast<char>('0' + value % 10);
        at += 3;
    };
    twoDigits('-', date->month);
    twoDigits('-', date->day);
    twoDigits(' ', date->hour);
    twoDigits(':', date->minute);
    twoDigits(':', date->second);
    // The view points into the caller's `text`, so that buffer must outlive the view; this is why
    // the buffer is passed in rather than made here.
    return {text.data(), at};
}

// A string in JSON, in ASCII alone: a quote and a backslash escaped, the bytes below 0x20 and
// from 0x7F up as \u00XX, the characters U+0000 to U+00FF (a name's bytes, whatever character
// set wrote them).
std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted.append(1, '\\').append(1, character);
        } else if (byte < 0x20 || byte >= 0x7F) {
            quoted.append("\\u00").append(hexadecimal(byte, 2));
        } else {
            quoted.append(1, character);
        }
    }
    return quoted.append("\"");
}

std::string jsonValue(const ListedField::Value& value) {
    // A string is quoted, a number is written in decimal, and a bool becomes true or false. Any
    // other alternative, such as the empty std::monostate that listedFields uses for a missing
    // value, becomes null.
    if (const auto* text = std::get_if<std::string>(&value)) {
        return jsonString(*text);
    }
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* truth = std::get_if<bool>(&value)) {
        return *truth ? "true" : "false";
    }
    return "null";
}

std::string jsonObject(const std::vector<ListedField>& fields) {
    std::string object = "{";
    for (const ListedField& field : fields) {
        // A size of 1 means only the opening brace has been written so far, so no comma goes
        // before the first field. An empty field list gives "{}".
        object.append(object.size() == 1 ? "" : ", ")
            .append(jsonString(field.key))
            .append(": ")
            .append(jsonValue(field.value));
    }
    return object.append("}");
}

// A CSV field: in double quotes, its double quotes doubled, when it holds a comma, a double
// quote, CR or LF.
std::string csvField(const ListedField::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        // Text with none of the four characters goes out bare. Other control bytes are never
        // quoted here.
        if (text->find_first_of(",\"\r\n") == std::string::npos) {
            return *text;
        }
        std::string quoted = "\"";
        for (const char character : *text) {
            // Each double quote is written twice, so a"b becomes "a""b" once the quotes around it
            // are added.
            quoted.append(character == '"' ? 2 : 1, character);
        }
        return quoted.append("\"");
    }
    // An empty value leaves an empty field. A number or bool takes its JSON text, such as 512 or
    // true.
    if (std::holds_alternative<std::monostate>(value)) {
        return {};
    }
    return jsonValue(value);
}

}  // namespace

std::string creationDateText(const lif::DirectoryEntry& entry) {
    DateText text{};
    // The view is copied into the returned string while `text`, which it points into, is still
    // alive.
    return std::string(creationDate(entry, text));
}

std::string progress(std::string_view volumeName) {
    // The text ends in a blank and no line end, so what is written next carries on the same line.
    return "Reading volume " + std::string(volumeName) + " ... ";
}

std::vector<std::string> help() {
    return helpLines({
        "diskpeel",
        "[OPTIONS] [--] VOLUME [NAME...]",
        {"Unpacks the LIF volume image VOLUME (an HP-71 disk) into one file per entry:",
         "text types as .TXT with CR LF line ends, ROM types as their bare body, all",
         "others as LIF files (the directory entry followed by the body). A lone LIF",
         "file is unpacked as a volume of one entry. NAMEs (HP-71 names, any case)",
         "take only those entries."},
        operands,
        options,
        {"  0  every file written (or listed, or no error found); also the usage line",
         "  1  no such volume, an unreadable or non-LIF volume, a file not written",
         "     (or kept by -k), a NAME on no entry, or an error found by --check"},
        {"  diskpeel -d games GAMES.LIF   unpacks GAMES.LIF into the directory games"},
    });
}

std::optional<ListingFormat> listingFormatNamed(std::string_view name) {
    // A name's index in listingFormatNames is cast straight to the enum, so the names must keep
    // the enum's order. Both sides are upper-cased, so "Json" and "JSON" match alike, and the
    // first match wins.
    for (std::size_t i = 0; i < listingFormatNames.size(); ++i) {
        if (upperCase(listingFormatNames[i]) == upperCase(name)) {
            return static_cast<ListingFormat>(i);
        }
    }
    return std::nullopt;
}

ListedEntry listedEntry(const lif::DirectorySlot& slot,
                        const Result<PlannedOutput, OutputRefusal>& output) {
    // The output name comes from the plan or from the refusal alike, and the refusal's message is
    // kept only when there is one. The entry starts with no LEX catalogue and with replacesOther
    // false.
    return {slot.entry,
            slot.pastEndMarker,
            output.ok() ? output.value().name : output.error().name,
            output.ok() ? std::string() : output.error().message,
            std::nullopt,
            false};
}

std::vector<ListedField> listedFields(const ListedEntry& listed) {
    const lif::DirectoryEntry& entry = listed.entry;
    const std::string created = creationDateText(entry);
    // This order is the column order of the CSV, whose header is built from these keys, and the
    // key order of each JSON entry. A missing date ("-") or an empty notWritten becomes the empty
    // value, so it shows as null in JSON and as an empty CSV field.
    return {
        {"name", std::string(trimControls(entry.fileName))},
        {"type", hexadecimal(entry.fileType, 4)},
        {"kind", std::string(lif::ruleForFileType(entry.fileType).name)},
        {"bytes", lif::announcedBodyBytes(entry)},
        {"start", std::uint64_t{entry.startRecord}},
        {"blocks", std::uint64_t{entry.fileLength}},
        {"created", created == "-" ? ListedField::Value() : ListedField::Value(created)},
        {"output", listed.output},
        {"notWritten",
         listed.notWritten.empty() ? ListedField::Value() : ListedField::Value(listed.notWritten)},
        {"pastEndMarker", listed.pastEndMarker},
        {"replacesOther", listed.replacesOther},
    };
}

std::string listingHead() {
    // It uses the same widths and gaps as appendListingLine, so each heading stands over its
    // column. Kind and Type take no gap after them, since their widths already hold 2 blanks.
    return padded("Name", nameColumn) + padded("Type", typeColumn) +
           rightAligned("Bytes", bytesColumn) + std::string(columnGap) +
           padded("Created", dateColumn) + std::string(columnGap) + padded("Kind", kindColumn) +
           rightAligned("Start", startColumn) + std::string(columnGap) + "Output";
}

void appendListingLine(std::string& line, const ListedEntry& listed) {
    const lif::DirectoryEntry& entry = listed.entry;
    // One digit buffer serves both the byte count and the start block: the first view is copied
    // into `line` before the buffer is written again.
    std::array<char, 20> digits{};
    DateText date{};
    // The raw file name is used here, where listedFields trims its control characters.
    appendPadded(line, entry.fileName, nameColumn);
    appendPadded(line, hexadecimal(entry.fileType, 4), typeColumn);
    appendRightAligned(line, decimalDigits(lif::announcedBodyBytes(entry), digits), bytesColumn);
    line.append(columnGap);
    appendPadded(line, creationDate(entry, date), dateColumn);
    line.append(columnGap);
    appendPadded(line, lif::ruleForFileType(entry.fileType).name, kindColumn);
    appendRightAligned(line, decimalDigits(entry.startRecord, digits), startColumn);
    line.append(columnGap).append(listed.output);
    // Notes follow the output name in a fixed order: the refusal, then the replacement mark, then
    // the past-end-marker mark.
    if (!listed.notWritten.empty()) {
        line.append(" (not written: ").append(listed.notWritten).append(")");
    }
    if (listed.replacesOther) {
        line.append(" ").append(replacesOtherMark);
    }
    if (listed.pastEndMarker) {
        line.append(" ").append(pastEndMarkerMark);
    }
}

std::string listingLine(const ListedEntry& listed) {
    // The line is built in a fresh string; appendListingLine appends to whatever its caller
    // passes.
    std::string line;
    appendListingLine(line, listed);
    return line;
}

std::string findingLine(const lif::Finding& finding) {
    // With a slot, a finding reads as "error RULE: slot 3 NAME: message". Without one, the slot
    // and name part is left out.
    std::string line = finding.severity == lif::Severity::error ? "error " : "note ";
    line.append(finding.rule).append(": ");
    if (finding.slot) {
        line.append("slot ")
            .append(decimal(static_cast<std::int64_t>(*finding.slot)))
            .append(" ")
            .append(shownName(trimControls(finding.fileName)))
            .append(": ");
    }
    return line.append(finding.message);
}

namespace {

std::string lexId(std::uint32_t id) {
    // Id 1 gives "LEX ID 1 (#01)", the hex part padded to two digits.
    return "LEX ID " + decimal(id) + " (#" + hexadecimal(id, 2) + ")";
}

std::string tokenRange(std::uint32_t lowest, std::uint32_t highest) {
    return "tokens " + decimal(lowest) + " to " + decimal(highest);
}

// The longest keyword plus 2 blanks keeps every token column lined up.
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
        // The optional parts are named in this fixed order, each only when the table has it.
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
    // Notes follow all the tables rather than the table they came from.
    for (const std::string& note : catalogue.notes) {
        lines.push_back("    note: " + shownName(note));
    }
    return lines;
}

std::string lexCatalogueJson(const lif::LexCatalogue& catalogue) {
    std::string json = "[";
    for (const lif::LexTable& table : catalogue.tables) {
        // A size above 1 means a table is already written after the "[", so a comma goes before
        // this one.
        if (json.size() > 1) {
            json.append(", ");
        }
        json.append("{\"id\": ").append(decimal(table.id));
        // The token range is written as a two-number array, lowest first.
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
        // Of the table's parts, only the message table and the poll handler go into the JSON. The
        // speed table, the next table and the offset are left out.
        json.append("], \"messages\": ").append(table.messageTable ? "true" : "false");
        json.append(", \"poll_handler\": ").append(table.pollHandler ? "true" : "false");
        json.append("}");
    }
    return json + "]";
}

std::string lexClashLine(const lif::LexClash& clash) {
    return "LEX clash: " + lif::clashText(clash);
}

std::string keywordClashLine(const lif::KeywordClash& clash) {
    return "Keyword clash: " + lif::keywordClashText(clash);
}

namespace {

std::int64_t errorCount(const std::vector<lif::Finding>& findings) {
    // Only findings of error severity count; findingCount counts every other finding as a note.
    return std::count_if(findings.begin(), findings.end(), [](const lif::Finding& finding) {
        return finding.severity == lif::Severity::error;
    });
}

std::string counted(std::int64_t value, std::string_view what) {
    // The plural "s" is dropped only for exactly 1: "1 error", "0 errors", "2 errors".
    return decimal(value) + " " + std::string(what) + (value == 1 ? "" : "s");
}

}  // namespace

std::string findingCount(const std::vector<lif::Finding>& findings) {
    const std::int64_t errors = errorCount(findings);
    return counted(errors, "error") + ", " +
           counted(static_cast<std::int64_t>(findings.size()) - errors, "note");
}

std::string brokenRulesLine(std::string_view volumeName,
                            const std::vector<lif::Finding>& findings) {
    // Errors of the sector rule count as damage; errors of any other rule count as broken rules.
    // With two sector errors and one other, the line reads "breaks the LIF rules and holds damaged
    // sectors (3 errors)". With no sector error, including no error at all, it says "breaks the
    // LIF rules".
    const bool damaged = std::any_of(findings.begin(), findings.end(), [](const lif::Finding& f) {
        return f.severity == lif::Severity::error && f.rule == lif::rule::sector;
    });
    const bool broken = std::any_of(findings.begin(), findings.end(), [](const lif::Finding& f) {
        return f.severity == lif::Severity::error && f.rule != lif::rule::sector;
    });
    const std::string what = broken && damaged ? "breaks the LIF rules and holds damaged sectors"
                             : damaged         ? "holds damaged sectors"
                                               : "breaks the LIF rules";
    return aboutLine("diskpeel", volumeName,
                     what + " (" + counted(errorCount(findings), "error") + ")");
}

std::string listingCsv(const std::vector<ListedEntry>& entries) {
    // A separator before every field but the first, whatever the fields before hold: an empty
    // first field still leaves its column.
    const auto row = [](const std::vector<std::string>& fields) {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            text.append(i == 0 ? "" : ",").append(fields[i]);
        }
        return text.append(rowEnd);
    };
    std::vector<std::string> keys;
    // The header row is built from the keys of an empty entry, so it always matches the field
    // order of listedFields, whatever an entry holds.
    for (const ListedField& field : listedFields(ListedEntry{})) {
        keys.emplace_back(field.key);
    }
    // Each row, the header included, ends in CR LF. With no entries, the document is the header
    // row alone.
    std::string document = row(keys);
    for (const ListedEntry& listed : entries) {
        std::vector<std::string> fields;
        for (const ListedField& field : listedFields(listed)) {
            fields.push_back(csvField(field.value));
        }
        document.append(row(fields));
    }
    return document;
}

std::string listingJson(const std::optional<lif::VolumeHeader>& volume,
                        const std::vector<ListedEntry>& entries,
                        const std::optional<lif::VolumeUsage>& usage) {
    // The volume header and the usage come out as null when absent. Each entry starts its own
    // line, indented 2 blanks.
    std::string document = "{\"volume\": ";
    if (volume) {
        document.append(jsonObject({
            {"volumeId", hexadecimal(volume->volumeId, 4)},
            {"volumeLabel", std::string(trimControls(volume->volumeLabel))},
            {"directoryStart", std::uint64_t{volume->directoryStart}},
            {"system3000Id", hexadecimal(volume->system3000Id, 4)},
            {"directoryBlocks", std::uint64_t{volume->directoryBlocks}},
            {"versionNumber", std::uint64_t{volume->versionNumber}},
            {"tracksPerSurface", std::uint64_t{volume->tracksPerSurface}},
            {"numberOfSurfaces", std::uint64_t{volume->numberOfSurfaces}},
            {"blocksPerTrack", std::uint64_t{volume->blocksPerTrack}},
        }));
    } else {
        document.append("null");
    }
    document.append(",").append(rowEnd).append(" \"entries\": [");
    for (std::size_t n = 0; n < entries.size(); ++n) {
        document.append(n == 0 ? "" : ",").append(rowEnd).append("  ");
        std::string object = jsonObject(listedFields(entries[n]));
        if (entries[n].lex) {
            // jsonObject always ends in "}", so dropping that last character reopens the object
            // for the "lex" key.
            object.pop_back();  // the closing brace, for one more key
            object.append(", \"lex\": ").append(lexCatalogueJson(*entries[n].lex)).append("}");
        }
        document.append(object);
    }
    // An empty list closes as "[]," on the same line; otherwise the "]" goes on a line of its own.
    document.append(entries.empty() ? "]," : std::string(rowEnd) + " ],").append(rowEnd);
    document.append(" \"usage\": ");
    if (usage) {
        document.append(jsonObject({
            {"files", usage->files},
            {"usedBlocks", usage->usedBlocks},
            {"freeBlocks", usage->freeBlocks},
            {"largestFreeGap", usage->largestGap},
        }));
    } else {
        document.append("null");
    }
    return document.append("}").append(rowEnd);
}

std::optional<std::string> formatValueLine(const CommandLine& commandLine) {
    // A line comes back only when --format is given and names no known format. With no --format,
    // or with a good one, there is nothing to report.
    if (!commandLine.has(formatOption) || listingFormatNamed(commandLine.value(formatOption))) {
        return std::nullopt;
    }
    return "diskpeel: --format takes " + valueWords(formatOption) + ", not " +
           shownName(commandLine.value(formatOption)) + " (try --help)";
}

std::string usageLine(const lif::VolumeUsage& usage) {
    const auto count = [](std::uint64_t value, std::string_view one, std::string_view many) {
        // Exactly 1 takes the singular: 1 file, 0 files, 2 blocks.
        return decimal(static_cast<std::int64_t>(value)) + " " +
               std::string(value == 1 ? one : many);
    };
    return count(usage.files, "file", "files") + ", " + count(usage.usedBlocks, "block", "blocks") +
           " used, " + count(usage.freeBlocks, "block", "blocks") + " free, the largest free gap " +
           count(usage.largestGap, "block", "blocks");
}

std::string notWrittenLine(const OutputRefusal& refusal) {
    return cannotLine("diskpeel", {"write", refusal.name, refusal.message});
}

std::string unreadableArchive(lif::ArchiveKind kind, const Refusal& refusal) {
    // "an" is chosen for the imageDisk kind alone; every other kind takes "a".
    return "not read as " + std::string(kind == lif::ArchiveKind::imageDisk ? "an " : "a ") +
           std::string(lif::archiveKindName(kind)) + " image: " + refusal.message;
}

std::string damageLine(std::string_view volumeName, std::string_view text, bool harmful) {
    // A harmful damage goes out as an about line; any other becomes a note naming the volume.
    return harmful ? aboutLine("diskpeel", volumeName, text)
                   : noteLine("diskpeel", shownName(volumeName) + ": " + std::string(text));
}

std::string renamedLine(const PlannedOutput& output) {
    // plainName is the name the entry would have taken; name is the one it was written under
    // instead.
    return "diskpeel: " + shownName(output.plainName) + " already written in this run; " +
           "this entry written as " + shownName(output.name);
}

std::string directoryPastImage(const lif::VolumeHeader& volume, std::uint64_t imageBytes) {
    const auto number = [](std::uint64_t value) {
        return decimal(static_cast<std::int64_t>(value));
    };
    return "its directory (blocks " + number(volume.directoryStart) + " to " +
           number(std::uint64_t{volume.directoryStart} + volume.directoryBlocks - 1) +
           ") runs past the end of the image (" + number(imageBytes) + " bytes)";
}

std::string replacedOtherNote(std::string_view outputName) {
    return shownName(outputName) +
           ": replaced what stood there (-k keeps what stands at the names)";
}

std::string recordCutNote(std::string_view outputName) {
    return shownName(outputName) +
           ": its last line runs past the text's FileLength blocks; cut at their end";
}

std::string paddedBodyNote(std::uint64_t paddedBytes) {
    // paddedBytes is the count of zeros added between the end of the body and the end of its
    // FileLength blocks.
    return "the file's body ends " + decimal(static_cast<std::int64_t>(paddedBytes)) +
           " bytes before its FileLength blocks: read padded with zeros";
}

}  // namespace lifcard::diskpeel::report
