// Bounds-checked byte-order readers over byte views.
#include "common/bytes.hpp"

#include <string_view>

namespace lifcard {

std::optional<ByteView> sliceOf(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
    if (!rangeInside(bytes, offset, length)) {
        return std::nullopt;
    }
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::string charactersOf(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

ByteView bytesOf(std::string_view text) {
    // A char and a std::uint8_t have the same size and alignment; the view only reads.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lifcard
