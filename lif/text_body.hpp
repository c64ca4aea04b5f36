// The TEXT body of an HP-71 text file: one record per line (a 2-byte big-endian length, the
// characters, a pad byte when the length is odd), closed by the end marker 0xFFFF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"

namespace lifcard::lif {

inline constexpr std::uint16_t textEndMarker = 0xFFFF;
inline constexpr std::size_t textLengthBytes = 2;     // the length field of a record
inline constexpr std::size_t textEndMarkerBytes = 2;  // the end marker stands where a length would
inline constexpr std::uint8_t textPadByte = 0x00;     // what the writer puts in a pad byte

// The bytes a record of `lineLength` characters takes: its length field, the characters and a
// pad byte when the length is odd, so that every record is an even number of bytes long.
constexpr std::uint64_t textRecordBytes(std::uint64_t lineLength) {
    return textLengthBytes + lineLength + (lineLength & 1U);
}

// The records of the TEXT body that starts at `bodyStart` as lines ending in CR LF. Records
// are read while they start before `bodyEnd`, up to the end marker; a record whose characters
// run past `bodyEnd` is cut there, as the last line (the blocks after a body are another
// file's, or free), and a pad byte is skipped whatever it holds. Nothing past the end of
// `image` is read either: the walk stops before a length field that is not wholly inside it,
// and a record whose characters run past it is written up to its end, with CR LF, as the last
// line.
ByteBuffer textBodyAsLines(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd);

// The same walk, handing over each record's characters as a view into `image` (the line
// without its line end), in order.
void forEachTextLine(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd,
                     const std::function<void(ByteView)>& take);

// The walk of forEachTextLine over a body that arrives piece by piece, from its first byte on,
// so that a long file is never held whole: the end of the input plays the image end.
class TextRecordReader {
  public:
    using Characters = std::function<void(ByteView)>;
    using LineEnd = std::function<void()>;

    // Records are read while they start less than `bodyLength` bytes into the body, and their
    // characters no further than it.
    explicit TextRecordReader(std::uint64_t bodyLength) : bodyLength_(bodyLength) {}

    // Takes the next piece of the body: hands each record's characters to `characters` (a
    // record split across pieces in several parts, an empty one in none) and calls `lineEnd`
    // after each record. False once the walk has ended (the end marker, or the body end before
    // a record), when no further piece is wanted.
    bool feed(ByteView piece, const Characters& characters, const LineEnd& lineEnd);
    // The end of the input: a record whose characters it cut ends there, as the last line; a
    // length field it cut is no record.
    void finish(const LineEnd& lineEnd);
    // True when the body ended inside a record's characters, which were cut there.
    [[nodiscard]] bool recordCut() const { return recordCut_; }

  private:
    enum class State { length, characters, pad, ended };
    std::uint64_t bodyLength_;
    std::uint64_t position_ = 0;  // bytes of the body taken so far
    State state_ = State::length;
    bool haveLengthByte_ = false;  // the first byte of a length field has arrived
    std::uint8_t lengthByte_ = 0;
    std::uint32_t remaining_ = 0;  // characters of the record still to come
    bool padded_ = false;          // the record has a pad byte
    bool recordCut_ = false;       // the body ended inside a record's characters
};

// The line end every extracted line closes with: CR LF.
inline constexpr std::array<std::uint8_t, 2> textLineEnd{0x0D, 0x0A};

// Where a TEXT body departs from the body the text input builds of a text file's lines:
// records whose lines hold no LF, CR or Ctrl-Z (a text file gives no such line back), pad bytes
// 0x00, the end marker, then zeros up to a whole group of 4 bytes and no further.
struct TextBodyFlaw {
    enum class Kind {
        noEndMarker,     // the body ends before its end marker (or inside a record)
        lineControl,     // `byte`, an LF, CR or Ctrl-Z, at `offset` inside the record at `record`
        padByte,         // the pad byte at `offset` holds `byte`, not 0x00
        afterEndMarker,  // the byte at `offset`, past the end marker, holds `byte`, not 0x00
        otherLength,     // the body is not `offset` bytes long, as the built body is
    };
    Kind kind;
    std::uint64_t offset = 0;
    std::uint8_t byte = 0;
    std::uint64_t record = 0;
};

// The first flaw of `body` as a TEXT body built from lines, or nothing when it is one.
std::optional<TextBodyFlaw> builtTextBodyFlaw(ByteView body);

// The length of the TEXT body at the start of `body`, its end marker included: records that
// lie wholly inside it, one after another from its first byte, up to an end marker (what
// follows the marker does not count). Nothing when `body` holds no such TEXT body.
std::optional<std::uint64_t> textBodyLength(ByteView body);

// True when `body` begins with a TEXT body (textBodyLength).
inline bool isTextBody(ByteView body) {
    return textBodyLength(body).has_value();
}

// Appends one record holding `line` (at most 0xFFFE characters) to a TEXT body.
void appendTextRecord(ByteBuffer& body, std::string_view line);

// Appends the end marker that closes a TEXT body.
void appendTextEndMarker(ByteBuffer& body);

}  // namespace lifcard::lif
