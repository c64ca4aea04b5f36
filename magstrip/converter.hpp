// The steps of the converter run that sit beside its main: the names of one conversion and the
// choice of input path.
#pragma once

#include <cstdint>
#include <optional>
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

// True for the switch that selects the HP 49 object header: "/49" or "-49".
constexpr bool isHp49Switch(std::string_view argument) {
    return argument == "/49" || argument == "-49";
}

// The names for the typed input and output arguments; an empty output derives from the input.
// An output that names a stream (`outputIsStream`: a link such as /dev/stdout) is used as typed,
// never upper-cased, since the upper-cased name would be another file.
ConversionNames conversionNames(std::string_view typedInput, std::string_view typedOutput,
                                bool outputIsStream = false);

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

// Runs the input path `path` over the file's `content`, read under `inputName`; `fileSize` is
// the file's whole size when `content` holds only its first bytes.
InputReading readInput(ByteView content, std::string_view inputName, InputPath path,
                       std::optional<std::uint64_t> fileSize = std::nullopt);

// Runs the input path that `inputName` selects by its extension over the file's `content`.
InputReading readInput(ByteView content, std::string_view inputName);

}  // namespace lifcard::magstrip
