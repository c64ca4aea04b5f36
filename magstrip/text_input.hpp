// The text input: the lines of a plain text file become the TEXT body of an HP-71 text file
// (one length-prefixed record per line, then the end marker), named after the input file.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip {

// The card's FileName for an input name: the file-name part, upper-cased, cut before its
// last ".", padded with blanks to at least 10 characters (a longer name stays whole).
std::string textFileNameFor(std::string_view inputName);

// Builds the card source of the text file `content` read under `inputName`. Refuses with
// "File Too Large" as soon as the TEXT body with its end marker would pass 65,532 bytes.
InputReading readTextFile(ByteView content, std::string_view inputName);

}  // namespace lifcard::magstrip
