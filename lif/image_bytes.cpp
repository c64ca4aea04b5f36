// A volume image held in part, the rest read on request.
#include "lif/image_bytes.hpp"

#include <algorithm>
#include <utility>

namespace lifcard::lif {

ImageBytes::ImageBytes(ByteView held, std::uint64_t size, Reader reader)
    : held_(held.first(static_cast<std::size_t>(std::min<std::uint64_t>(held.size(), size)))),
      size_(size),
      reader_(std::move(reader)) {}

std::optional<ByteView> ImageBytes::bytes(std::uint64_t offset, std::uint64_t count,
                                          ByteBuffer& scratch) const {
    const std::uint64_t start = std::min(offset, size_);
    const std::uint64_t length = std::min(count, size_ - start);
    if (length == 0) {
        return ByteView();
    }
    if (start + length <= held_.size()) {
        return held_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    }
    if (!reader_) {
        return std::nullopt;  // cannot happen: an image without a reader is held whole
    }
    // The held part of the range is taken from memory, the rest from the reader.
    const std::uint64_t fromHeld = start < held_.size() ? held_.size() - start : 0;
    std::optional<ByteBuffer> rest =
        reader_(start + fromHeld, static_cast<std::size_t>(length - fromHeld));
    if (!rest || rest->size() != length - fromHeld) {
        return std::nullopt;
    }
    if (fromHeld == 0) {
        scratch = std::move(*rest);
    } else {
        scratch.assign(held_.begin() + static_cast<std::ptrdiff_t>(start), held_.end());
        scratch.insert(scratch.end(), rest->begin(), rest->end());
    }
    return ByteView(scratch);
}

}  // namespace lifcard::lif
