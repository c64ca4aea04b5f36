// Reading TEXT bodies as lines and building them from lines.
#include "lif/text_body.hpp"

#include <algorithm>
#include <array>

#include "common/text_lines.hpp"

namespace lifcard::lif {

// Sets up a TextRecordReader for the body's length and feeds it everything from `bodyStart` to the
// image end as a single piece. The `characters` callback only stores the view in `line`, and
// `lineEnd` hands it to `take`, so each record reaches `take` once.
void forEachTextLine(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd,
                     const std::function<void(ByteView)>& take) {
    // An empty or inverted range, or a start at or past the image end, gives no lines; subspan
    // below would also be out of range for such a start.
    if (bodyStart >= bodyEnd || bodyStart >= image.size()) {
        return;
    }
    // The body arrives as one piece, so each record's characters arrive as one view (none for
    // an empty record).
    TextRecordReader reader(bodyEnd - bodyStart);
    ByteView line;
    // Clearing `line` after each hand-over means an empty record, which gets no characters call,
    // reaches `take` as an empty view rather than the previous line.
    const auto lineEnd = [&] {
        take(line);
        line = {};
    };
    reader.feed(
        image.subspan(static_cast<std::size_t>(bodyStart)),
        [&](ByteView characters) { line = characters; }, lineEnd);
    // Called after the whole image is fed: if the image ended inside a record's characters, that
    // cut record is handed over as the last line.
    reader.finish(lineEnd);
}

// `position_` counts body bytes across pieces, and a length field can be split between two pieces,
// which is why `haveLengthByte_` exists. With length 3 the reader takes 3 characters, calls
// lineEnd, then skips one pad byte, 6 bytes in all.
bool TextRecordReader::feed(ByteView piece, const Characters& characters, const LineEnd& lineEnd) {
    std::size_t next = 0;
    while (state_ != State::ended && next < piece.size()) {
        switch (state_) {
            case State::length: {
                if (!haveLengthByte_) {
                    // No byte of a new length field is taken at or past the body end, so records
                    // start only before it.
                    if (position_ >= bodyLength_) {
                        state_ = State::ended;
                        break;
                    }
                    lengthByte_ = piece[next++];
                    haveLengthByte_ = true;
                    ++position_;
                    break;
                }
                if (position_ >= bodyLength_) {
                    state_ = State::ended;  // a length field the body end cuts is no record
                    break;
                }
                const std::uint32_t length =
                    (std::uint32_t{lengthByte_} << 8U) | std::uint32_t{piece[next++]};
                haveLengthByte_ = false;
                ++position_;
                if (length == textEndMarker) {
                    state_ = State::ended;
                    break;
                }
                remaining_ = length;
                // An odd length means a pad byte follows; length 5 takes 2 + 5 + 1 = 8 bytes.
                padded_ = (length & 1U) != 0;
                state_ = State::characters;
                // A zero-length record ends at once, without a call to `characters`.
                if (remaining_ == 0) {
                    lineEnd();
                    state_ = State::length;
                }
                break;
            }
            case State::characters: {
                // A record's characters end at the body's end: the blocks after it are another
                // file's, or free.
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
                    {remaining_, piece.size() - next, bodyLength_ - position_}));
                if (count > 0) {
                    characters(piece.subspan(next, count));
                }
                next += count;
                position_ += count;
                remaining_ -= static_cast<std::uint32_t>(count);
                if (remaining_ == 0) {
                    lineEnd();
                    state_ = padded_ ? State::pad : State::length;
                } else if (position_ >= bodyLength_) {
                    lineEnd();
                    recordCut_ = true;
                    state_ = State::ended;
                }
                break;
            }
            // The pad byte is skipped without looking at its value.
            case State::pad:
                ++next;
                ++position_;
                state_ = State::length;
                break;
            case State::ended:
                break;
        }
    }
    // A record may start only before the body end: past it the walk is over, without waiting
    // for another piece.
    if (state_ == State::length && !haveLengthByte_ && position_ >= bodyLength_) {
        state_ = State::ended;
    }
    if (state_ == State::characters && position_ >= bodyLength_) {
        lineEnd();
        recordCut_ = true;
        state_ = State::ended;
    }
    return state_ != State::ended;
}

