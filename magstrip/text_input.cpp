// Building a TEXT body from the lines of a text file.
#include "magstrip/text_input.hpp"

#include "card/carried_file.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "lif/output_name.hpp"
#include "lif/text_body.hpp"

namespace lifcard::magstrip {

TextFileReading::TextFileReading(std::string_view inputName)
    : reading_{InputKind::text, std::nullopt, {}, {}, 0} {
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

bool TextFileReading::feed(ByteView piece) {
    lines_.feed(piece, [this](const std::string& line) { addLine(line); });
    // A line still being read is refused as soon as its characters alone pass the limit, so
    // that a line without end is never held whole.
    if (!reading_.refusal &&
        ((lines_.partialLength() > 0 && wouldPassLimit(lines_.partialLength())) ||
         lines_.partialBytes() > largestLineBytes)) {
        reading_.refusal = Refusal{"File Too Large"};
    }
    return !reading_.refusal && !lines_.ended();
}

InputReading TextFileReading::finish() {
    lines_.finish([this](const std::string& line) { addLine(line); });
    if (!reading_.refusal) {
        lif::appendTextEndMarker(reading_.source.body);
        reading_.source.fileSize = static_cast<std::uint32_t>(2 * reading_.source.body.size());
    }
    return std::move(reading_);
}

InputReading readTextFile(ByteView content, std::string_view inputName) {
    TextFileReading reading(inputName);
    reading.feed(content);
    return reading.finish();
}

}  // namespace lifcard::magstrip
