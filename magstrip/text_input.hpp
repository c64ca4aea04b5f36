// The text input: the lines of a plain text file become the TEXT body of an HP-71 text file
// (one length-prefixed record per line, then the end marker), named after the input file.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/text_lines.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip {

// The most bytes one line of a text file may take, its dropped CRs and the bytes skipped after
// a Ctrl-Z included: a stream of bytes that never ends a line and adds nothing to the text
// would otherwise be read for ever.
inline constexpr std::size_t largestLineBytes = std::size_t{1} << 20U;

// Builds the card source of a text file as its bytes arrive. Refuses with "File Too Large" as
// soon as the TEXT body with its end marker would pass 65,532 bytes, or a line passes
// largestLineBytes, and wants no more bytes from then on, so that a huge file is never read
// whole; and at once with "Invalid File Name" a name whose card's FileName would begin with
// "HPHP48-" or "HPHP49-", or would not come back from the name of the text file written for
// the card (card::textCardNameBack: a name with leading blanks or control bytes). The bytes
// after a Ctrl-Z that ends the text are counted, not read, for the note that tells of them
// (unless they are Ctrl-Z marks alone); a card made also gets the notes of carriedNameNotes.
class TextFileReading {
  public:
    explicit TextFileReading(std::string_view inputName);

    // Takes the next piece of the file; false once no further piece is wanted (a refusal, or
    // more than largestLineBytes counted after a Ctrl-Z that ended the text).
    bool feed(ByteView piece);
    // The end of the file: the card source, or the refusal.
    InputReading finish();

  private:
    void addLine(const std::string& line);
    [[nodiscard]] bool wouldPassLimit(std::size_t lineLength) const;
    void countUnread(ByteView rest);

    InputReading reading_;
    TextLineReader lines_;
    std::uint64_t unreadBytes_ = 0;  // after a Ctrl-Z that ended the text
    bool onlyEndMarks_ = true;       // and all of them Ctrl-Z marks
};

// The card source of the whole text file `content` read under `inputName`.
InputReading readTextFile(ByteView content, std::string_view inputName);

}  // namespace lifcard::magstrip