// Closes a record whose characters the input end cut, but leaves recordCut_ unset, since that flag
// tells only of the body end.
void TextRecordReader::finish(const LineEnd& lineEnd) {
    if (state_ == State::characters) {
        lineEnd();
    }
    state_ = State::ended;
}

// Each line gets CR LF after it, so an empty record yields a bare CR LF.
ByteBuffer textBodyAsLines(ByteView image, std::uint64_t bodyStart, std::uint64_t bodyEnd) {
    ByteBuffer lines;
    forEachTextLine(image, bodyStart, bodyEnd, [&](ByteView line) {
        lines.insert(lines.end(), line.begin(), line.end());
        lines.insert(lines.end(), textLineEnd.begin(), textLineEnd.end());
    });
    return lines;
}

// Walks the records from offset 0 and returns the first departure found; `at` is always the offset
// of the current record's length field.
std::optional<TextBodyFlaw> builtTextBodyFlaw(ByteView body) {
    using Kind = TextBodyFlaw::Kind;
    std::uint64_t at = 0;
    for (;;) {
        const auto length = readBigEndian(body, at, textLengthBytes);
        if (!length) {
            return TextBodyFlaw{Kind::noEndMarker, at};
        }
        if (*length == textEndMarker) {
            break;
        }
        const std::uint64_t characters = at + textLengthBytes;
        // A record whose characters or pad byte would run past the body counts as a missing end
        // marker, reported at that record.
        if (characters + *length + (*length & 1U) > body.size()) {
            return TextBodyFlaw{Kind::noEndMarker, at};
        }
        for (std::uint64_t i = characters; i < characters + *length; ++i) {
            if (isLineControl(body[i])) {
                return TextBodyFlaw{Kind::lineControl, i, body[i], at};
            }
        }
        if ((*length & 1U) != 0 && body[characters + *length] != textPadByte) {
            return TextBodyFlaw{Kind::padByte, characters + *length, body[characters + *length],
                                at};
        }
        at = characters + *length + (*length & 1U);
    }
    // The card carries whole groups of 4 bytes; the writer fills the last one with zeros.
    const std::uint64_t end = at + textEndMarkerBytes;
    // Example: a marker ending at byte 10 rounds up to a built length of 12, so bytes 10 and 11
    // must be zero and the body must be 12 bytes long.
    const std::uint64_t built = (end + 3) / 4 * 4;
    for (std::uint64_t i = end; i < std::min<std::uint64_t>(built, body.size()); ++i) {
        if (body[i] != 0) {
            return TextBodyFlaw{Kind::afterEndMarker, i, body[i]};
        }
    }
    // Nonzero fill bytes are checked first, so they are reported before a length mismatch.
    if (body.size() != built) {
        return TextBodyFlaw{Kind::otherLength, built};
    }
    return std::nullopt;
}

// Pad bytes and line controls are not checked. A record running past `body` makes the next length
// read fail, which gives nothing.
std::optional<std::uint64_t> textBodyLength(ByteView body) {
    std::uint64_t position = 0;
    while (const std::optional<std::uint32_t> length =
               readBigEndian(body, position, textLengthBytes)) {
        if (*length == textEndMarker) {
            return position + textEndMarkerBytes;
        }
        position += textRecordBytes(*length);
    }
    return std::nullopt;
}

// Resizing with textPadByte fills the pad byte of an odd-length line ahead of time; "ABC" takes 6
// bytes: 00 03, the characters, then the pad.
void appendTextRecord(ByteBuffer& body, std::string_view line) {
    const auto length = static_cast<std::uint16_t>(line.size());
    const std::size_t start = body.size();
    body.resize(start + textRecordBytes(length), textPadByte);
    body[start] = static_cast<std::uint8_t>(length >> 8U);
    body[start + 1] = static_cast<std::uint8_t>(length & 0xFFU);
    const ByteView characters = bytesOf(line);
    std::copy(characters.begin(), characters.end(), body.data() + start + textLengthBytes);
}

// The two bytes are textEndMarker written high byte first, as the length fields are.
void appendTextEndMarker(ByteBuffer& body) {
    body.push_back(0xFF);
    body.push_back(0xFF);
}

}  // namespace lifcard::lif
