// Text-file line input in the rules of the HP-71's desktop tools.
//
// A line ends at LF; a CR directly before the LF belongs to the line end and any other CR is
// dropped from the line's text; a Ctrl-Z (0x1A) ends the text of its line and the rest of that
// physical line is skipped, and a Ctrl-Z where a line would begin ends the file; a last line
// without a line end counts like any other; an empty file has no lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard {

inline constexpr std::uint8_t endOfFileMark = 0x1A;
inline constexpr std::uint8_t lineFeed = 0x0A;
inline constexpr std::uint8_t carriageReturn = 0x0D;

// True for a byte that a line read from a text file never holds: LF ends the line, CR is
// dropped, Ctrl-Z ends its text.
constexpr bool isLineControl(std::uint8_t byte) {
    return byte == lineFeed || byte == carriageReturn || byte == endOfFileMark;
}

inline constexpr std::uint8_t tab = 0x09;
inline constexpr std::uint8_t formFeed = 0x0C;

// True when `content` is plain text as the HP-71's desktop tools write it: no NUL byte, only
// printable ASCII, TAB, CR, LF and form feed, the Roman-8 characters from 0xA0 up, and a
// Ctrl-Z as the last byte (the old end-of-file mark). An empty file is plain text.
bool isPlainText(ByteView content);

// True when `content` is text in UTF-8 that isPlainText refuses: its bytes those plain text
// holds, but for at least one character written as a UTF-8 sequence of two to four bytes,
// which the HP-71's character set (ASCII and Roman-8) does not hold as it stands. A sequence
// cut by the end of `content` counts, since `content` may be a file's first bytes alone.
bool isUtf8Text(ByteView content);

// True when `bytes` holds nothing but Ctrl-Z marks (or nothing): the padding that old systems
// put after a text, up to a whole record.
bool isOnlyEndOfFileMarks(ByteView bytes);

// The note for a text that a Ctrl-Z ended before the end of its file: the Ctrl-Z is byte
// `taken`, and `unread` bytes after it were not read ("more than" them when `moreThan`).
std::string textEndedEarlyNote(std::uint64_t taken, std::uint64_t unread, bool moreThan = false);

// The note for a text that holds CRs and no LF (the line ends of an old Mac file): the line rule
// drops every CR, so the whole text is one line; it says how to convert the line ends.
std::string carriageReturnLineEndsNote();

// Splits text into lines as it arrives, piece by piece, so that a file is never held whole.
class TextLineReader {
  public:
    using LineSink = std::function<void(const std::string& line)>;

    // Takes the next piece of the file; hands every line it completes to `take`.
    void feed(ByteView piece, const LineSink& take);
    // The end of the file: hands over a last line without a line end.
    void finish(const LineSink& take);

    // The characters of the line not yet complete.
    [[nodiscard]] std::size_t partialLength() const { return line_.size(); }
    // Every byte of that line read so far, the dropped CRs and the bytes skipped after a
    // Ctrl-Z included.
    [[nodiscard]] std::size_t partialBytes() const { return lineBytes_; }
    // True once a Ctrl-Z where a line would begin has ended the text.
    [[nodiscard]] bool ended() const { return ended_; }
    // True when that Ctrl-Z, rather than the end of the file, ended the text.
    [[nodiscard]] bool endedByMark() const { return endedByMark_; }
    // The bytes taken so far: up to and including the Ctrl-Z that ended the text.
    [[nodiscard]] std::uint64_t bytesTaken() const { return bytesTaken_; }
    // True when the text taken holds a CR and no LF (bytes skipped after a Ctrl-Z aside): its
    // lines end in CR alone.
    [[nodiscard]] bool carriageReturnsAlone() const { return carriageReturn_ && !lineFeed_; }

  private:
    std::string line_;
    std::size_t lineBytes_ = 0;
    bool started_ = false;   // a line has begun (bytes of it have been read)
    bool skipping_ = false;  // after a Ctrl-Z inside a line, up to its LF
    bool ended_ = false;
    bool endedByMark_ = false;
    std::uint64_t bytesTaken_ = 0;
    bool carriageReturn_ = false;  // a CR dropped from a line
    bool lineFeed_ = false;        // a line ended by LF
};

// All lines of a whole text.
std::vector<std::string> splitTextLines(ByteView content);

}  // namespace lifcard
