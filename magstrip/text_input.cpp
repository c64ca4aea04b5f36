// Building a TEXT body from the lines of a text file.
#include "magstrip/text_input.hpp"

#include <algorithm>

#include "card/carried_file.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "lif/output_name.hpp"
#include "lif/text_body.hpp"

namespace lifcard::magstrip {

TextFileReading::TextFileReading(std::string_view inputName)
    : reading_{InputKind::text, std::nullopt, {}, {}, 0, {}} {
    reading_.source.fileName = lif::textFileNameFor(inputName);
    reading_.source.fileType = lif::type::text;
    // The card carries the name's first 8 characters: they must not begin like an HP 48/49
    // object, and the text file cardpeel writes for the card must give them back.
    const std::string carried = reading_.source.fileName.substr(0, card::track::fileNameCharacters);
    if (isObjectHeader(carried) || card::textCardNameBack(carried) != carried) {
        reading_.refusal = Refusal{std::string(invalidFileName)};
    }
}

// Checking each record with room for the end marker keeps every length below 0xFFFF, so no
// record length can wrap or read as the end marker. A record only grows with its line, so a
// line that passes the limit while it is still being read passes it once complete.
bool TextFileReading::wouldPassLimit(std::size_t lineLength) const {
    return reading_.source.body.size() + lif::textRecordBytes(lineLength) +
               lif::textEndMarkerBytes >
           card::largestBodyBytes;
}

void TextFileReading::addLine(const std::string& line) {
    if (reading_.refusal) {
        return;
    }
    if (wouldPassLimit(line.size())) {
        reading_.refusal = Refusal{"File Too Large"};
        return;
    }
    lif::appendTextRecord(reading_.source.body, line);
}

std::vector<std::string> carriedNameNotes(std::string_view fileName) {
    const auto withoutTrailingBlanks = [](std::string_view name) {
        return name.substr(0, name.find_last_not_of(' ') + 1);
    };
    const std::string_view carried = withoutTrailingBlanks(
        fileName.substr(0, std::min(fileName.size(), card::track::fileNameCharacters)));
    std::vector<std::string> notes;
    if (const std::string_view whole = withoutTrailingBlanks(fileName); whole != carried) {
        notes.push_back(
            "the card carries the name " + shownName(carried) + ": a card holds the first " +
            std::to_string(card::track::fileNameCharacters) + " characters of " + shownName(whole));
    }
    if (!lif::isHp71FileName(carried)) {
        notes.push_back(shownName(carried) + " is not a name an HP-71 takes (" +
                        std::string(lif::hp71NameRule) + ")");
    }
    return notes;
}

bool TextFileReading::feed(ByteView piece) {
    if (lines_.ended()) {
        countUnread(piece);
        return unreadBytes_ <= largestLineBytes;
    }
    const std::uint64_t taken = lines_.bytesTaken();
    lines_.feed(piece, [this](const std::string& line) { addLine(line); });
    if (lines_.ended()) {
        countUnread(piece.subspan(lines_.bytesTaken() - taken));
    }
    // A line still being read is refused as soon as its characters alone pass the limit, so
    // that a line without end is never held whole.
    if (!reading_.refusal &&
        ((lines_.partialLength() > 0 && wouldPassLimit(lines_.partialLength())) ||
         lines_.partialBytes() > largestLineBytes)) {
        reading_.refusal = Refusal{"File Too Large"};
    }
    return !reading_.refusal && (!lines_.ended() || unreadBytes_ <= largestLineBytes);
}

// The bytes after the Ctrl-Z that ended the text are only counted, up to a little more than
// largestLineBytes, for the note that tells of them.
void TextFileReading::countUnread(ByteView rest) {
    unreadBytes_ += rest.size();
    onlyEndMarks_ = onlyEndMarks_ && isOnlyEndOfFileMarks(rest);
}

InputReading TextFileReading::finish() {
    lines_.finish([this](const std::string& line) { addLine(line); });
    if (!reading_.refusal) {
        lif::appendTextEndMarker(reading_.source.body);
        reading_.source.fileSize = static_cast<std::uint32_t>(2 * reading_.source.body.size());
        reading_.notes = carriedNameNotes(reading_.source.fileName);
        if (lines_.carriageReturnsAlone()) {
            reading_.notes.push_back(carriageReturnLineEndsNote());
        }
        if (lines_.endedByMark() && !onlyEndMarks_) {
            const bool counted = unreadBytes_ <= largestLineBytes;
            reading_.notes.push_back(textEndedEarlyNote(
                lines_.bytesTaken(), counted ? unreadBytes_ : largestLineBytes, !counted));
        }
    }
    return std::move(reading_);
}

InputReading readTextFile(ByteView content, std::string_view inputName) {
    TextFileReading reading(inputName);
    reading.feed(content);
    return reading.finish();
}

}  // namespace lifcard::magstrip
