// The LIF-file input: a 32-byte directory entry followed by the file's body, as the volume
// extractor writes it. The body length in nibbles comes from FileType and ImplementationBytes,
// never from StartRecord or FileLength.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"
#include "lif/text_body.hpp"
#include "magstrip/input_reading.hpp"
#include "magstrip/text_input.hpp"

namespace lifcard::magstrip {

// The most of a LIF file the input ever reads: its entry and the largest body a card carries,
// and one byte more.
inline constexpr std::size_t largestLifFileRead = lif::entry::size + card::largestBodyBytes + 1;
// The most of a hex dump the input ever reads: four characters for every byte a card carries
// (two digits, and room for blanks and line ends between them), and one byte more. A dump
// longer than that is taken for one too large for a card.
inline constexpr std::size_t largestHexDumpRead = 4 * std::size_t{card::largestBodyBytes} + 1;
// The most of any file the input reads.
inline constexpr std::size_t largestInputRead = std::max(largestLifFileRead, largestHexDumpRead);

// The notes that tell what to do with a file refused as plainly something else.
inline constexpr std::string_view volumeNote =
    "this is a LIF volume, not a LIF file: diskpeel unpacks a volume into its files";
inline constexpr std::string_view plainTextNote =
    "this is a text file: magstrip --text FILE takes it as text, or name it .TXT";
inline constexpr std::string_view cardNote =
    "this is a card image, not a LIF file: cardpeel brings back the file it carries";
inline constexpr std::string_view beginsAsTextNote =
    "this begins as text but is no text file (it holds bytes no text holds) and no LIF file: "
    "magstrip --text FILE reads it as text";
inline constexpr std::string_view lifTextNote =
    "this is a LIF file of the text type 0001: magstrip --lif-text FILE makes its card";

// Reads the file `file` (or its first largestInputRead bytes; `fileSize` is then its whole
// size), named `inputName`, by what it is (lif::recogniseFile):
// - a ROM body (a .ROM file that is nothing else) becomes the card of the entry the suite makes
//   for it (lif::romBodyEntry), its name from the file's name; so does the body a hex dump of a
//   ROM spells, with a note that says so ("File Too Large" when the dump is longer than
//   largestHexDumpRead);
// - "Invalid File Type" for a card image or another HP 48/49 object, before the entry is read,
//   with a note that names cardpeel;
// - "File Too Short" when the file ends inside its entry (no entry is read), with a note that
//   names --text when it is text;
// - "Invalid File Type" for a LIF volume, a file of another kind known by its first bytes (PDF,
//   ZIP, ...), a plain text, and a file whose first 32 bytes are text although the
//   rest is not; no entry is read, and a note says what to do;
// - "Invalid File Name" when the name, upper-cased, begins with "HPHP48-" or "HPHP49-";
// - "Invalid File Type" for the TEXT type 0x0001, with a note that points at --lif-text;
// - "File Too Large" when the body would not fit a card; nothing of the body is read.
// Any other file is read as a LIF file: a body shorter than announced is completed with zeros;
// bytes past it are ignored. A card made gets the notes of carriedNameNotes.
InputReading readLifFile(ByteView file, std::string_view inputName = {},
                         std::optional<std::uint64_t> fileSize = std::nullopt);

// Builds the card source of a lone LIF file of a text type (the types the volume extractor
// writes as text) as its bytes arrive, through its lines: the TEXT body from offset 32,
// FileLength blocks long and cut at the end of the file, becomes the lines the extractor would
// write into its .TXT file, and these are read as that text file would be, under the
// extractor's output name for the entry. The card is then byte for byte the card of that .TXT
// file, notes included. Refuses as readLifFile does a card image, a file that ends inside its
// entry, a LIF volume, a file that begins as plain text and a name that begins like an HP 48/49
// object, with "Invalid File Type" a file of any other type (once
// its entry is read), and with "File Too Large" a text that would not fit a card. Wants no
// more bytes once the text has ended, so that only as much of a long file is read as its text
// takes.
class LifTextFileReading {
  public:
    // Takes the next piece of the file; false once no further piece is wanted.
    bool feed(ByteView piece);
    // The end of the file: the card source, or the refusal.
    InputReading finish();

  private:
    void startBody();
    void feedText(ByteView characters);

    ByteBuffer entryBytes_;                // the entry, while it is being read
    std::optional<InputReading> refusal_;  // a refusal decided by the entry
    std::optional<TextFileReading> text_;  // the text file the extractor would write
    std::optional<lif::TextRecordReader> records_;
    bool textWanted_ = true;
};

// The card source of the whole lone LIF text file `file`.
InputReading readLifTextFile(ByteView file);

}  // namespace lifcard::magstrip
