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

  private:
    std::string line_;
    std::size_t lineBytes_ = 0;
    bool started_ = false;   // a line has begun (bytes of it have been read)
    bool skipping_ = false;  // after a Ctrl-Z inside a line, up to its LF
    bool ended_ = false;
};

// All lines of a whole text.
std::vector<std::string> splitTextLines(ByteView content);

}  // namespace lifcard
