// Checking a card image field by field and taking its body out of the tracks.
#include "card/card_reader.hpp"

#include <array>
#include <cassert>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "card/card_format.hpp"
#include "card/carried_file.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/text_lines.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"
#include "lif/output_name.hpp"
#include "lif/text_body.hpp"

namespace lifcard::card {

namespace {

// The nibbles of a file, two to a byte, the earlier one in the low half. The reader checks
// every range against the file before it reads it; a nibble past the end reads as 0 all the
// same, so that no fault can read outside the file.
class NibbleView {
  public:
    explicit NibbleView(ByteView file) : file_(file) {}

    [[nodiscard]] std::uint64_t size() const { return 2 * std::uint64_t{file_.size()}; }

    [[nodiscard]] std::uint8_t at(std::uint64_t position) const {
        if (position >= size()) {
            return 0;
        }
        const std::uint8_t byte = file_[static_cast<std::size_t>(position / 2)];
        return position % 2 == 0 ? byte & 0xFU : byte >> 4U;
    }

    // The number in `field` of the part that begins at `start`, least significant nibble first.
    [[nodiscard]] std::uint32_t number(std::uint64_t start, Field field) const {
        std::uint32_t value = 0;
        for (std::size_t i = field.nibbles; i > 0; --i) {
            value = value << 4U | at(start + field.offset + i - 1);
        }
        return value;
    }

    // The byte whose low nibble stands at `position` and whose high nibble follows it.
    [[nodiscard]] std::uint8_t byteAt(std::uint64_t position) const {
        return static_cast<std::uint8_t>(at(position) | at(position + 1) << 4U);
    }

    // Appends the `count` bytes whose first one begins at `position` to `out`: a whole copy
    // when they are aligned to the file's bytes, else each made of two neighbouring halves.
    void appendBytes(std::uint64_t position, std::uint64_t count, ByteBuffer& out) const {
        if (position + 2 * count > size()) {
            for (std::uint64_t i = 0; i < count; ++i) {
                out.push_back(byteAt(position + 2 * i));  // past the end: zeros
            }
            return;
        }
        const auto first = file_.begin() + static_cast<std::ptrdiff_t>(position / 2);
        if (position % 2 == 0) {
            out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
            return;
        }
        for (auto byte = first; byte != first + static_cast<std::ptrdiff_t>(count); ++byte) {
            out.push_back(static_cast<std::uint8_t>(*byte >> 4U | *(byte + 1) << 4U));
        }
    }

    // The characters in `field` of the part that begins at `start`, two nibbles each.
    [[nodiscard]] std::string characters(std::uint64_t start, Field field) const {
        std::string text;
        for (std::size_t i = 0; i + 1 < field.nibbles; i += 2) {
            text.push_back(static_cast<char>(byteAt(start + field.offset + i)));
        }
        return text;
    }

