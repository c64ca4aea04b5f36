// Building a TEXT body from the lines of a text file.
#include "magstrip/text_input.hpp"

#include "common/names.hpp"
#include "common/text_lines.hpp"
#include "lif/text_body.hpp"

namespace lifcard::magstrip {

namespace {

constexpr std::size_t shortestFileName = 10;

}  // namespace

std::string textFileNameFor(std::string_view inputName) {
    std::string name = upperCase(fileNamePart(inputName));
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        name.resize(dot);
    }
    if (name.size() < shortestFileName) {
        name.resize(shortestFileName, ' ');
    }
    return name;
}

InputReading readTextFile(ByteView content, std::string_view inputName) {
    InputReading reading{InputKind::text, std::nullopt, {}, {}};
    CardSource& source = reading.source;
    source.fileName = textFileNameFor(inputName);
    source.fileType = lif::type::text;

    // Checking each record with room for the end marker keeps every length below 0xFFFF, so
    // no record length can wrap or read as the end marker.
    ByteBuffer& body = source.body;
    for (const std::string& line : splitTextLines(content)) {
        if (body.size() + lif::textRecordBytes(line.size()) + lif::textEndMarkerBytes >
            card::largestBodyBytes) {
            reading.refusal = Refusal{"File Too Large"};
            return reading;
        }
        lif::appendTextRecord(body, line);
    }
    lif::appendTextEndMarker(body);
    source.fileSize = static_cast<std::uint32_t>(2 * body.size());
    return reading;
}

}  // namespace lifcard::magstrip
