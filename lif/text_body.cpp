// Reading TEXT bodies as lines and building them from lines.
#include "lif/text_body.hpp"

#include <algorithm>
#include <array>

namespace lifcard::lif {

void forEachTextLine(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd,
                     const std::function<void(ByteView)>& take) {
    std::uint64_t position = bodyStart;
    while (position < bodyEnd) {
        const auto length = readBigEndian(image, position, textLengthBytes);
        if (!length || *length == textEndMarker) {
            break;
        }
        const std::uint64_t first = position + textLengthBytes;
        const std::uint64_t available = image.size() - first;  // the length field is inside
        const bool cut = *length > available;
        take(image.subspan(static_cast<std::size_t>(first),
                           static_cast<std::size_t>(cut ? available : *length)));
        if (cut) {
            break;
        }
        position += textRecordBytes(*length);
    }
}

ByteBuffer textBodyAsLines(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd) {
    ByteBuffer lines;
    forEachTextLine(image, bodyStart, bodyEnd, [&](ByteView line) {
        lines.insert(lines.end(), line.begin(), line.end());
        lines.insert(lines.end(), textLineEnd.begin(), textLineEnd.end());
    });
    return lines;
}

void appendTextRecord(ByteBuffer& body, std::string_view line) {
    const auto length = static_cast<std::uint16_t>(line.size());
    const std::size_t start = body.size();
    body.resize(start + textRecordBytes(length), textPadByte);
    body[start] = static_cast<std::uint8_t>(length >> 8U);
    body[start + 1] = static_cast<std::uint8_t>(length & 0xFFU);
    const ByteView characters = bytesOf(line);
    std::copy(characters.begin(), characters.end(), body.data() + start + textLengthBytes);
}

void appendTextEndMarker(ByteBuffer& body) {
    body.push_back(0xFF);
    body.push_back(0xFF);
}

}  // namespace lifcard::lif
