// Telling the forms of a file apart, in the one order every program and the page share.
#include "lif/file_form.hpp"

#include <algorithm>
#include <array>

#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/text_lines.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::lif {

namespace {

struct Signature {
    std::string_view bytes;
    ForeignKind kind;
};

// The first bytes that name a kind of file, as the formats' own descriptions give them.
constexpr std::array signatures{
    Signature{"%PDF-", ForeignKind::pdf},         Signature{"PK\x03\x04", ForeignKind::zip},
    Signature{"PK\x05\x06", ForeignKind::zip},  // an empty archive
    Signature{"\x1F\x8B", ForeignKind::gzip},     Signature{"\x89PNG\r\n\x1A\n", ForeignKind::png},
    Signature{"GIF87a", ForeignKind::gif},        Signature{"GIF89a", ForeignKind::gif},
    Signature{"\xFF\xD8\xFF", ForeignKind::jpeg},
};

bool hasExtension(std::string_view name, std::string_view extension) {
    return upperCase(extensionOf(name)) == extension;
}

}  // namespace

std::optional<ForeignKind> foreignKindOf(ByteView bytes) {
    constexpr std::size_t longestSignature = 8;
    const std::string first = charactersOf(bytes.first(std::min(bytes.size(), longestSignature)));
    for (const Signature& signature : signatures) {
        if (first.starts_with(signature.bytes)) {
            return signature.kind;
        }
    }
    return std::nullopt;
}

bool isHexDump(ByteView bytes) {
    const auto isHexDigit = [](std::uint8_t byte) {
        return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
               (byte >= 'a' && byte <= 'f');
    };
    const auto isBlank = [](std::uint8_t byte) {
        return byte == ' ' || byte == tab || byte == lineFeed || byte == carriageReturn;
    };
    if (!std::all_of(bytes.begin(), bytes.end(),
                     [&](std::uint8_t byte) { return isHexDigit(byte) || isBlank(byte); })) {
        return false;
    }
    return static_cast<std::uint64_t>(std::count_if(bytes.begin(), bytes.end(), isHexDigit)) >=
           2 * blockSize;
}

RecognisedFile recogniseFile(ByteView bytes, std::string_view name,
                             std::optional<std::uint64_t> fileSize) {
    const std::uint64_t size = fileSize.value_or(bytes.size());
    RecognisedFile seen;
    if (beginsAsVolume(bytes)) {
        seen.form = FileForm::volume;
        return seen;
    }
    if (const std::optional<ArchiveKind> archive = archiveKindOf(bytes)) {
        seen.form = FileForm::archivedVolume;
        seen.archive = archive;
        return seen;
    }
    if (isObjectHeader(charactersOf(bytes.first(std::min(bytes.size(), objectHeaderPrefixSize))))) {
        seen.form = FileForm::card;
        return seen;
    }
    if (isPlausibleEntry(bytes)) {
        seen.entry = parseDirectoryEntry(bytes, 0);
        const std::uint64_t bodyBytes = size - entry::size;
        switch (bodyFit(*seen.entry, bodyBytes)) {
            case BodyFit::whole:
            case BodyFit::announced:
                seen.form = FileForm::lifFile;
                return seen;
            case BodyFit::padded:
                seen.form = FileForm::lifFile;
                seen.paddedBytes = seen.entry->bodyLength() - bodyBytes;
                return seen;
            case BodyFit::cutShort:
                seen.heldBodyBytes = bodyBytes;
                seen.announcedBytes =
                    std::min(announcedBodyBytes(*seen.entry), seen.entry->bodyLength());
                break;
            case BodyFit::tooLong:
                break;
        }
    }
    if (hasExtension(name, ".TXT")) {
        return {FileForm::text, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (const std::optional<ForeignKind> foreign = foreignKindOf(bytes)) {
        return {FileForm::foreign, foreign, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (hasExtension(name, ".ROM")) {
        return {FileForm::romBody, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (seen.entry && seen.heldBodyBytes < seen.announcedBytes) {
        seen.form = FileForm::cutShortLifFile;
        return seen;
    }
    if (size == 0) {
        return {};  // nothing to tell by, but a name
    }
    if (isHexDump(bytes)) {
        return {FileForm::foreign, ForeignKind::hexDump, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (isPlainText(bytes)) {
        return {FileForm::text, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (isUtf8Text(bytes)) {
        return {FileForm::foreign, ForeignKind::utf8Text, std::nullopt, std::nullopt, 0, 0, 0};
    }
    return {};
}

std::string_view foreignKindWords(ForeignKind kind) {
    switch (kind) {
        case ForeignKind::pdf:
            return "a PDF document";
        case ForeignKind::zip:
            return "a ZIP archive";
        case ForeignKind::gzip:
            return "a gzip-compressed file";
        case ForeignKind::png:
            return "a PNG image";
        case ForeignKind::gif:
            return "a GIF image";
        case ForeignKind::jpeg:
            return "a JPEG image";
        case ForeignKind::hexDump:
            return "a hex dump (hexadecimal digits as text, as ROM images are often kept)";
        case ForeignKind::utf8Text:
            return "text in UTF-8, whose characters beyond ASCII the HP-71 does not have "
                   "(iconv -f UTF-8 -t HP-ROMAN8//TRANSLIT converts it)";
    }
    return "a file of another kind";
}

std::string formWords(const RecognisedFile& seen) {
    switch (seen.form) {
        case FileForm::volume:
            return "a LIF volume";
        case FileForm::archivedVolume:
            return *seen.archive == ArchiveKind::imageDisk
                       ? "a LIF volume kept as an ImageDisk image"
                       : "a LIF volume kept as a TeleDisk image";
        case FileForm::card:
            return "a card image";
        case FileForm::lifFile:
            return "a lone LIF file";
        case FileForm::cutShortLifFile:
            return "a LIF file cut short";
        case FileForm::text:
            return "a text file";
        case FileForm::romBody:
            return "a ROM body";
        case FileForm::foreign:
            return std::string(foreignKindWords(*seen.foreign));
        case FileForm::unknown:
            break;
    }
    return "a file of no form the suite knows";
}

}  // namespace lifcard::lif
