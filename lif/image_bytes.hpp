// A volume image that memory need not hold whole: its first bytes (the header and the
// directory, which every reader walks) and its size; the bytes past them, the bodies, are read
// on request, piece by piece, so that the memory a volume takes does not grow with its bodies.
//
// Pure code: the reader is the caller's (a file read by pieces, or nothing when the held bytes
// are the whole image); every offset is 64-bit and checked against the image's size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/bytes.hpp"

namespace lifcard::lif {

class ImageBytes {
  public:
    // Exactly `count` bytes of the image from `offset` (the caller asks only inside the image),
    // or nothing when they cannot be read.
    using Reader =
        std::function<std::optional<ByteBuffer>(std::uint64_t offset, std::size_t count)>;

    // An image held whole.
    explicit ImageBytes(ByteView whole) : held_(whole), size_(whole.size()) {}
    // An image of `size` bytes whose first bytes are `held` (at most `size` of them), the others
    // read through `reader`.
    ImageBytes(ByteView held, std::uint64_t size, Reader reader);

    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] ByteView held() const { return held_; }

    // At most `count` bytes from `offset` on, cut at the image's end (none from past it): a view
    // into the held bytes when they hold them all, else read into `scratch` and viewed there;
    // nothing when they cannot be read.
    [[nodiscard]] std::optional<ByteView> bytes(std::uint64_t offset, std::uint64_t count,
                                                ByteBuffer& scratch) const;

  private:
    ByteView held_;
    std::uint64_t size_;
    Reader reader_;
};

}  // namespace lifcard::lif