  private:
    ByteView file_;
};

// "FIELD FOUND, expected WANT".
std::string fieldFault(std::string_view field, std::string_view found, std::string_view expected) {
    std::string text(field);
    return text.append(" ").append(found).append(", expected ").append(expected);
}

// Text between double quotes; a byte outside printable ASCII, a quote and a backslash shown as
// \xNN, so that a card's bytes cannot break or forge a console line.
std::string quoted(std::string_view text) {
    std::string shown = "\"";
    for (const char character : text) {
        const auto byte = static_cast<std::uint8_t>(character);
        if (byte < 0x20 || byte > 0x7E || character == '"' || character == '\\') {
            shown.append("\\x").append(hexadecimal(byte, 2));
        } else {
            shown.push_back(character);
        }
    }
    return shown.append("\"");
}

std::string hexadecimalBytes(const lif::ImplementationBytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes.bytes) {
        text += hexadecimal(byte, 2);
    }
    return text;
}

// A zero field and what a refusal calls it.
struct ZeroField {
    std::string name;
    Field field;
};

std::vector<ZeroField> trackZeroFields() {
    std::vector<ZeroField> fields{{"zero field after FileType", card::track::zeroAfterType}};
    for (std::size_t i = 0; i < card::track::zeroFields.size(); ++i) {
        fields.push_back({"zero field " + decimal(static_cast<std::int64_t>(i + 1)) +
                              " after ImplementationBytes",
                          card::track::zeroFields[i]});
    }
    return fields;
}

// Checks track `number`, which begins at `start`, against the layout that the card's BodyBytes
// calls for and against the first track's FileType, FileName and ImplementationBytes, and
// appends its data to the body. Gives the fault of the first field that disagrees.
std::optional<std::string> readTrack(const NibbleView& nibbles, std::uint64_t start,
                                     std::uint32_t number, CardContent& content) {
    using namespace card::track;
    const std::uint32_t dataNibbles = card::trackDataNibbles(2 * content.bodyBytes, number);
    for (const TrackCount& count : card::trackCounts(2 * content.bodyBytes, number)) {
        if (const std::uint32_t found = nibbles.number(start, count.field); found != count.value) {
            return fieldFault(count.name, decimal(found), decimal(count.value));
        }
    }
    if (const std::uint32_t found = nibbles.number(start, fileType); found != content.fileType) {
        return fieldFault("FileType", hexadecimal(found, 4), hexadecimal(content.fileType, 4));
    }
    if (const std::string found = nibbles.characters(start, fileName); found != content.fileName) {
        return fieldFault("FileName", quoted(found), quoted(content.fileName));
    }
    lif::ImplementationBytes found;
    for (std::size_t i = 0; i < found.bytes.size(); ++i) {
        found.bytes[i] = nibbles.byteAt(start + implementationBytes.offset + 2 * i);
    }
    if (found != content.implementationBytes) {
        return fieldFault("ImplementationBytes", hexadecimalBytes(found),
                          hexadecimalBytes(content.implementationBytes));
    }
    static const std::vector<ZeroField> zeroFields = trackZeroFields();
    for (const ZeroField& zero : zeroFields) {
        if (const std::uint32_t value = nibbles.number(start, zero.field); value != 0) {
            const int digits = static_cast<int>(zero.field.nibbles);
            return fieldFault(zero.name, hexadecimal(value, digits), hexadecimal(0, digits));
        }
    }
    nibbles.appendBytes(start + headerNibbles, dataNibbles / 2, content.body);
    const Field closingZero{headerNibbles + dataNibbles, closingZeroNibbles};
    if (const std::uint32_t value = nibbles.number(start, closingZero); value != 0) {
        const int digits = static_cast<int>(closingZeroNibbles);
        return fieldFault("closing zero field", hexadecimal(value, digits), hexadecimal(0, digits));
    }
    return std::nullopt;
}

// The fault of a TEXT body that is not as the text input builds it of a text file's lines.
std::string textBodyFault(const lif::TextBodyFlaw& flaw, std::uint32_t bodyBytes) {
    using Kind = lif::TextBodyFlaw::Kind;
    const auto at = [](std::uint64_t offset) {
        return "byte " + decimal(static_cast<std::int64_t>(offset));
    };
    switch (flaw.kind) {
        case Kind::noEndMarker:
            break;
        case Kind::lineControl: {
            const std::string_view name = flaw.byte == lineFeed         ? "an LF"
                                          : flaw.byte == carriageReturn ? "a CR"
                                                                        : "a Ctrl-Z";
            return "TEXT body: the record at " + at(flaw.record) + " holds " + std::string(name) +
                   " at " + at(flaw.offset);
        }
        case Kind::padByte:
            return "TEXT body: pad " + fieldFault(at(flaw.offset), hexadecimal(flaw.byte, 2), "00");
        case Kind::afterEndMarker:
            return "TEXT body: " + fieldFault(at(flaw.offset) + " after the end marker",
                                              hexadecimal(flaw.byte, 2), "00");
        case Kind::otherLength:
            return fieldFault(
                "BodyBytes", decimal(bodyBytes),
                decimal(static_cast<std::int64_t>(flaw.offset)) + " for the TEXT body it carries");
    }
    return "TEXT body: no end marker in its " + decimal(bodyBytes) + " bytes";
}

// A card carries a file the card converter can write, and one that comes back from the file
// cardpeel writes for it: a FileName without lower-case letters (the converter upper-cases
// every name) that does not begin like an HP 48/49 object (its LIF file would be taken for
// one) nor as a LIF volume (the converter refuses such a LIF file); for the TEXT type 0x0001, which
// only text reaches, a name that its text file's name gives back, ImplementationBytes 0 and the
// TEXT body the text input builds; for every other type, ImplementationBytes that announce the
// BodyBytes carried, since a LIF file's body length is read from them.
std::optional<std::string> carriedFileFault(const CardContent& content) {
    const std::string& name = content.fileName;
    if (const std::string upper = upperCase(name); upper != name) {
        return fieldFault("FileName", quoted(name), quoted(upper));
    }
    if (isObjectHeader(name)) {
        return fieldFault("FileName", quoted(name),
                          "a name that does not begin like an HP 48/49 object");
    }
    if (lif::beginsAsVolume(bytesOf(name))) {
        return fieldFault("FileName", quoted(name),
                          "a name that does not begin as a LIF volume (bytes 80 00)");
    }
    const std::string ib = hexadecimalBytes(content.implementationBytes);
    if (content.fileType == lif::type::text) {
        if (const std::string back = textCardNameBack(name); back != name) {
            return fieldFault("FileName", quoted(name),
                              quoted(back) + " for the text file " +
                                  quoted(lif::outputName(name, content.fileType)));
        }
        if (content.implementationBytes != lif::ImplementationBytes{}) {
            return fieldFault("ImplementationBytes", ib, "00000000 for FileType 0001");
        }
        if (const std::optional<lif::TextBodyFlaw> flaw = lif::builtTextBodyFlaw(content.body)) {
            return textBodyFault(*flaw, content.bodyBytes);
        }
        return std::nullopt;
    }
    const std::uint64_t announced = card::roundedSizeFor(lif::announcedBodyNibbles(
                                        content.fileType, content.implementationBytes)) /
                                    2;
    if (announced == content.bodyBytes) {
        return std::nullopt;
    }
    return fieldFault("BodyBytes", decimal(content.bodyBytes),
                      decimal(static_cast<std::int64_t>(announced)) + " for FileType " +
                          hexadecimal(content.fileType, 4) + " and ImplementationBytes " + ib);
}

// A file longer than any card, by its size, or as "more than" the longest card when its size is
// not known.
Refusal tooLongForACard(std::optional<std::uint64_t> fileSize) {
    const std::string size = fileSize ? decimal(static_cast<std::int64_t>(*fileSize))
                                      : "more than " + decimal(card::longestCardBytes);
    return Refusal{"file of " + size + " bytes, too long for a card (at most " +
                   decimal(card::longestCardBytes) + " bytes)"};
}

}  // namespace

