// The LIF-file input: a 32-byte directory entry followed by the file's body, as the volume
// extractor writes it. The body length in nibbles comes from FileType and ImplementationBytes,
// never from StartRecord or FileLength.
#pragma once

#include "common/bytes.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip {

// The most of a LIF file the input ever reads: its entry and the largest body a card carries,
// and one byte more.
inline constexpr std::size_t largestLifFileRead = lif::entry::size + card::largestBodyBytes + 1;

// Reads the LIF file `file` (or its first largestLifFileRead bytes) into the card source, or
// refuses it:
// - "Invalid File Type" for a card image or another HP 48/49 object, before the entry is read;
// - "File Too Short" when the file ends inside its entry (no entry is read);
// - "Invalid File Type" for the TEXT type 0x0001;
// - "File Too Large" when the body would not fit a card; nothing of the body is read.
// A body shorter than announced is completed with zeros; bytes past it are ignored.
InputReading readLifFile(ByteView file);

}  // namespace lifcard::magstrip
