// The steps of the converter run that sit beside its main: the names of one conversion and the
// choice of input path.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "magstrip/input_reading.hpp"

namespace lifcard::magstrip {

// The extension of the card images magstrip names after their input.
inline constexpr std::string_view cardExtension = ".CRD";

struct ConversionNames {
    std::string inputName;   // the input argument, upper-cased
    std::string outputName;  // the output argument upper-cased, or InputName with ".CRD"
    // The card image file: the directory part as typed, the file-name part upper-cased.
    std::string outputPath;
};

// The names for the typed input and output arguments; an empty output derives from the input.
ConversionNames conversionNames(std::string_view typedInput, std::string_view typedOutput);

// True when the input takes the text path: its extension, upper-cased, is ".TXT".
bool isTextInput(std::string_view inputName);

enum class InputPath {
    lifFile,  // a LIF file: its entry and body
    text,     // a text file: its lines
    lifText,  // a lone LIF file of a text type: its lines (--lif-text)
};

// The path an input takes: the lines of a lone LIF text file when asked for (`lifText`),
// otherwise by its extension.
InputPath inputPathFor(std::string_view inputName, bool lifText);

// Runs the input path `path` over the file's `content`, read under `inputName`.
InputReading readInput(ByteView content, std::string_view inputName, InputPath path);

// Runs the input path that `inputName` selects by its extension over the file's `content`.
InputReading readInput(ByteView content, std::string_view inputName);

// True when a card image may replace the file whose first bytes are `existing`: an empty file
// or an HP 48/49 object. Anything else is somebody's data.
bool mayReplaceWithCard(ByteView existing);

}  // namespace lifcard::magstrip
