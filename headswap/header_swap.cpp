// The header swap over bytes in memory.
#include "headswap/header_swap.hpp"

#include <algorithm>
#include <cstdint>

#include "common/object_header.hpp"

namespace lifcard::headswap {

// Builds the text one position at a time and keeps the last byte delivered, so a missing position
// repeats it. For example, the 6 bytes "HPHP48" give "HPHP4888", and no bytes at all give eight
// 0x00 bytes.
std::string headerText(ByteView firstBytes) {
    std::string text;
    text.reserve(objectHeaderSize);
    std::uint8_t transferByte = 0x00;
    for (std::size_t position = 0; position < objectHeaderSize; ++position) {
        if (position < firstBytes.size()) {
            transferByte = firstBytes[position];
        }
        text.push_back(static_cast<char>(transferByte));
    }
    return text;
}

std::string_view newHeaderFor(ByteView firstBytes, std::optional<bool> hp49Target) {
    const std::string text = headerText(firstBytes);
    // Without --to, swappedObjectHeader alone picks the header. With --to, the chosen model's
    // header replaces any text that isObjectHeader accepts, and anything else gets the empty view.
    if (!hp49Target) {
        return swappedObjectHeader(text);
    }
    return isObjectHeader(text) ? objectHeaderFor(*hp49Target) : std::string_view();
}

bool alreadyFor(ByteView firstBytes, bool hp49Target) {
    return hp49TargetOf(headerText(firstBytes)) == hp49Target;
}

ByteBuffer swappedContent(ByteView content, std::optional<bool> hp49Target) {
    ByteBuffer swapped(content.begin(), content.end());
    // A file that already names the model asked for comes back as an exact copy, neither resized
    // nor rewritten.
    if (hp49Target && alreadyFor(content, *hp49Target)) {
        return swapped;
    }
    const ByteView header = bytesOf(newHeaderFor(content, hp49Target));
    // No new header means the copy is returned as it stands.
    if (header.empty()) {
        return swapped;
    }
    // Only a file of 7 bytes or more can match, so growing it never leaves a gap.
    swapped.resize(std::max(swapped.size(), header.size()));
    // The header lands over bytes 0 onward, and every byte after it keeps its value.
    std::copy(header.begin(), header.end(), swapped.begin());
    return swapped;
}

}  // namespace lifcard::headswap
