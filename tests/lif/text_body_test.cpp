// TEXT bodies: records to lines with the bounds of the image, and lines to records.
#include "lif/text_body.hpp"

#include <gtest/gtest.h>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

// Collects the whole-body walk of textBodyAsLines into a std::string, so expectations read as text
// and a failure prints as text.
std::string linesOf(const ByteBuffer& image, std::uint64_t start, std::uint64_t end) {
    const ByteBuffer lines = textBodyAsLines(image, start, end);
    return {lines.begin(), lines.end()};
}

// The same walk over the body fed to a TextRecordReader in pieces of `pieceSize` bytes, the
// end of the image playing the end of the input.
std::string linesFedInPieces(const ByteBuffer& image, std::uint64_t start, std::uint64_t end,
                             std::size_t pieceSize) {
    std::string lines;
    const auto characters = [&](ByteView part) { lines.append(part.begin(), part.end()); };
    const auto lineEnd = [&] { lines += "\r\n"; };
    TextRecordReader reader(end - start);
    // Clamping the offset to the image size keeps subspan in range. A body that starts past the
    // image becomes an empty view, and the reader then gets no input at all.
    const ByteView body = ByteView(image).subspan(std::min<std::size_t>(start, image.size()));
    // The last piece takes only what is left: a 10-byte body in pieces of 3 is fed as 3, 3, 3 and
    // 1 bytes.
    for (std::size_t first = 0; first < body.size(); first += pieceSize) {
        // Once feed returns false, the remaining pieces are never offered.
        if (!reader.feed(body.subspan(first, std::min(pieceSize, body.size() - first)), characters,
                         lineEnd)) {
            break;
        }
    }
    // finish is called whether or not feed stopped early. It gets the line-end callback, so a
    // record still open when input runs out can still end its line, as the cut-record cases
    // expect.
    reader.finish(lineEnd);
    return lines;
}

ByteBuffer bytes(std::initializer_list<std::uint8_t> values) {
    return values;
}

TEST(TextBody, ReadsRecordsAsLines) {
    struct Case {
        std::string_view name;
        ByteBuffer image;
        std::uint64_t start;
        std::uint64_t end;
        std::string want;
    };
    // A record is a two-byte length, high byte first, then its characters, padded to an even
    // count. In "two records", 0,2 gives AB, 0,1 gives C with the pad 0x55 skipped, and 0xFF,0xFF
    // ends the body. In "no end marker", the 4-byte body holds exactly 0,1,'A',0, so B is never
    // reached.
    const Case cases[] = {
        {"two records", bytes({0, 2, 'A', 'B', 0, 1, 'C', 0x55, 0xFF, 0xFF}), 0, 256,
         "AB\r\nC\r\n"},
        {"end marker first", bytes({0xFF, 0xFF, 0, 1}), 0, 256, ""},
        {"empty body", bytes({0, 2, 'A', 'B'}), 0, 0, ""},
        {"zeros are empty lines", ByteBuffer(8, 0), 0, 8, "\r\n\r\n\r\n\r\n"},
        {"no end marker: stops at the body end", bytes({0, 1, 'A', 0, 0, 1, 'B', 0}), 0, 4,
         "A\r\n"},
        {"record runs past the body end, cut there", bytes({0, 4, 'W', 'X', 'Y', 'Z'}), 0, 4,
         "WX\r\n"},
        {"record whose characters all lie past the body end", bytes({0, 4, 'W', 'X', 'Y', 'Z'}), 0,
         2, "\r\n"},
        {"record runs past the image end, cut there", bytes({0, 9, 'A', 'B'}), 0, 256, "AB\r\n"},
        {"length field straddles the image end", bytes({0, 1, 'A', 0, 0}), 0, 256, "A\r\n"},
        {"body starts past the image", bytes({0, 0}), 0xFFFFFFFFULL * 256, 0x100000000ULL * 256,
         ""},
        {"NUL bytes stay", bytes({0, 3, 'A', 0, 'B', 0, 0xFF, 0xFF}), 0, 256,
         std::string("A\0B\r\n", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.image, c.start, c.end), c.want);
        // The empty-body case is checked through textBodyAsLines alone; the piecewise walk runs
        // only on bodies of positive length.
        if (c.start < c.end) {
            // Pieces of 1 and 3 bytes split length fields and characters across feed calls, while
            // 256 hands each image over in one piece.
            for (const std::size_t pieceSize : {1, 2, 3, 256}) {
                SCOPED_TRACE(pieceSize);
                EXPECT_EQ(linesFedInPieces(c.image, c.start, c.end, pieceSize), c.want);
            }
        }
    }
}