std::optional<NotACard> plainlyNotACard(ByteView prefix, std::string_view name,
                                        std::optional<std::uint64_t> fileSize) {
    const lif::RecognisedFile seen = lif::recogniseFile(prefix, name, fileSize);
    // An empty file is no card, and told as such by the card's own checks.
    if (prefix.empty() || seen.form == lif::FileForm::card || seen.form == lif::FileForm::unknown) {
        return std::nullopt;
    }
    return NotACard{Refusal{lif::formWords(seen) + ", not a card image"},
                    "this is " + lif::report::formAndTaker(seen)};
}

Result<CardContent, Refusal> readCardFile(ByteView prefix, std::optional<std::uint64_t> fileSize) {
    if (prefix.size() >= cardReadLimit) {
        return tooLongForACard(fileSize && *fileSize >= prefix.size() ? fileSize : std::nullopt);
    }
    return readCard(prefix);
}

Result<CardContent, Refusal> readCard(ByteView file) {
    if (file.size() > longestCardBytes) {
        return tooLongForACard(file.size());
    }
    const NibbleView nibbles(file);
    if (nibbles.size() < object::firstTrack) {
        return Refusal{"card of " + decimal(static_cast<std::int64_t>(file.size())) +
                       " bytes, expected at least " + decimal(object::firstTrack / 2)};
    }

    CardContent content;
    content.objectHeader = nibbles.characters(0, object::header);
    const std::optional<bool> hp49Target = hp49TargetOf(content.objectHeader);
    if (!hp49Target) {
        const auto prefix = [](std::string_view header) {
            return quoted(header.substr(0, objectHeaderPrefixSize));
        };
        return Refusal{fieldFault("object header", prefix(content.objectHeader),
                                  prefix(hp48Header) + " or " + prefix(hp49Header))};
    }
    content.hp49Target = *hp49Target;

    if (const std::uint32_t prolog = nibbles.number(0, object::prolog); prolog != stringProlog) {
        return Refusal{fieldFault("prolog", hexadecimal(prolog, 5), hexadecimal(stringProlog, 5))};
    }

    // The string runs from the first nibble of StringLength to the end of the last track; the
    // file ends there, or one pad nibble of 0 later when the string ends inside a byte.
    const std::uint32_t stringLength = nibbles.number(0, object::stringLength);
    const std::uint64_t stringEnd = object::stringLength.offset + std::uint64_t{stringLength};
    if (stringEnd != nibbles.size() && stringEnd + 1 != nibbles.size()) {
        const std::uint64_t room = nibbles.size() - object::stringLength.offset;
        return Refusal{fieldFault("StringLength", decimal(stringLength),
                                  decimal(static_cast<std::int64_t>(room - 1)) + " or " +
                                      decimal(static_cast<std::int64_t>(room)) + " for a card of " +
                                      decimal(static_cast<std::int64_t>(file.size())) + " bytes")};
    }
    if (stringEnd != nibbles.size() && nibbles.at(stringEnd) != 0) {
        return Refusal{fieldFault("pad nibble", hexadecimal(nibbles.at(stringEnd), 1), "0")};
    }

    if (const std::string found = nibbles.characters(0, object::magic); found != magic) {
        return Refusal{fieldFault("card magic", quoted(found), quoted(magic))};
    }

    // The first track's BodyBytes says how many tracks there are and how long each one is.
    if (stringEnd < object::firstTrack + trackOverheadNibbles) {
        return Refusal{fieldFault("StringLength", decimal(stringLength),
                                  "at least " + decimal(stringLengthFor(1, 0)) + " for one track")};
    }
    const std::uint64_t firstTrack = object::firstTrack;
    content.bodyBytes = nibbles.number(firstTrack, track::bodyBytes);
    const std::uint32_t roundedSize = 2 * content.bodyBytes;
    content.trackCount = trackCountFor(roundedSize);
    if (const std::uint32_t expected = stringLengthFor(content.trackCount, roundedSize);
        stringLength != expected) {
        return Refusal{
            fieldFault("StringLength", decimal(stringLength),
                       decimal(expected) + " for BodyBytes " + decimal(content.bodyBytes))};
    }
    content.fileType = static_cast<std::uint16_t>(nibbles.number(firstTrack, track::fileType));
    content.fileName = nibbles.characters(firstTrack, track::fileName);
    for (std::size_t i = 0; i < content.implementationBytes.bytes.size(); ++i) {
        content.implementationBytes.bytes[i] =
            nibbles.byteAt(firstTrack + track::implementationBytes.offset + 2 * i);
    }

    // StringLength agrees with the layout, and the file holds the whole string: every track
    // read below lies inside the file.
    content.body.reserve(content.bodyBytes);
    std::uint64_t start = firstTrack;
    for (std::uint32_t number = 1; number <= content.trackCount; ++number) {
        if (std::optional<std::string> fault = readTrack(nibbles, start, number, content)) {
            return Refusal{"track " + decimal(number) + ": " + *fault};
        }
        start += trackOverheadNibbles + trackDataNibbles(roundedSize, number);
    }
    assert(start == stringEnd && content.body.size() == content.bodyBytes);

    if (std::optional<std::string> fault = carriedFileFault(content)) {
        return Refusal{std::move(*fault)};
    }
    return content;
}

}  // namespace lifcard::card
