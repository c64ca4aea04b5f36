// An image held in part: the bytes asked for, from memory or the reader, cut at the image end.
#include "lif/image_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lifcard::lif {
namespace {

TEST(ImageBytes, GivesTheBytesAskedForFromMemoryOrTheReaderAlone) {
    // An image of 40 numbered bytes whose first 16 are held; the reader serves the rest and
    // notes what it was asked for.
    ByteBuffer whole(40);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        whole[n] = static_cast<std::uint8_t>(n + 1);
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    const ImageBytes image(
        ByteView(whole).first(16), whole.size(), [&](std::uint64_t offset, std::size_t count) {
            asked.emplace_back(offset, count);
            return std::optional(
                ByteBuffer(whole.begin() + static_cast<std::ptrdiff_t>(offset),
                           whole.begin() + static_cast<std::ptrdiff_t>(offset + count)));
        });
    struct Case {
        std::uint64_t offset;
        std::uint64_t count;
        std::size_t from;  // the bytes wanted: whole[from, to)
        std::size_t to;
        std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    };
    const Case cases[] = {
        {0, 16, 0, 16, {}},            // the held bytes alone
        {10, 6, 10, 16, {}},           // up to their end
        {10, 10, 10, 20, {{16, 4}}},   // across it: only the part past it is read
        {16, 4, 16, 20, {{16, 4}}},    // past it
        {30, 50, 30, 40, {{30, 10}}},  // cut at the image end
        {40, 5, 40, 40, {}},           // at the end: nothing
        {std::uint64_t{1} << 62U, 5, 40, 40, {}},
        {5, ~std::uint64_t{0}, 5, 40, {{16, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.count));
        asked.clear();
        ByteBuffer scratch;
        const std::optional<ByteView> bytes = image.bytes(c.offset, c.count, scratch);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(ByteBuffer(bytes->begin(), bytes->end()),
                  ByteBuffer(whole.begin() + static_cast<std::ptrdiff_t>(c.from),
                             whole.begin() + static_cast<std::ptrdiff_t>(c.to)));
        EXPECT_EQ(asked, c.asked);
    }
    // A reader that fails, or gives fewer bytes than asked: nothing.
    for (const ImageBytes::Reader& failing :
         {ImageBytes::Reader(
              [](std::uint64_t, std::size_t) { return std::optional<ByteBuffer>(); }),
          ImageBytes::Reader([](std::uint64_t, std::size_t count) {
              return std::optional(ByteBuffer(count - 1));
          })}) {
        const ImageBytes unreadable(ByteView(whole).first(16), whole.size(), failing);
        ByteBuffer scratch;
        EXPECT_TRUE(unreadable.bytes(0, 16, scratch));
        EXPECT_FALSE(unreadable.bytes(12, 8, scratch));
    }
}

}  // namespace
}  // namespace lifcard::lif