TEST(TextBody, TellsARecordCutAtTheBodyEnd) {
    struct Case {
        std::string_view name;
        ByteBuffer body;
        std::uint64_t bodyLength;
        bool wantCut;
    };
    // In the first case, the second record starts at offset 4 and needs bytes 6 to 9, but the body
    // ends at 8. In the second, the body ends right after the length 0,4. In the last two, the
    // records end exactly at the body end or stop at the marker.
    const Case cases[] = {
        {"characters past the end", bytes({0, 1, 'A', 0, 0, 4, 'W', 'X', 'Y', 'Z'}), 8, true},
        {"a length field at the very end", bytes({0, 1, 'A', 0, 0, 4, 'W', 'X'}), 6, true},
        {"records that end with the body", bytes({0, 1, 'A', 0, 0, 2, 'W', 'X'}), 8, false},
        {"an end marker", bytes({0, 1, 'A', 0, 0xFF, 0xFF, 'Y', 'Z'}), 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t pieceSize : {1, 2, 3, 256}) {
            SCOPED_TRACE(pieceSize);
            // A fresh reader is needed for each piece size, since a reader carries its place from
            // one feed call to the next.
            TextRecordReader reader(c.bodyLength);
            for (std::size_t first = 0; first < c.body.size(); first += pieceSize) {
                const ByteView piece =
                    ByteView(c.body).subspan(first, std::min(pieceSize, c.body.size() - first));
                if (!reader.feed(
                        piece, [](ByteView) {}, [] {})) {
                    break;
                }
            }
            reader.finish([] {});
            EXPECT_EQ(reader.recordCut(), c.wantCut);
        }
    }
}

TEST(TextBody, BuildsRecordsWithPadAndEndMarker) {
    ByteBuffer body;
    appendTextRecord(body, "AB");
    appendTextRecord(body, "C");
    appendTextRecord(body, "");
    appendTextEndMarker(body);
    // The odd-length "C" gets one zero pad byte, the empty record is a bare 0,0 length, and the
    // marker is 0xFF,0xFF.
    EXPECT_EQ(body, bytes({0, 2, 'A', 'B', 0, 1, 'C', 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(linesOf(body, 0, body.size()), "AB\r\nC\r\n\r\n");
}

// A TEXT body is records that lie inside it up to an end marker; what follows the marker does
// not count.
TEST(TextBody, IsKnownByRecordsUpToTheEndMarker) {
    struct Case {
        std::string_view name;
        ByteBuffer body;
        bool want;
    };
    // In "text", the bytes '1','0' read as the length 0x3130, far beyond the eight bytes present,
    // so no record fits.
    const Case cases[] = {
        {"records and the marker", testing::textBody({"AB", "C"}, false), true},
        {"the marker alone", {0xFF, 0xFF}, true},
        {"zeros after the marker", testing::textBody({"AB"}), true},
        {"no marker", {0x00, 0x02, 'A', 'B'}, false},
        {"a record past the end", {0x00, 0x09, 'A', 'B', 0xFF, 0xFF}, false},
        {"empty", {}, false},
        {"text", {'1', '0', ' ', 'R', 'E', 'M', '\r', '\n'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTextBody(c.body), c.want);
    }
}

}  // namespace
}  // namespace lifcard::lif
