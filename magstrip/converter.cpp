// Names and input choice of the converter run.
#include "magstrip/converter.hpp"

#include "common/names.hpp"
#include "common/object_header.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/text_input.hpp"

namespace lifcard::magstrip {

namespace {

// This is compared with an upper-cased extension, so ".txt" and ".Txt" take the text path too.
constexpr std::string_view textExtension = ".TXT";

}  // namespace

ConversionNames conversionNames(std::string_view typedInput, std::string_view typedOutput,
                                bool outputIsStream) {
    ConversionNames names;
    // The directory part comes from the typed argument and only the file-name part from the
    // upper-cased one. A case-sensitive file system still finds the typed directory this way.
    names.inputName = upperCase(typedInput);
    // Upper-casing keeps every separator in place, so the typed directory part is as long
    // as the upper-cased one.
    if (typedOutput.empty()) {
        // With no output given, the card is named after the upper-cased input with ".CRD" and
        // placed in the input's typed directory.
        names.outputName = withExtension(names.inputName, cardExtension);
        names.outputPath =
            std::string(directoryPart(typedInput)) + std::string(fileNamePart(names.outputName));
    } else if (outputIsStream) {
        // A stream's name stays as typed in both fields, since an upper-cased path could name
        // another file.
        names.outputName = typedOutput;
        names.outputPath = typedOutput;
    } else {
        names.outputName = upperCase(typedOutput);
        names.outputPath =
            std::string(directoryPart(typedOutput)) + std::string(fileNamePart(names.outputName));
    }
    return names;
}

bool isTextInput(std::string_view inputName) {
    return upperCase(extensionOf(inputName)) == textExtension;
}

InputPath inputPathFor(std::string_view inputName, bool lifText) {
    // `lifText` overrides the extension: a ".TXT" input asked for as LIF text still takes the LIF
    // text path.
    if (lifText) {
        return InputPath::lifText;
    }
    return isTextInput(inputName) ? InputPath::text : InputPath::lifFile;
}

InputReading readInput(ByteView content, std::string_view inputName, InputPath path,
                       std::optional<std::uint64_t> fileSize) {
    switch (path) {
        case InputPath::text:
            return readTextFile(content, inputName);
        case InputPath::lifText:
            return readLifTextFile(content);
        case InputPath::lifFile:
            // The LIF file path, and any value outside the enum, reach the call after the switch.
            // `fileSize` is used only on that path.
            break;
    }
    return readLifFile(content, inputName, fileSize);
}

InputReading readInput(ByteView content, std::string_view inputName) {
    // With no `fileSize`, `content` is taken to be the whole file.
    return readInput(content, inputName, inputPathFor(inputName, false));
}

}  // namespace lifcard::magstrip
