// The properties of the three program cores, each checked against an independent reading of
// the input: the directory walk, the extension table, the text-line rules, the body length
// rules and the card layout are worked out here again rather than taken from the code under
// test.
#include "tests/support/invariants.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "card/card_reader.hpp"
#include "card/card_writer.hpp"
#include "card/carried_file.hpp"
#include "diskpack/inputs.hpp"
#include "diskpack/packing.hpp"
#include "diskpack/run.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"
#include "diskpeel/run.hpp"
#include "headswap/header_swap.hpp"
#include "lif/archived_image.hpp"
#include "lif/volume_check.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/text_input.hpp"
#include "tests/support/card_decoder.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/volume_reader.hpp"

namespace lifcard::fuzzing {

namespace {

using namespace std::string_literals;

constexpr std::uint64_t imageSize = 630784;

std::uint32_t bigEndian(ByteView bytes, std::uint64_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8U | (offset + i < bytes.size() ? bytes[offset + i] : 0U);
    }
    return value;
}

std::string hex(std::uint32_t value, int digits) {
    std::array<char, 16> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%0*X", digits, value));
    return text.data();
}

// The extension of a type, from the type table as the HP-71's LIF tools know it.
std::string_view extensionOf(std::uint32_t type) {
    struct Row {
        std::uint32_t first, last;
        std::string_view extension;
    };
    static constexpr Row rows[] = {
        {0x0001, 0x0001, ".TXT"}, {0xE020, 0xE020, ".W41"}, {0xE030, 0xE030, ".X41"},
        {0xE040, 0xE040, ".A41"}, {0xE050, 0xE050, ".K41"}, {0xE051, 0xE051, ".R75"},
        {0xE052, 0xE052, ".T75"}, {0xE053, 0xE053, ".A75"}, {0xE058, 0xE058, ".D75"},
        {0xE060, 0xE060, ".S41"}, {0xE070, 0xE070, ".R41"}, {0xE080, 0xE080, ".P41"},
        {0xE088, 0xE088, ".B75"}, {0xE089, 0xE089, ".L75"}, {0xE08A, 0xE08A, ".W75"},
        {0xE08B, 0xE08B, ".R75"}, {0xE0B0, 0xE0B0, ".B75"}, {0xE0D0, 0xE0D0, ".D41"},
        {0xE0D1, 0xE0D1, ".TXT"}, {0xE0D5, 0xE0D5, ".TXT"}, {0xE0F0, 0xE0F1, ".DAT"},
        {0xE204, 0xE207, ".BIN"}, {0xE208, 0xE20B, ".LEX"}, {0xE20C, 0xE20D, ".KEY"},
        {0xE214, 0xE217, ".BAS"}, {0xE218, 0xE219, ".FTH"}, {0xE21C, 0xE21F, ".ROM"},
        {0xE222, 0xE223, ".GRA"}, {0xE224, 0xE225, ".ADR"}, {0xE22C, 0xE22D, ".OBJ"},
        {0xE22E, 0xE22F, ".SYM"}};
    for (const Row& row : rows) {
        if (type >= row.first && type <= row.last) {
            return row.extension;
        }
    }
    return ".UFO";
}

// The stem of the name an HP-71 file is written under: its name without leading and trailing
// bytes of 0x20 and below, "/" and the control bytes made "_".
std::string outputStemOf(const std::string& name) {
    std::string plain;
    const std::size_t first = name.find_first_not_of(
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09"
        "\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12"
        "\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
        "\x1C\x1D\x1E\x1F\x20\x00"s);
    if (first != std::string::npos) {
        std::size_t last = name.size();
        while (static_cast<unsigned char>(name[last - 1]) <= 0x20) {
            --last;
        }
        plain = name.substr(first, last - first);
    }
    for (char& character : plain) {
        const auto code = static_cast<unsigned char>(character);
        if (character == '/' || code < 0x20 || code == 0x7F) {
            character = '_';
        }
    }
    return plain.empty() ? "_" : plain;  // no hidden ".TXT"
}

// The name an HP-71 file is written under: its stem and the extension of its type.
std::string outputNameOf(const std::string& name, std::uint32_t type) {
    return outputStemOf(name) + std::string(extensionOf(type));
}

// What one slot holding a file should become: an output, or nothing (its body reaches past the
// `fileBytes` the volume file holds, or overlaps a body an earlier output was written from).
struct ExpectedOutput {
    std::string entryLine;
    bool refused = false;
    std::string name;
    ByteBuffer bytes;
};

// A TEXT body as lines with CR LF: records while their length field lies before `end`, up to
// the end marker; a record's characters are taken up to `end` (the blocks after a body are
// another file's) and the image's end, and a pad byte is skipped.
ByteBuffer textLines(ByteView image, std::uint64_t start, std::uint64_t end) {
    ByteBuffer lines;
    for (std::uint64_t at = start; at + 2 <= end && at + 2 <= image.size();) {
        const std::uint32_t length = bigEndian(image, at, 2);
        if (length == 0xFFFF) {
            break;
        }
        const std::uint64_t last = std::min<std::uint64_t>({at + 2 + length, end, image.size()});
        lines.insert(lines.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     image.begin() + static_cast<std::ptrdiff_t>(last));
        lines.push_back('\r');
        lines.push_back('\n');
        at += 2 + length + length % 2;
    }
    return lines;
}

std::vector<ExpectedOutput> expectedOutputs(ByteView image, std::uint64_t fileBytes) {
    std::vector<ExpectedOutput> outputs;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spent;  // bodies written from
    std::vector<std::string> names;                              // names written
    const std::uint64_t start = std::uint64_t{bigEndian(image, 8, 4)} * 256;
    const std::uint64_t end = start + std::uint64_t{bigEndian(image, 16, 4)} * 256;
    for (std::uint64_t slot = start; slot < end && slot + 32 <= image.size(); slot += 32) {
        const std::uint32_t type = bigEndian(image, slot + 10, 2);
        if (type == 0x0000 || type == 0xFFFF) {
            continue;
        }
        ExpectedOutput output;
        const std::string name(image.begin() + static_cast<std::ptrdiff_t>(slot),
                               image.begin() + static_cast<std::ptrdiff_t>(slot + 10));
        output.entryLine = name + " (" + hex(type, 4) + ")";
        const std::string stem = outputStemOf(name);
        const std::string_view extension = extensionOf(type);
        output.name = stem + std::string(extension);
        for (int number = 2; std::find(names.begin(), names.end(), output.name) != names.end();
             ++number) {
            output.name = stem + "~" + std::to_string(number) + std::string(extension);
        }

        const std::uint64_t bodyStart = std::uint64_t{bigEndian(image, slot + 12, 4)} * 256;
        const std::uint64_t bodyEnd =
            bodyStart + std::uint64_t{bigEndian(image, slot + 16, 4)} * 256;
        const std::uint64_t from = std::min<std::uint64_t>(bodyStart, image.size());
        const std::uint64_t to = std::max(from, std::min<std::uint64_t>(bodyEnd, image.size()));
        output.refused = (bodyEnd > bodyStart && bodyEnd > fileBytes) ||
                         std::any_of(spent.begin(), spent.end(), [&](const auto& range) {
                             return from < to && from < range.second && range.first < to;
                         });
        if (output.refused) {
            outputs.push_back(std::move(output));
            continue;
        }
        if (from < to) {
            spent.emplace_back(from, to);
        }
        names.push_back(output.name);
        if (extension == ".TXT") {
            output.bytes = textLines(image, bodyStart, bodyEnd);
        } else {
            if (extension != ".ROM") {
                output.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(slot),
                                    image.begin() + static_cast<std::ptrdiff_t>(slot + 32));
            }
            output.bytes.insert(output.bytes.end(),
                                image.begin() + static_cast<std::ptrdiff_t>(from),
                                image.begin() + static_cast<std::ptrdiff_t>(to));
        }
        outputs.push_back(std::move(output));
    }
    return outputs;
}

// The text-line rules, read independently of the input path: LF ends a line, every CR is
// dropped, Ctrl-Z ends its line's text and ends the file where a line begins, a last line
// without LF counts.
std::vector<std::string> referenceLines(ByteView content) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < content.size() && content[begin] != 0x1A) {
        std::size_t end = begin;
        while (end < content.size() && content[end] != '\n') {
            ++end;
        }
        std::string line;
        for (std::size_t i = begin; i < end && content[i] != 0x1A; ++i) {
            if (content[i] != '\r') {
                line.push_back(static_cast<char>(content[i]));
            }
        }
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

// The lines of a TEXT body, read up to its end marker; nothing when the body has none or a
// pad byte is not 0x00.
std::optional<std::vector<std::string>> linesOfTextBody(ByteView body) {
    std::vector<std::string> lines;
    for (std::size_t position = 0; position + 2 <= body.size();) {
        const std::uint32_t length = bigEndian(body, position, 2);
        if (length == 0xFFFF) {
            return lines;
        }
        position += 2;
        if (position + length + length % 2 > body.size()) {
            return std::nullopt;
        }
        lines.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(position),
                           body.begin() + static_cast<std::ptrdiff_t>(position + length));
        if (length % 2 != 0 && body[position + length] != 0x00) {
            return std::nullopt;
        }
        position += length + length % 2;
    }
    return std::nullopt;
}

// What a card must carry, from an independent reading of the input.
struct ExpectedCard {
    std::uint64_t fileSize = 0;
    std::uint32_t fileType = 0;
    std::string fileName;  // the 8 characters a track carries
    std::array<std::uint8_t, 4> implementationBytes{};
    ByteBuffer body;  // BodyBytes bytes
};

// The card image of `source`, checked field by field against `want`: T = R div 1300 + 1
// tracks, ceil((42 + 79 T + R) / 2) bytes, every track but the last full, every length field
// agreeing with what follows it, and the track data equal to the body.
std::string checkCard(const card::CardSource& source, const ExpectedCard& want, bool hp49Target) {
    const std::uint64_t roundedSize = (want.fileSize + 7) / 8 * 8;
    if (source.fileSize != want.fileSize || source.roundedSize() != roundedSize ||
        std::uint64_t{2} * source.bodyBytes() != roundedSize ||
        want.body.size() != roundedSize / 2) {
        return "FileSize " + std::to_string(source.fileSize) + ", want " +
               std::to_string(want.fileSize);
    }
    const ByteBuffer image = card::writeCardImage(source, hp49Target);
    const auto tracks = static_cast<std::uint32_t>(roundedSize / 1300 + 1);
    if (image.size() != (42 + 79 * tracks + roundedSize + 1) / 2) {
        return "card length " + std::to_string(image.size()) + " for R " +
               std::to_string(roundedSize);
    }
    const auto card = testing::decodeCard(image);
    if (!card || card->objectHeader != (hp49Target ? "HPHP49-B" : "HPHP48-R") ||
        card->prolog != 0x02A2C || card->magic != "ZARVOCRD" ||
        card->stringLength != 21 + 79 * tracks + roundedSize || card->tracks.size() != tracks) {
        return "card frame does not read back";
    }
    for (std::uint32_t i = 0; i < tracks; ++i) {
        const testing::DecodedTrack& track = card->tracks[i];
        const bool last = i + 1 == tracks;
        if (track.fixedOne != 1 || track.trackNumber != i + 1 || track.trackCount != tracks ||
            track.trackBytes != track.data.size() || (!last && track.trackBytes != 650) ||
            track.trackLength != 76 + 2 * track.trackBytes || track.bodyBytes != roundedSize / 2 ||
            track.fileType != want.fileType || track.fileName != want.fileName ||
            track.implementationBytes != want.implementationBytes || !track.zeroFieldsClear) {
            return "track " + std::to_string(i + 1) + " fields disagree";
        }
    }
    if (testing::trackDataOf(*card) != want.body) {
        return "track data differs from the body";
    }
    return {};
}

// The body length in nibbles that a type and its ImplementationBytes announce, in 64 bits.
std::uint64_t announcedNibbles(std::uint32_t type, const std::array<std::uint8_t, 4>& bytes) {
    const std::uint64_t low = bytes[0] + 256U * bytes[1];
    const std::uint64_t high = bytes[2] + 256U * bytes[3];
    const std::uint64_t bigEndianCount = bytes[0] * 256U + bytes[1];
    if (type == 0xE0D0) {
        return bigEndianCount * 16;  // a big-endian record count
    }
    // The HP-41's own files count big-endian too: a program (E080) its bytes, the files of
    // registers (E020, E030, ... E070) their registers of 8 bytes.
    if (type == 0xE080) {
        return bigEndianCount * 2;
    }
    if (type >= 0xE020 && type <= 0xE070 && type % 16 == 0) {
        return bigEndianCount * 16;
    }
    if (type == 0xE0F0 || type == 0xE0F1) {
        return low * high * 2;
    }
    return low + std::uint64_t{65536} * bytes[2];
}

// The body length in nibbles that a LIF file's entry announces.
std::uint64_t announcedNibbles(ByteView file) {
    return announcedNibbles(bigEndian(file, 10, 2), {file[28], file[29], file[30], file[31]});
}

std::string upper(std::string text) {
    for (char& character : text) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return text;
}

// What a card carries, by an independent reading of its fields.
struct CarriedFile {
    bool hp49 = false;
    std::string fileName;  // the 8 characters of every track
    std::uint32_t fileType = 0;
    std::array<std::uint8_t, 4> implementationBytes{};
    ByteBuffer body;  // BodyBytes bytes
};

// True for a name that begins like an HP 48/49 object.
bool beginsLikeAnObject(std::string_view name) {
    return name.starts_with("HPHP48-") || name.starts_with("HPHP49-");
}

// True for bytes that begin as a LIF volume: 80 00.
bool beginsAsVolume(ByteView bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x80 && bytes[1] == 0x00;
}

// True when `bytes` is plain text: no byte below 0x20 but TAB, LF, FF and CR, no DEL, none from
// 0x80 to 0x9F, and a Ctrl-Z only as the last byte.
bool isPlainTextFile(ByteView bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        const bool text = (b >= 0x20 && b != 0x7F && !(b >= 0x80 && b < 0xA0)) || b == '\t' ||
                          b == '\n' || b == '\f' || b == '\r' ||
                          (b == 0x1A && i + 1 == bytes.size());
        if (!text) {
            return false;
        }
    }
    return true;
}

// True when `bytes` is text in UTF-8 and no plain text: every byte plain text by the test
// above but for at least one well-formed sequence of two to four bytes (a lead byte C2 to F4,
// the rest 80 to BF; one cut by the end of `bytes` counts, as `bytes` may be a file's first
// bytes alone). The HP-71 has no such characters, so every program names such a file.
bool isUtf8TextFile(ByteView bytes) {
    if (isPlainTextFile(bytes)) {
        return false;
    }
    bool sequenceSeen = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t lead = bytes[at];
        if (lead < 0x80) {
            if (!isPlainTextFile(bytes.subspan(at, 1)) || (lead == 0x1A && at + 1 < bytes.size())) {
                return false;
            }
            ++at;
            continue;
        }
        const std::size_t length = lead < 0xC2   ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0) {
            return false;
        }
        for (std::size_t next = at + 1; next < std::min(at + length, bytes.size()); ++next) {
            if (bytes[next] < 0x80 || bytes[next] > 0xBF) {
                return false;
            }
        }
        sequenceSeen = true;
        at += length;
    }
    return sequenceSeen;
}

// True when the first 32 bytes of `file` are plain text by that same test: no directory entry
// is made of such bytes (its FileLength alone would pass the largest volume).
bool beginsAsPlainText(ByteView file) {
    return file.size() >= 32 && isPlainTextFile(file.first(32));
}

// True when `file` begins with the signature of a kind of file that is no HP-71 file: a PDF,
// a ZIP (or an empty one), a GZIP, a PNG, a GIF or a JPEG file.
bool beginsAsOtherKind(ByteView file) {
    const std::string first(
        file.begin(),
        file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 8)));
    for (const std::string_view signature :
         {std::string_view("%PDF-"), std::string_view("PK\x03\x04"), std::string_view("PK\x05\x06"),
          std::string_view("\x1F\x8B"), std::string_view("\x89PNG\r\n\x1A\n"),
          std::string_view("GIF87a"), std::string_view("GIF89a"),
          std::string_view("\xFF\xD8\xFF")}) {
        if (first.starts_with(signature)) {
            return true;
        }
    }
    return false;
}

// True when the file begins with an entry a LIF reader takes for a file's: 10 name bytes that
// are blanks, ASCII 0x21 to 0x7E or Roman-8 from 0xA0 up, a type other than 0 and FFFF, at most
// 2^20 blocks (the largest volume) and an announced body that fits them.
bool beginsWithPlausibleEntry(ByteView bytes) {
    if (bytes.size() < 32) {
        return false;
    }
    const bool printableName = std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) {
        return (b >= 0x20 && b < 0x7F) || b >= 0xA0;
    });
    const std::uint32_t type = bigEndian(bytes, 10, 2);
    const std::uint64_t blocks = bigEndian(bytes, 16, 4);
    const std::uint64_t announced =
        type == 0x0001 ? blocks * 256 : (announcedNibbles(bytes) + 1) / 2;
    return printableName && type != 0 && type != 0xFFFF && blocks <= (1U << 20U) &&
           announced <= (std::uint64_t{1} << 28U);
}

// The FileName magstrip's text input gives the card of a text file named `fileName`: the part
// after the last "\", ":" or "/", upper-cased, cut before its last ".", padded with blanks to
// 10 characters.
std::string textCardNameOf(const std::string& fileName) {
    const std::size_t separator = fileName.find_last_of("\\:/");
    std::string name =
        upper(separator == std::string::npos ? fileName : fileName.substr(separator + 1));
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) {
        name.resize(dot);
    }
    if (name.size() < 10) {
        name.resize(10, ' ');
    }
    return name;
}

// True when `body` is a TEXT body exactly as magstrip's text input builds it from lines read
// back from a text file: records whose lines hold no CR, LF or Ctrl-Z, pad bytes 0x00, the end
// marker, and zeros after it up to a whole group of 4 bytes.
bool isTextInputBody(ByteView body) {
    const auto lines = linesOfTextBody(body);
    if (!lines) {
        return false;
    }
    ByteBuffer rebuilt;
    for (const std::string& line : *lines) {
        if (line.find_first_of("\r\n\x1A") != std::string::npos) {
            return false;
        }
        rebuilt.push_back(static_cast<std::uint8_t>(line.size() >> 8U));
        rebuilt.push_back(static_cast<std::uint8_t>(line.size() & 0xFFU));
        rebuilt.insert(rebuilt.end(), line.begin(), line.end());
        rebuilt.resize(rebuilt.size() + line.size() % 2, 0x00);
    }
    rebuilt.push_back(0xFF);
    rebuilt.push_back(0xFF);
    rebuilt.resize((rebuilt.size() + 3) / 4 * 4, 0x00);
    return std::equal(body.begin(), body.end(), rebuilt.begin(), rebuilt.end());
}

// The file `file` carries when every field is as the card writer lays it out and magstrip can
// write the file so: HPHP48- or HPHP49-, the prolog, StringLength 21 + 79 T + R (T = R div
// 1300 + 1, R twice BodyBytes) ending at the file's end or before one pad nibble of 0, the card
// magic, tracks numbered 1 to T that agree on TrackCount, BodyBytes, FileType, FileName and
// ImplementationBytes, every track but the last carrying 650 bytes and the last the rest,
// TrackLength 76 + 2 TrackBytes, every zero field zero; a FileName without lower-case letters
// that does not begin like an HP 48/49 object; for type 0001 (only text reaches it) a FileName
// that the name of its text file gives back, ImplementationBytes 0 and a TEXT body as the text
// input builds it; for every other type ImplementationBytes that announce BodyBytes. Nothing
// otherwise.
std::optional<CarriedFile> carriedFileOf(ByteView file) {
    const auto card = testing::decodeCard(file);
    if (!card || card->tracks.empty() || card->prolog != 0x02A2C || card->magic != "ZARVOCRD" ||
        !beginsLikeAnObject(card->objectHeader)) {
        return std::nullopt;
    }
    const testing::DecodedTrack& first = card->tracks.front();
    const std::uint32_t roundedSize = 2 * first.bodyBytes;
    const std::uint32_t tracks = roundedSize / 1300 + 1;
    if (card->stringLength != 21 + 79 * tracks + roundedSize || card->tracks.size() != tracks) {
        return std::nullopt;
    }
    CarriedFile carried{card->objectHeader.starts_with("HPHP49-"), first.fileName, first.fileType,
                        first.implementationBytes, testing::trackDataOf(*card)};
    for (std::uint32_t i = 0; i < tracks; ++i) {
        const testing::DecodedTrack& track = card->tracks[i];
        const std::uint32_t trackBytes =
            i + 1 < tracks ? 650 : first.bodyBytes - 650 * (tracks - 1);
        if (track.fixedOne != 1 || track.trackNumber != i + 1 || track.trackCount != tracks ||
            track.trackBytes != trackBytes || track.data.size() != trackBytes ||
            track.trackLength != 76 + 2 * trackBytes || track.bodyBytes != first.bodyBytes ||
            track.fileType != first.fileType || track.fileName != first.fileName ||
            track.implementationBytes != first.implementationBytes || !track.zeroFieldsClear) {
            return std::nullopt;
        }
    }
    if (upper(carried.fileName) != carried.fileName || beginsLikeAnObject(carried.fileName) ||
        beginsAsVolume(bytesOf(carried.fileName))) {
        return std::nullopt;
    }
    if (carried.fileType == 0x0001) {
        const bool nameComesBack =
            textCardNameOf(outputNameOf(carried.fileName, 0x0001)).substr(0, 8) == carried.fileName;
        if (!nameComesBack || carried.implementationBytes != std::array<std::uint8_t, 4>{} ||
            !isTextInputBody(carried.body)) {
            return std::nullopt;
        }
        return carried;
    }
    if ((announcedNibbles(carried.fileType, carried.implementationBytes) + 7) / 8 * 4 !=
        first.bodyBytes) {
        return std::nullopt;
    }
    return carried;
}

// The LIF file of `carried`: the name and two blanks, the type, StartRecord 0, FileLength the
// blocks of the body, no creation date, volume number 8001, ImplementationBytes, then the body
// and zeros up to the end of its last block.
ByteBuffer expectedLifFileOf(const CarriedFile& carried) {
    const std::size_t blocks = (carried.body.size() + 255) / 256;
    const std::array<std::uint8_t, 24> fields{' ',
                                              ' ',
                                              static_cast<std::uint8_t>(carried.fileType >> 8U),
                                              static_cast<std::uint8_t>(carried.fileType & 0xFFU),
                                              0,
                                              0,
                                              0,
                                              0,
                                              static_cast<std::uint8_t>(blocks >> 24U),
                                              static_cast<std::uint8_t>(blocks >> 16U & 0xFFU),
                                              static_cast<std::uint8_t>(blocks >> 8U & 0xFFU),
                                              static_cast<std::uint8_t>(blocks & 0xFFU),
                                              0,
                                              0,
                                              0,
                                              0,
                                              0,
                                              0,
                                              0x80,
                                              0x01,
                                              carried.implementationBytes[0],
                                              carried.implementationBytes[1],
                                              carried.implementationBytes[2],
                                              carried.implementationBytes[3]};
    ByteBuffer bytes(carried.fileName.begin(), carried.fileName.end());
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    bytes.insert(bytes.end(), carried.body.begin(), carried.body.end());
    bytes.resize(32 + 256 * blocks, 0);
    return bytes;
}

// The file cardpeel writes for `carried`: its name, and its TEXT body as lines, its bare ROM
// body, or its LIF file.
ExpectedOutput expectedFileOf(const CarriedFile& carried) {
    ExpectedOutput output;
    output.name = outputNameOf(carried.fileName, carried.fileType);
    const std::string_view extension = extensionOf(carried.fileType);
    if (extension == ".TXT") {
        output.bytes = textLines(carried.body, 0, carried.body.size());
    } else if (extension == ".ROM") {
        output.bytes = carried.body;
    } else {
        output.bytes = expectedLifFileOf(carried);
    }
    return output;
}

// The file cardpeel --lif-file writes for `carried`: its LIF file, named with the extension of
// its type, or ".DAT" for the text types.
ExpectedOutput expectedLifFileOutputOf(const CarriedFile& carried) {
    const std::string_view extension = extensionOf(carried.fileType);
    return {{},
            false,
            outputStemOf(carried.fileName) + std::string(extension == ".TXT" ? ".DAT" : extension),
            expectedLifFileOf(carried)};
}

// The card with the object header magstrip writes for its target.
ByteBuffer withWrittenHeader(ByteView card, bool hp49) {
    const std::string_view header = hp49 ? "HPHP49-B" : "HPHP48-R";
    ByteBuffer written(card.begin(), card.end());
    std::copy(header.begin(), header.end(), written.begin());
    return written;
}

// magstrip's reading of `file` turned back into a card: the same card, only the header's
// letter aside, or the fault.
std::string turnsBackInto(ByteView card, const CarriedFile& carried, const std::string& what,
                          const magstrip::InputReading& again) {
    if (again.refusal) {
        return "magstrip refused " + what + ": " + again.refusal->message;
    }
    if (card::writeCardImage(again.source, carried.hp49) != withWrittenHeader(card, carried.hp49)) {
        return "magstrip does not turn " + what + " back into the card";
    }
    return {};
}

// cardpeel over `card`, which an independent reading takes as carrying `carried`: it is
// accepted, the file it writes is the one expected, and magstrip turns that file back into the
// card, the header's letter aside: a LIF file by its LIF-file input, a text file of type 0001 by
// its text input. Its --lif-file output is the LIF file expected, and magstrip turns it back
// into the card too (--lif-text for type 0001), whatever the type: that is the way back of a
// ROM body and of the lines of the other text types, which magstrip does not read.
std::string checkPeeledFile(ByteView card, const CarriedFile& carried) {
    const auto read = card::readCard(card);
    if (!read.ok()) {
        return "cardpeel refused a valid card: " + read.error().message;
    }
    const bool text = carried.fileType == 0x0001;
    const std::string_view extension = extensionOf(carried.fileType);
    for (const bool asLifFile : {false, true}) {
        const card::PlannedOutput output = card::planOutput(read.value(), "", asLifFile);
        const ByteBuffer bytes = card::outputBytes(read.value(), output);
        const ExpectedOutput want =
            asLifFile ? expectedLifFileOutputOf(carried) : expectedFileOf(carried);
        const std::string what = (asLifFile ? "the --lif-file output " : "") + output.name;
        if (output.name != want.name) {
            return "the name of " + what + ", want " + want.name;
        }
        if (bytes != want.bytes) {
            return "the bytes of " + what;
        }
        std::optional<magstrip::InputReading> again;
        if (asLifFile) {
            again = text ? magstrip::readLifTextFile(bytes) : magstrip::readLifFile(bytes);
        } else if (text) {
            again = magstrip::readTextFile(bytes, output.name);
        } else if (extension != ".TXT" && extension != ".ROM") {
            again = magstrip::readLifFile(bytes);
        }
        if (again) {
            if (std::string fault = turnsBackInto(card, carried, what, *again); !fault.empty()) {
                return fault;
            }
        }
    }
    return {};
}
}  // namespace

std::string checkArchivedImage(ByteView content) {
    const std::optional<lif::ArchiveKind> kind = lif::archiveKindOf(content);
    const Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
    if (!kind) {
        return unpacked.ok() ? "no signature, yet read" : "";
    }
    if (unpacked.ok()) {
        const lif::UnpackedArchive& archive = unpacked.value();
        if (archive.kind != *kind) {
            return "read as the other kind";
        }
        if (archive.cylinders == 0 || archive.cylinders > 256 || archive.heads == 0 ||
            archive.heads > 2 || archive.sectorsPerTrack == 0 || archive.sectorsPerTrack > 255 ||
            archive.firstSector > 255) {
            return "geometry out of bounds";
        }
        // The volume ends inside its last cylinder.
        const std::uint64_t blocks = archive.blocks;
        const std::uint64_t cylinderBlocks = std::uint64_t{archive.heads} * archive.sectorsPerTrack;
        if (blocks == 0 || blocks > archive.cylinders * cylinderBlocks ||
            blocks <= (archive.cylinders - 1) * cylinderBlocks) {
            return "a volume of " + std::to_string(blocks) + " blocks on " +
                   std::to_string(archive.cylinders) + " cylinders";
        }
        if (archive.image.size() != blocks * 256) {
            return "image of " + std::to_string(archive.image.size()) + " bytes for " +
                   std::to_string(blocks) + " blocks";
        }
        for (const lif::PlacedByPosition& sector : archive.placedByPosition) {
            if (sector.block >= blocks) {
                return "a sector placed by its position outside the image";
            }
        }
        for (const lif::DifferingCopies& sector : archive.differingCopies) {
            if (sector.block >= blocks || sector.copies < 2) {
                return "differing copies outside the image or fewer than two";
            }
        }
        std::uint64_t next = 0;
        for (const lif::DamagedSector& sector : archive.damage) {
            if (sector.firstBlock < next || sector.blockCount != 1 || sector.firstBlock >= blocks) {
                return "damage out of order or outside the image";
            }
            next = sector.firstBlock + 1;
            if (sector.damage == lif::SectorDamage::missing &&
                !std::all_of(
                    archive.image.begin() + static_cast<std::ptrdiff_t>(sector.firstBlock * 256),
                    archive.image.begin() + static_cast<std::ptrdiff_t>(next * 256),
                    [](std::uint8_t byte) { return byte == 0; })) {
                return "a missing sector not read as zeros";
            }
        }
    }
    const diskpeel::OpenedVolume opened =
        diskpeel::openVolume(ByteBuffer(content.begin(), content.end()), "VOLUME", true);
    if (opened.archive != kind ||
        (unpacked.ok() == (opened.refusal.has_value() && opened.image.empty()))) {
        return "diskpeel opens it otherwise";
    }
    return "";
}

std::string checkVolumeExtraction(ByteView volume) {
    // The volume check takes any bytes, the file as it stands, as diskpeel --check does: the
    // sanitizers of the fuzz build watch it here.
    static_cast<void>(lif::checkVolume(volume));
    static_cast<void>(lif::checkLoneLifFile(volume));
    const ByteBuffer image = diskpeel::volumeImage(ByteBuffer(volume.begin(), volume.end()));
    if (image.size() != std::max<std::uint64_t>(volume.size(), imageSize)) {
        return "image of " + std::to_string(image.size()) + " bytes";
    }
    const lif::VolumeHeader header = lif::parseVolumeHeader(image).value_or(lif::VolumeHeader{});
    const std::vector<std::string> headerLines = diskpeel::report::headerLines(header);
    const std::array<std::pair<std::string_view, std::size_t>, 9> fields{
        {{"VolumeID         = ", 2},
         {"VolumeLabel      = ", 6},
         {"DirectoryStart   = ", 4},
         {"System3000ID     = ", 2},
         {"DirectoryBlocks  = ", 4},
         {"VersionNumber    = ", 2},
         {"TracksPerSurface = ", 4},
         {"NumberOfSurfaces = ", 4},
         {"BlocksPerTrack   = ", 4}}};
    const std::array<std::size_t, 9> offsets{0, 2, 8, 12, 16, 20, 24, 28, 32};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto [label, width] = fields[i];
        const std::string value = width == 6 ? std::string(image.begin() + 2, image.begin() + 8)
                                             : hex(bigEndian(image, offsets[i], width), 4);
        if (headerLines.size() != fields.size() || headerLines[i] != std::string(label) + value) {
            return "header line " + std::to_string(i + 1);
        }
    }

    const std::vector<ExpectedOutput> want = expectedOutputs(image, volume.size());
    std::size_t count = 0;
    diskpeel::ExtractionRun run(image, NameRules::posix, {}, {}, diskpeel::OutputForms::byType,
                                volume.size());
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, header)) {
        if (count >= want.size()) {
            return "more outputs than slots holding a file";
        }
        const ExpectedOutput& expected = want[count++];
        if (diskpeel::report::entryLine(slot.entry) != expected.entryLine) {
            return "entry line " + std::to_string(count);
        }
        const auto output = run.plan(slot);
        if (output.ok() == expected.refused) {
            return "entry " + std::to_string(count) + (expected.refused ? " not" : "") +
                   " refused for a body past the file's end or overlapping";
        }
        if (!output.ok()) {
            continue;
        }
        if (output.value().name != expected.name) {
            return "output name " + output.value().name + ", want " + expected.name;
        }
        if (diskpeel::extractedFileBytes(image, output.value()) != expected.bytes) {
            return "the bytes of " + output.value().name;
        }
        run.written(output.value());
    }
    return count == want.size() ? "" : "fewer outputs than slots holding a file";
}

std::string checkLifFileCard(ByteView file) {
    const magstrip::InputReading reading = magstrip::readLifFile(file);
    const std::string got = reading.refusal ? reading.refusal->message : "a card";
    const ByteView prefix = file.first(std::min<std::size_t>(7, file.size()));
    const std::string firstSeven(prefix.begin(), prefix.end());
    if (firstSeven == "HPHP48-" || firstSeven == "HPHP49-") {
        return got == "Invalid File Type" && !reading.entry ? "" : "an object taken as a LIF file";
    }
    // (No entry a LIF reader takes is made of text bytes: its FileLength alone would pass the
    // largest volume; so a file of UTF-8 text is named before it is read as a file.)
    if (beginsAsOtherKind(file) || isUtf8TextFile(file)) {
        return got == "Invalid File Type" && !reading.entry && reading.notes.size() == 1
                   ? ""
                   : "a file of another kind taken as a LIF file";
    }
    if (file.size() < 32) {
        return got == "File Too Short" && !reading.entry ? "" : "short file taken";
    }
    if (beginsAsVolume(file) || beginsAsPlainText(file)) {
        return got == "Invalid File Type" && !reading.entry && reading.notes.size() == 1
                   ? ""
                   : "a volume or a text taken as a LIF file";
    }
    if (beginsLikeAnObject(upper(std::string(file.begin(), file.begin() + 10)))) {
        return got == "Invalid File Name" && reading.entry ? "" : "an object's name taken";
    }
    ExpectedCard want;
    want.fileSize = announcedNibbles(file);
    want.fileType = bigEndian(file, 10, 2);
    const std::string_view refusal = want.fileType == 0x0001                ? "Invalid File Type"
                                     : (want.fileSize + 7) / 8 * 8 > 131064 ? "File Too Large"
                                                                            : "a card";
    if (got != refusal) {
        return "got " + got + ", want " + std::string(refusal);
    }
    if (!reading.entry ||
        reading.entry->fileName != upper(std::string(file.begin(), file.begin() + 10))) {
        return "the entry was not read";
    }
    if (reading.refusal) {
        return {};
    }
    want.fileName = upper(std::string(file.begin(), file.begin() + 8));
    std::copy(file.begin() + 28, file.begin() + 32, want.implementationBytes.begin());
    const std::size_t bodyBytes = (want.fileSize + 7) / 8 * 4;
    want.body.assign(file.begin() + 32,
                     file.begin() + static_cast<std::ptrdiff_t>(
                                        std::min<std::size_t>(file.size(), 32 + bodyBytes)));
    want.body.resize(bodyBytes, 0);
    const std::uint64_t announcedBytes = (want.fileSize + 1) / 2;
    const std::uint64_t present = file.size() - 32;
    if (reading.missingBodyBytes != (present < announcedBytes ? announcedBytes - present : 0)) {
        return "missing body bytes " + std::to_string(reading.missingBodyBytes);
    }
    return checkCard(reading.source, want, file.size() % 2 != 0);
}

std::string checkLifTextFileCard(ByteView file) {
    // The file arrives in three pieces, cut where its size says, so that records and length
    // fields cross the joins.
    magstrip::LifTextFileReading lone;
    const std::array<std::size_t, 4> cuts{0, file.size() / 3, file.size() - file.size() / 5,
                                          file.size()};
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (!lone.feed(file.subspan(cuts[i], cuts[i + 1] - cuts[i]))) {
            break;
        }
    }
    const magstrip::InputReading got = lone.finish();
    const std::string verdict = got.refusal ? got.refusal->message : "a card";
    const ByteView prefix = file.first(std::min<std::size_t>(7, file.size()));
    const std::string firstSeven(prefix.begin(), prefix.end());
    if (firstSeven == "HPHP48-" || firstSeven == "HPHP49-") {
        return verdict == "Invalid File Type" && !got.entry ? "" : "an object taken as a LIF file";
    }
    // Only the entry's 32 bytes are known when the text reader tells what the file is.
    if (beginsAsOtherKind(file) ||
        isUtf8TextFile(file.first(std::min<std::size_t>(32, file.size())))) {
        return verdict == "Invalid File Type" && !got.entry ? "" : "another kind taken";
    }
    if (file.size() < 32) {
        return verdict == "File Too Short" && !got.entry ? "" : "short file taken";
    }
    if (beginsAsVolume(file) || beginsAsPlainText(file)) {
        return verdict == "Invalid File Type" && !got.entry
                   ? ""
                   : "a volume or a text taken as a LIF file";
    }
    if (beginsLikeAnObject(upper(std::string(file.begin(), file.begin() + 10)))) {
        return verdict == "Invalid File Name" && got.entry ? "" : "an object's name taken";
    }
    const std::uint32_t type = bigEndian(file, 10, 2);
    if (type != 0x0001 && type != 0xE0D1 && type != 0xE0D5) {
        return verdict == "Invalid File Type" && got.entry ? "" : "a type that is not text taken";
    }
    // The road through the text file: the lines diskpeel writes for the entry, read by the text
    // input under the name diskpeel gives them.
    const ByteBuffer lines = textLines(file, 32, 32 + std::uint64_t{bigEndian(file, 16, 4)} * 256);
    const magstrip::InputReading road = magstrip::readTextFile(
        lines, outputStemOf(std::string(file.begin(), file.begin() + 10)) + ".TXT");
    const std::string roadVerdict = road.refusal ? road.refusal->message : "a card";
    if (verdict != roadVerdict) {
        return "got " + verdict + ", the road through the text file " + roadVerdict;
    }
    if (got.kind != magstrip::InputKind::text || got.source.fileName != road.source.fileName ||
        got.source.fileType != road.source.fileType ||
        got.source.fileSize != road.source.fileSize || got.source.body != road.source.body) {
        return "the card source differs from the road through the text file";
    }
    return {};
}

std::string checkTextFileCard(ByteView content) {
    const magstrip::InputReading reading = magstrip::readTextFile(content, "fuzz.txt");
    const std::vector<std::string> lines = referenceLines(content);
    std::size_t bodySize = 2;  // the end marker
    for (const std::string& line : lines) {
        bodySize += 2 + line.size() + line.size() % 2;
    }
    if (reading.source.fileName != "FUZZ      " || reading.source.fileType != 0x0001) {
        return "FileName or FileType";
    }
    if (bodySize > 65532 || reading.refusal) {
        const bool refused = reading.refusal && reading.refusal->message == "File Too Large";
        return refused == (bodySize > 65532) ? ""
                                             : "refusal for a body of " + std::to_string(bodySize);
    }
    const auto readBack = linesOfTextBody(reading.source.body);
    if (!readBack || *readBack != lines || reading.source.body.size() != bodySize) {
        return "the TEXT body does not give back the lines";
    }
    ExpectedCard want;
    want.fileSize = 2 * bodySize;
    want.fileType = 0x0001;
    want.fileName = "FUZZ    ";
    want.body = reading.source.body;  // checked above against the lines
    want.body.resize((want.fileSize + 7) / 8 * 4, 0);
    return checkCard(reading.source, want, content.size() % 2 != 0);
}

std::string checkHeaderSwap(ByteView content) {
    const ByteBuffer once = headswap::swappedContent(content);
    const bool grown = content.size() == 7 && once.size() == 8;
    if ((once.size() != content.size() && !grown) ||
        (content.size() > 8 && !std::equal(content.begin() + 8, content.end(), once.begin() + 8))) {
        return "bytes past the header changed";
    }
    const ByteView firstBefore = content.first(std::min<std::size_t>(content.size(), 8));
    const ByteView firstAfter = ByteView(once).first(std::min<std::size_t>(once.size(), 8));
    const std::string before(firstBefore.begin(), firstBefore.end());
    const std::string after(firstAfter.begin(), firstAfter.end());
    const std::string_view want = before.starts_with("HPHP48-")   ? "HPHP49-B"
                                  : before.starts_with("HPHP49-") ? "HPHP48-R"
                                                                  : std::string_view(before);
    if (after != want) {
        return "header became " + after;
    }
    if ((before == "HPHP48-R" || before == "HPHP49-B") &&
        headswap::swappedContent(once) != ByteBuffer(content.begin(), content.end())) {
        return "swapping twice does not restore the file";
    }
    return {};
}

std::string checkCardRoundTrip(ByteView input) {
    const bool hp49 = input.size() % 2 != 0;
    const magstrip::InputReading readings[] = {magstrip::readLifFile(input),
                                               magstrip::readLifTextFile(input),
                                               magstrip::readTextFile(input, "fuzz.txt")};
    for (const magstrip::InputReading& reading : readings) {
        if (reading.refusal) {
            continue;  // magstrip's refusals are the other harnesses' business
        }
        const ByteBuffer card = card::writeCardImage(reading.source, hp49);
        const auto carried = carriedFileOf(card);
        if (!carried) {
            return "magstrip's card does not read back";
        }
        if (std::string fault = checkPeeledFile(card, *carried); !fault.empty()) {
            return fault;
        }
    }
    return {};
}

std::string checkCardReading(ByteView card) {
    const auto carried = carriedFileOf(card);
    if (!carried) {
        const auto read = card::readCard(card);
        if (read.ok()) {
            return "cardpeel took a card that does not read back";
        }
        return read.error().message.empty() ? "a refusal without a reason" : "";
    }
    return checkPeeledFile(card, *carried);
}

namespace {

// One FILE of a packing run as the fuzz input describes it.
struct PackedInput {
    std::string name;
    ByteBuffer bytes;
    ByteBuffer wantEntry;  // the 32 bytes its slot must hold, StartRecord and FileLength aside
    ByteBuffer wantBody;   // the body, padded with zeros to whole blocks
};

constexpr std::uint32_t fuzzRawType = 0xE208;

// The entry a text, ROM or raw body gets, by the assembler's own encoder.
ByteBuffer namedEntryBytes(const std::string& name, std::uint32_t type,
                           std::array<std::uint8_t, 4> implementation) {
    lif::DirectoryEntry entry =
        testing::makeEntry(name, static_cast<std::uint16_t>(type), implementation);
    entry.volumeNumber = 0x8001;
    const ByteBuffer file = testing::lifFile(entry, {});
    return {file.begin(), file.begin() + 32};
}

ByteBuffer paddedToBlocks(ByteView body) {
    ByteBuffer padded(body.begin(), body.end());
    padded.resize((padded.size() + 255) / 256 * 256, 0);
    return padded;
}

std::array<std::uint8_t, 4> nibbleCountOf(std::uint64_t bytes) {
    const std::uint64_t nibbles = 2 * bytes;
    return {static_cast<std::uint8_t>(nibbles & 0xFF),
            static_cast<std::uint8_t>(nibbles >> 8 & 0xFF),
            static_cast<std::uint8_t>(nibbles >> 16 & 0xFF), 0};
}

// True when `bytes` begins with an object header: a card image, whatever else it is.
bool beginsAsCard(ByteView bytes) {
    return bytes.size() >= 7 &&
           isObjectHeader(std::string_view(reinterpret_cast<const char*>(bytes.data()), 7));
}

// The TEXT body of the lines of `bytes`, padded to whole blocks; nothing when a line is too long
// for a record.
std::optional<ByteBuffer> textBodyOfLines(ByteView bytes) {
    ByteBuffer body;
    for (const std::string& line : referenceLines(bytes)) {
        if (line.size() > 0xFFFE) {
            return std::nullopt;
        }
        body.push_back(static_cast<std::uint8_t>(line.size() >> 8));
        body.push_back(static_cast<std::uint8_t>(line.size() & 0xFF));
        body.insert(body.end(), line.begin(), line.end());
        if (line.size() % 2 != 0) {
            body.push_back(0);
        }
    }
    body.push_back(0xFF);
    body.push_back(0xFF);
    return paddedToBlocks(body);
}

// What a FILE of `kind` holding `bytes` should become, worked out here: nothing when it is not
// one diskpack takes (the LIF file's own reading is left to its length rule). A plain text
// named .LIF that is no LIF file becomes the TEXT body of its lines.
// A file diskpack takes as a lone LIF file by its content: a plausible entry and a body of its
// FileLength blocks at most and of its announced length at least (a shorter one is read
// padded with zeros).
bool takenAsLifFile(ByteView bytes) {
    if (bytes.size() < 32 || !beginsWithPlausibleEntry(bytes)) {
        return false;
    }
    const std::uint32_t type = bigEndian(bytes, 10, 2);
    const std::uint64_t whole = std::uint64_t{bigEndian(bytes, 16, 4)} * 256;
    std::array<std::uint8_t, 4> implementation{};
    std::copy_n(bytes.begin() + 28, 4, implementation.begin());
    const std::uint64_t announced =
        type == 0x0001 ? whole : (announcedNibbles(type, implementation) + 1) / 2;
    const std::uint64_t body = bytes.size() - 32;
    return body <= whole && body >= std::min(announced, whole);
}

std::optional<PackedInput> expectedInput(std::size_t index, std::uint8_t kind, ByteView bytes) {
    PackedInput input;
    input.bytes.assign(bytes.begin(), bytes.end());
    const std::string stem = "F" + std::to_string(index);
    if (beginsAsCard(bytes) || (kind % 4 != 0 && takenAsLifFile(bytes))) {
        return std::nullopt;  // taken as a card or a LIF file by its content, whatever its name
    }
    // The first bytes of a volume or of an archived image (an ImageDisk or TeleDisk header; a
    // TeleDisk one is not told here by its check sum, so any such start is left out) are refused
    // for what they are, whatever the name: told to unpack it. A raw body of a given type is
    // taken as it is.
    const auto startsWith = [&](std::string_view start) {
        return bytes.size() >= start.size() &&
               std::equal(start.begin(), start.end(), bytes.begin());
    };
    const bool imageDisk = bytes.size() >= 6 && startsWith("IMD ") && bytes[4] >= '0' &&
                           bytes[4] <= '9' && bytes[5] == '.';
    const bool teleDisk =
        startsWith(std::string_view("TD\0", 3)) || startsWith(std::string_view("td\0", 3));
    if (kind % 4 != 3 && (beginsAsVolume(bytes) || imageDisk || teleDisk)) {
        return std::nullopt;
    }
    switch (kind % 4) {
        case 0: {  // a LIF file: the entry as it stands, the body after it
            input.name = stem + ".LIF";
            if (bytes.size() < 32 ||
                isObjectHeader(std::string_view(reinterpret_cast<const char*>(bytes.data()), 7))) {
                return std::nullopt;
            }
            if (!beginsWithPlausibleEntry(bytes) && beginsAsOtherKind(bytes)) {
                return std::nullopt;  // a document's first bytes: refused for what it is
            }
            if (!beginsWithPlausibleEntry(bytes) && isPlainTextFile(bytes)) {
                const std::optional<ByteBuffer> body = textBodyOfLines(bytes);
                if (!body) {
                    return std::nullopt;
                }
                input.wantEntry = namedEntryBytes(stem, 0x0001, {});
                input.wantBody = *body;
                return input;
            }
            const std::uint64_t blocks = bigEndian(bytes, 16, 4);
            if (!beginsWithPlausibleEntry(bytes) || bytes.size() - 32 != blocks * 256) {
                return std::nullopt;  // only the whole-blocks length is checked here
            }
            input.wantEntry.assign(bytes.begin(), bytes.begin() + 32);
            input.wantBody.assign(bytes.begin() + 32, bytes.end());
            return input;
        }
        case 1: {  // text: the TEXT body of its lines
            input.name = stem + ".TXT";
            const std::optional<ByteBuffer> body = textBodyOfLines(bytes);
            if (!body) {
                return std::nullopt;
            }
            input.wantEntry = namedEntryBytes(stem, 0x0001, {});
            input.wantBody = *body;
            return input;
        }
        default: {  // a ROM body or a raw body: the bytes, their length in nibbles
            const bool rom = kind % 4 == 2;
            if (rom && beginsAsOtherKind(bytes)) {
                return std::nullopt;  // a document's first bytes: refused for what it is
            }
            // A ROM is code, no text: a text named .ROM goes on as the text it is, one in UTF-8
            // is refused for what it is.
            if (rom && !bytes.empty() && isUtf8TextFile(bytes)) {
                return std::nullopt;
            }
            if (rom && !bytes.empty() && isPlainTextFile(bytes)) {
                const std::optional<ByteBuffer> body = textBodyOfLines(bytes);
                if (!body) {
                    return std::nullopt;
                }
                input.name = stem + ".ROM";
                input.wantEntry = namedEntryBytes(stem, 0x0001, {});
                input.wantBody = *body;
                return input;
            }
            // Nor is a text a raw body of another type: diskpack refuses it, which the end-to-end
            // tests hold; the files here are the ones a run takes.
            if (!rom && !bytes.empty() && isPlainTextFile(bytes) &&
                !beginsWithPlausibleEntry(bytes)) {
                return std::nullopt;
            }
            input.name = stem + (rom ? ".ROM" : ".BIN");
            input.wantEntry =
                namedEntryBytes(stem, rom ? 0xE21C : fuzzRawType, nibbleCountOf(bytes.size()));
            input.wantBody = paddedToBlocks(bytes);
            return input;
        }
    }
}

// A file as an independent scan of a directory finds it.
struct ScannedFile {
    ByteBuffer entry;
    std::uint64_t start = 0;   // in blocks
    std::uint64_t blocks = 0;  // FileLength
    std::uint64_t slot = 0;    // counted from 0
};

std::vector<ScannedFile> scanFiles(ByteView image) {
    std::vector<ScannedFile> files;
    const std::uint64_t start = std::uint64_t{bigEndian(image, 8, 4)} * 256;
    const std::uint64_t end = start + std::uint64_t{bigEndian(image, 16, 4)} * 256;
    for (std::uint64_t slot = start; slot < end && slot + 32 <= image.size(); slot += 32) {
        const std::uint32_t type = bigEndian(image, slot + 10, 2);
        if (type != 0 && type != 0xFFFF) {
            files.push_back({ByteBuffer(image.begin() + static_cast<std::ptrdiff_t>(slot),
                                        image.begin() + static_cast<std::ptrdiff_t>(slot + 32)),
                             bigEndian(image, slot + 12, 4), bigEndian(image, slot + 16, 4),
                             (slot - start) / 32});
        }
    }
    return files;
}

ByteBuffer withoutPlace(ByteBuffer entry) {
    std::fill_n(entry.begin() + 12, 8, 0);
    return entry;
}

// The outputs of files whose diskpeel bytes depend on nothing but their own entry and body
// blocks: every file in a slot before `liveSlots`, a text whose records run past its body
// included (they are cut at its end).
std::vector<ExpectedOutput> settledOutputs(
    ByteView image, std::uint64_t liveSlots = std::numeric_limits<std::uint64_t>::max()) {
    const ByteBuffer padded = diskpeel::volumeImage(ByteBuffer(image.begin(), image.end()));
    const std::vector<ExpectedOutput> all = expectedOutputs(padded, image.size());
    const std::vector<ScannedFile> files = scanFiles(padded);
    std::vector<ExpectedOutput> settled;
    for (std::size_t i = 0; i < all.size() && i < files.size(); ++i) {
        const ScannedFile& file = files[i];
        if (all[i].refused || file.slot >= liveSlots) {
            continue;
        }
        ExpectedOutput output = all[i];
        if (!output.name.ends_with(".TXT") && !output.name.ends_with(".ROM")) {
            std::fill_n(output.bytes.begin() + 12, 4, 0);  // StartRecord may move
        }
        settled.push_back(std::move(output));
    }
    return settled;
}

std::string checkPlacement(ByteView image, const std::vector<ScannedFile>& files,
                           const ScannedFile& added, std::uint64_t totalBlocks) {
    const std::uint64_t firstBody = std::uint64_t{bigEndian(image, 8, 4)} + bigEndian(image, 16, 4);
    if (added.blocks > 0 && (added.start < firstBody || added.start + added.blocks > totalBlocks)) {
        return "a body placed outside the volume's free area";
    }
    for (const ScannedFile& other : files) {
        if (&other != &added && other.blocks > 0 && added.blocks > 0 &&
            other.start < added.start + added.blocks && added.start < other.start + other.blocks) {
            return "a body placed over another file's";
        }
    }
    return "";
}

// The same run on a layout that holds the volume's header and directory alone, as diskpack
// reads a regular file for an edit that moves no body: the same refusals and changes, the same
// new image once its edits are laid over the volume, and a plan in place only where the whole
// images give one too, which turns the volume into the new image.
std::string checkHeadHeldRun(ByteView before, const diskpack::Edits& edits,
                             std::vector<diskpack::NamedInput> inputs,
                             const diskpack::Packing& whole, ByteView wholeImage) {
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(before);
    if (edits.compact || !header || header->directoryEnd() >= before.size()) {
        return "";
    }
    const ByteView head = before.first(static_cast<std::size_t>(header->directoryEnd()));
    auto opened = lif::VolumeLayout::open(ByteBuffer(head.begin(), head.end()), before.size());
    if (!opened.ok()) {
        return "held by its header and directory alone, the volume does not open: " +
               opened.error().message;
    }
    lif::VolumeLayout& layout = opened.value();
    const diskpack::Packing packing = diskpack::pack(layout, edits, std::move(inputs));
    const auto messages = [](const diskpack::Packing& run) {
        std::vector<std::string> texts;
        for (const diskpack::Problem& problem : run.problems) {
            texts.push_back(problem.subject + ": " + problem.message);
        }
        return texts;
    };
    if (messages(packing) != messages(whole) || packing.changes.size() != whole.changes.size()) {
        return "held by its header and directory alone, the run ends otherwise";
    }
    if (!whole.problems.empty()) {
        return "";
    }
    const std::optional<ByteBuffer> laid = diskpack::editedBytes(
        {0, layout.imageBytes()}, diskpack::readFrom(before), before.size(), layout);
    if (!laid || !std::equal(laid->begin(), laid->end(), wholeImage.begin(), wholeImage.end())) {
        return "held by its header and directory alone, the edits make another image";
    }
    const std::optional<diskpack::InPlaceEdit> plan =
        diskpack::inPlaceEdit(head, before.size(), layout);
    if (!plan) {
        return "";
    }
    const std::optional<diskpack::InPlaceEdit> byBytes = diskpack::inPlaceEdit(before, wholeImage);
    if (!byBytes || byBytes->commit != plan->commit) {
        return "held by its header and directory alone, an edit is planned in place that the "
               "images do not allow";
    }
    // Its bodies go where no entry of the volume, behind the end marker too, claims a block (an
    // empty body claims none).
    const std::vector<ScannedFile> claimants = scanFiles(before);
    for (const diskpack::ByteRange& range : plan->bodies) {
        const std::uint64_t from = std::max(range.start, header->directoryEnd());
        for (const ScannedFile& file : claimants) {
            if (file.blocks > 0 && from < range.end && file.start * 256 < range.end &&
                from < (file.start + file.blocks) * 256) {
                return "an edit in place writes into the body of slot " + std::to_string(file.slot);
            }
        }
    }
    // The plan's writes over the volume: the new image, block for block.
    ByteBuffer written(before.begin(), before.end());
    written.resize(wholeImage.size(), 0);
    std::vector<diskpack::ByteRange> ranges = plan->bodies;
    ranges.push_back(plan->commit);
    for (const diskpack::ByteRange& range : ranges) {
        if (range.end > wholeImage.size() || range.start > range.end) {
            return "a planned write lies outside the new image";
        }
        std::copy(wholeImage.begin() + static_cast<std::ptrdiff_t>(range.start),
                  wholeImage.begin() + static_cast<std::ptrdiff_t>(range.end),
                  written.begin() + static_cast<std::ptrdiff_t>(range.start));
    }
    if (written != ByteBuffer(wholeImage.begin(), wholeImage.end())) {
        return "the writes planned in place do not make the new image";
    }
    return "";
}

std::string checkRebuild(ByteView image, std::uint64_t totalBlocks) {
    const std::vector<ScannedFile> files = scanFiles(image);
    std::uint64_t next = std::uint64_t{bigEndian(image, 8, 4)} + bigEndian(image, 16, 4);
    std::vector<diskpack::NamedInput> inputs;
    std::vector<std::string> names;
    for (const ScannedFile& file : files) {
        // A name twice on the volume is refused as it is added again.
        std::string name = outputStemOf(std::string(file.entry.begin(), file.entry.begin() + 10));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return "";
        }
        names.push_back(std::move(name));
        if (file.start != next || (file.start + file.blocks) * 256 > image.size() ||
            beginsAsCard(file.entry) || !beginsWithPlausibleEntry(file.entry)) {
            return "";  // not laid out as an HP-71 writes: nothing to check
        }
        next += file.blocks;
        ByteBuffer lifFile = file.entry;
        lifFile.insert(lifFile.end(), image.begin() + static_cast<std::ptrdiff_t>(file.start * 256),
                       image.begin() + static_cast<std::ptrdiff_t>(next * 256));
        auto added = diskpack::prepareInput(lifFile, {"X.LIF", {}, {}, {}});
        if (!added.ok()) {
            return "a LIF file of the volume refused: " + added.error().message;
        }
        inputs.push_back({"X.LIF", std::move(added.value())});
    }
    lif::VolumeHeader header = *lif::parseVolumeHeader(image);
    lif::VolumeLayout rebuilt =
        lif::VolumeLayout::create(header, static_cast<std::uint32_t>(totalBlocks));
    const diskpack::Packing packing = diskpack::pack(rebuilt, {}, std::move(inputs));
    if (!packing.problems.empty()) {
        return "the rebuild refused: " + packing.problems.front().message;
    }
    const std::vector<ScannedFile> again = scanFiles(rebuilt.image());
    if (again.size() != files.size()) {
        return "the rebuild holds another number of files";
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto body = [](ByteView from, const ScannedFile& file) {
            return ByteBuffer(
                from.begin() + static_cast<std::ptrdiff_t>(file.start * 256),
                from.begin() + static_cast<std::ptrdiff_t>((file.start + file.blocks) * 256));
        };
        if (again[i].entry != files[i].entry ||
            body(rebuilt.image(), again[i]) != body(image, files[i])) {
            return "the rebuild's file " + std::to_string(i + 1) + " differs";
        }
    }
    return "";
}

// The bytes of a sequence of runs, read one by one; zeros once they are spent.
class ByteStream {
  public:
    explicit ByteStream(ByteView bytes) : bytes_(bytes) {}
    std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    [[nodiscard]] bool spent() const { return at_ >= bytes_.size(); }

  private:
    ByteView bytes_;
    std::size_t at_ = 0;
};

// The volume a sequence starts from, of the shape its first two bytes ask for. Shape bits:
// 0 a one-block directory (else two), 1 the directory at block 1 (as HP-85 images have it),
// 2 geometry words of 0 (the image gives the size), 3 a run of two purged slots after the
// first file, 4 deleted files behind the end marker (bodies over live ones, negative sizes),
// 5-7 the number of files, twice over (a directory filled to its last slot when they and the
// purged slots take every slot). Size byte: bit 7 the last body ends at the medium's last
// block, else up to 31 blocks follow it; the rest sets the bodies' lengths.
ByteBuffer startingVolume(ByteStream& bytes) {
    const std::uint8_t shape = bytes.next();
    const std::uint8_t size = bytes.next();
    const std::uint32_t directoryBlocks = (shape & 1U) != 0 ? 1 : 2;
    const std::uint32_t directoryStart = (shape & 2U) != 0 ? 1 : 2;
    const std::uint64_t slots = std::uint64_t{directoryBlocks} * 8U;
    const std::uint64_t purged = (shape & 8U) != 0 ? 2 : 0;
    const std::uint64_t files =
        std::min<std::uint64_t>((std::uint64_t{shape} >> 5U) * 2U, slots - purged);
    testing::VolumeAssembler assembler;
    assembler.directory(directoryStart, directoryBlocks);
    std::uint64_t end = directoryStart + directoryBlocks;
    for (std::uint64_t k = 0; k < files; ++k) {
        const std::uint64_t blocks = 1 + (size + k) % 3;
        ByteBuffer body(blocks * 256);
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<std::uint8_t>(k * 37 + i * 7 + 1);
        }
        assembler.addFile("V" + std::to_string(k), 0xE214, body, nibbleCountOf(body.size()));
        end += blocks;
        for (std::uint64_t p = 0; k == 0 && p < purged; ++p) {
            lif::DirectoryEntry& gone = assembler.addSlot(testing::makeEntry("GONE", 0));
            gone.startRecord = 0xFFFFFF00;
            gone.fileLength = 7;
        }
    }
    if (files + purged < slots) {
        assembler.addSlot(testing::makeEntry("", 0xFFFF));
        if ((shape & 16U) != 0 && files + purged + 3 <= slots) {
            lif::DirectoryEntry& over = assembler.addSlot(testing::makeEntry("OLD", 0xE214));
            over.startRecord = directoryStart + directoryBlocks;
            over.fileLength = 0xFFFFFFFF;
            lif::DirectoryEntry& far = assembler.addSlot(testing::makeEntry("OLDER", 0xE21C));
            far.startRecord = 0xFFFFFF00;
            far.fileLength = 0x200;
        }
    }
    const std::uint64_t medium = end + ((size & 0x80U) != 0 ? 0 : size % 32U);
    if ((shape & 4U) != 0) {
        assembler.header().tracksPerSurface = 0;
        assembler.header().numberOfSurfaces = 0;
        assembler.header().blocksPerTrack = 0;
    } else {
        assembler.header().tracksPerSurface = static_cast<std::uint32_t>(medium);
        assembler.header().numberOfSurfaces = 1;
        assembler.header().blocksPerTrack = 1;
    }
    assembler.minimumSize(medium * 256);
    return assembler.build();
}

// A file the model expects on the volume: its entry without its place, and its body.
struct ModelFile {
    ByteBuffer entry;
    ByteBuffer body;
    [[nodiscard]] std::string name() const {
        std::string text(entry.begin(), entry.begin() + 10);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    friend bool operator==(const ModelFile&, const ModelFile&) = default;
    friend bool operator<(const ModelFile& a, const ModelFile& b) {
        return std::tie(a.entry, a.body) < std::tie(b.entry, b.body);
    }
};

std::vector<ModelFile> modelOf(const testing::VolumeReading& volume) {
    std::vector<ModelFile> model;
    for (const testing::LiveFile& file : volume.files) {
        model.push_back({testing::entryWithoutPlace(file.entry), file.body});
    }
    std::sort(model.begin(), model.end());
    return model;
}

std::size_t countNamed(const std::vector<ModelFile>& model, const std::string& name) {
    return static_cast<std::size_t>(std::count_if(
        model.begin(), model.end(), [&](const ModelFile& file) { return file.name() == name; }));
}

void eraseNamed(std::vector<ModelFile>& model, const std::string& name) {
    std::erase_if(model, [&](const ModelFile& file) { return file.name() == name; });
}

// One FILE of a run: a ROM body or a LIF file (whose StartRecord names a wanted place), named
// from a pool of six so that names meet, with bytes no other file of the sequence holds.
struct SequenceInput {
    std::string inputName;
    ByteBuffer bytes;
    ModelFile want;
};

SequenceInput sequenceInput(std::uint8_t nameByte, std::uint8_t sizeByte, std::uint8_t kindByte,
                            std::uint64_t serial, std::uint64_t firstBody, bool empty) {
    const std::string name = "N" + std::to_string(nameByte % 6);
    const std::size_t size =
        empty ? 0 : std::max(0, (sizeByte % 5) * 256 - (sizeByte / 5 % 3) * 50);
    ByteBuffer body(size);
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<std::uint8_t>(serial * 31 + i * 7 + 1);
    }
    if (kindByte % 2 == 0) {
        return {name + ".ROM",
                body,
                {testing::entryWithoutPlace(namedEntryBytes(name, 0xE21C, nibbleCountOf(size))),
                 paddedToBlocks(body)}};
    }
    lif::DirectoryEntry entry = testing::makeEntry(name, 0xE214, nibbleCountOf(size));
    entry.startRecord = static_cast<std::uint32_t>(firstBody + kindByte / 2 % 40);
    entry.fileLength = static_cast<std::uint32_t>((size + 255) / 256);
    entry.volumeNumber = 0x8001;
    const ByteBuffer file = testing::lifFile(entry, paddedToBlocks(body));
    return {name + ".LIF",
            file,
            {testing::entryWithoutPlace(ByteView(file).first(32)), paddedToBlocks(body)}};
}

// Why a refused addition of `file` was no refusal by the rules: empty when a name on the
// volume refuses it, or when no slot or no free run of blocks can take it.
std::string checkRefusal(const testing::VolumeReading& before, const std::vector<ModelFile>& model,
                         const SequenceInput& file, bool replace, const std::string& problem) {
    const std::string name = file.want.name();
    const std::size_t held = countNamed(model, name);
    if ((held > 0 && !replace) || held > 1) {
        return "";
    }
    std::vector<bool> skip;
    for (const testing::LiveFile& live : before.files) {
        skip.push_back(replace &&
                       ModelFile{testing::entryWithoutPlace(live.entry), {}}.name() == name);
    }
    const bool slot = before.purged > 0 || before.endMarker < before.slots || held == 1;
    const std::uint64_t blocks = file.want.body.size() / 256;
    const auto runs = testing::freeRuns(before, skip);
    const bool room = blocks == 0 || std::any_of(runs.begin(), runs.end(), [&](const auto& run) {
                          return run.second >= blocks;
                      });
    return slot && room ? "refused although a slot and a gap could take it: " + problem : "";
}

// A name a removal or a rename is about: one of the pool, or a file of the starting volume.
std::string editedName(std::uint8_t byte) {
    return byte % 8 < 6 ? "N" + std::to_string(byte % 8) : "V" + std::to_string(byte % 2);
}

std::string describe(const std::vector<ModelFile>& files) {
    std::string text;
    for (const ModelFile& file : files) {
        text += " " + file.name() + "/" + std::to_string(file.body.size() / 256);
    }
    return text;
}
}  // namespace

std::string checkPackingSequence(ByteView input) {
    ByteStream bytes(input);
    ByteBuffer current = startingVolume(bytes);
    std::optional<testing::VolumeReading> reading = testing::readVolume(current);
    if (!reading) {
        return "the starting volume does not read back";
    }
    std::vector<ModelFile> model = modelOf(*reading);
    std::uint64_t serial = 0;
    for (int run = 1; run <= 24 && !bytes.spent(); ++run) {
        const std::uint8_t op = bytes.next() % 8;
        const std::uint8_t a = bytes.next();
        const std::uint8_t b = bytes.next();
        const std::uint8_t c = bytes.next();
        std::string at = "run " + std::to_string(run) + ": ";
        diskpack::Edits edits;
        std::vector<SequenceInput> files;
        const auto addFile = [&](std::uint8_t x, std::uint8_t y, std::uint8_t z, bool empty) {
            files.push_back(sequenceInput(x, y, z, ++serial, reading->firstBody, empty));
        };
        switch (op) {
            case 3:  // two or three files at once, names may meet
                edits.replace = (b & 1U) != 0;
                for (int k = 0; k < 2 + a % 2; ++k) {
                    addFile(static_cast<std::uint8_t>(a + k * b), static_cast<std::uint8_t>(c + k),
                            static_cast<std::uint8_t>(b + k), false);
                }
                break;
            case 4:
                edits.removals.push_back(editedName(a));
                break;
            case 5:
                edits.renames.emplace_back(editedName(a), editedName(b));
                break;
            case 6:
                edits.compact = true;
                if ((a & 1U) != 0) {
                    addFile(b, c, a, false);
                }
                break;
            default:  // one file, replacing (2) or empty (7)
                edits.replace = op == 2;
                addFile(a, b, c, op == 7);
                break;
        }
        std::vector<diskpack::NamedInput> inputs;
        for (const SequenceInput& file : files) {
            auto added = diskpack::prepareInput(file.bytes, {file.inputName, {}, {}, {}});
            if (!added.ok()) {
                return at + file.inputName + " refused: " + added.error().message;
            }
            inputs.push_back({file.inputName, std::move(added.value())});
        }
        auto opened = lif::VolumeLayout::open(current);
        if (!opened.ok()) {
            return at + "the volume does not open: " + opened.error().message;
        }
        lif::VolumeLayout& volume = opened.value();
        std::vector<diskpack::NamedInput> copies = inputs;
        const diskpack::Packing packing = diskpack::pack(volume, edits, std::move(inputs));
        if (const std::string fault =
                checkHeadHeldRun(current, edits, std::move(copies), packing, volume.image());
            !fault.empty()) {
            return at + fault;
        }
        if (!packing.problems.empty()) {
            if (edits.compact && files.empty()) {
                return at + "--compact refused on a volume that keeps the rules: " +
                       packing.problems.front().message;
            }
            if (files.size() == 1 && !edits.compact) {
                const std::string fault =
                    checkRefusal(*reading, model, files.front(), edits.replace,
                                 packing.problems.front().message);
                if (!fault.empty()) {
                    return at + fault;
                }
            }
            continue;  // nothing is written
        }
        const ByteBuffer image(volume.image().begin(), volume.image().end());
        for (const lif::Finding& finding : lif::checkVolume(image)) {
            if (finding.severity == lif::Severity::error) {
                return at + "the volume check finds: " + finding.message;
            }
        }
        if (const std::string broken = testing::brokenVolumeRule(image); !broken.empty()) {
            return at + broken;
        }
        // What the run must have done, on the model.
        for (const std::string& name : edits.removals) {
            if (countNamed(model, name) != 1) {
                return at.append("removed ").append(name).append(", which is not one file");
            }
            eraseNamed(model, name);
        }
        for (const auto& [from, to] : edits.renames) {
            if (countNamed(model, from) != 1 || countNamed(model, to) != 0) {
                return at.append("renamed ")
                    .append(from)
                    .append(" to ")
                    .append(to)
                    .append(" against the names held");
            }
            for (ModelFile& file : model) {
                if (file.name() == from) {
                    std::fill_n(file.entry.begin(), 10, ' ');
                    std::copy(to.begin(), to.end(), file.entry.begin());
                }
            }
        }
        for (const SequenceInput& file : files) {
            const std::size_t held = countNamed(model, file.want.name());
            if (held > (edits.replace ? 1U : 0U)) {
                return at + "added " + file.inputName + " over a file of its name";
            }
            eraseNamed(model, file.want.name());
            model.push_back(file.want);
        }
        std::sort(model.begin(), model.end());
        reading = testing::readVolume(image);
        const std::vector<ModelFile> found = modelOf(*reading);
        if (found != model) {
            return at + "the volume holds" + describe(found) + ", expected" + describe(model);
        }
        current = image;
    }
    return "";
}

std::string checkVolumePacking(ByteView input) {
    bool made = false;
    return checkVolumePackingRun(input, made);
}

std::string checkVolumePackingRun(ByteView input, bool& made) {
    if (!input.empty() && (input[0] & 32U) != 0) {
        return checkPackingSequence(input.subspan(1));
    }
    if (input.size() < 2) {
        return "";
    }
    const std::uint8_t flags = input[0];
    const std::size_t fileCount = input[1] % 6;
    std::size_t at = 2;
    std::vector<PackedInput> wanted;
    std::vector<diskpack::NamedInput> inputs;
    for (std::size_t index = 0; index < fileCount && at + 3 <= input.size(); ++index) {
        const std::uint8_t kind = input[at];
        const std::size_t length =
            std::min<std::size_t>(bigEndian(input, at + 1, 2) % 1500, input.size() - at - 3);
        const ByteView bytes = input.subspan(at + 3, length);
        at += 3 + length;
        const std::optional<PackedInput> want = expectedInput(index, kind, bytes);
        const std::string inputName = want ? want->name : std::string("F.LIF");
        const diskpack::InputContext context{
            inputName,
            kind % 4 == 3 ? std::optional(std::uint16_t{fuzzRawType}) : std::nullopt,
            {},
            {}};
        auto added = diskpack::prepareInput(bytes, context);
        if (!want) {
            continue;
        }
        if (!added.ok()) {
            return want->name + " refused: " + added.error().message;
        }
        wanted.push_back(*want);
        inputs.push_back({want->name, std::move(added.value())});
    }

    // The volume as its file holds it, before the run opens it.
    std::optional<lif::VolumeLayout> volume;
    ByteBuffer before;
    if ((flags & 1U) != 0) {
        before.assign(input.begin() + static_cast<std::ptrdiff_t>(at), input.end());
        auto opened = lif::VolumeLayout::open(before);
        if (opened.ok()) {
            volume.emplace(std::move(opened.value()));
        }
    }
    if (!volume) {
        const std::uint32_t blocks = 24 + (at < input.size() ? input[at] : 0U);
        volume.emplace(lif::VolumeLayout::create(
            lif::newVolumeHeader(lif::mediumOfBlocks(blocks), 2, "", {}), blocks));
        before.assign(volume->image().begin(), volume->image().end());
    }
    diskpack::Edits edits;
    edits.compact = (flags & 2U) != 0;
    edits.replace = (flags & 4U) != 0;
    if ((flags & 8U) != 0 && !volume->files().empty()) {
        edits.removals.emplace_back(trimControls(volume->files().begin()->second.fileName));
    }
    std::vector<std::string> touched(edits.removals.begin(), edits.removals.end());
    for (const diskpack::NamedInput& named : inputs) {
        touched.emplace_back(trimControls(named.file.entry.fileName));
    }
    // Every file diskpeel reads from the volume as it stands, but the files behind the end
    // marker: deleted files, which the run clears.
    const auto reading = testing::readVolume(before);
    const std::vector<ExpectedOutput> beforeOutputs = settledOutputs(
        before, reading ? reading->endMarker : std::numeric_limits<std::uint64_t>::max());
    std::vector<diskpack::NamedInput> copies = inputs;
    const diskpack::Packing packing = diskpack::pack(*volume, edits, std::move(inputs));
    if (std::string fault =
            checkHeadHeldRun(before, edits, std::move(copies), packing, volume->image());
        !fault.empty()) {
        return fault;
    }
    if (!packing.problems.empty()) {
        return "";  // a refused run writes nothing; what it would have written is not checked
    }
    made = true;
    const ByteView image = volume->image();
    if (lif::hasError(lif::checkVolume(image))) {
        return "a volume written that the volume check finds an error in";
    }
    const std::vector<ScannedFile> files = scanFiles(image);

    // Every file added: its entry and body, placed in free blocks. Another file may hold an
    // entry of the same fields (the volume's own); one of them must be the added file.
    for (const PackedInput& want : wanted) {
        std::string fault = want.name + ": no entry as expected";
        for (const ScannedFile& file : files) {
            if (withoutPlace(file.entry) != withoutPlace(want.wantEntry)) {
                continue;
            }
            if (file.blocks * 256 != want.wantBody.size() ||
                !std::equal(want.wantBody.begin(), want.wantBody.end(),
                            image.begin() + static_cast<std::ptrdiff_t>(file.start * 256))) {
                fault = want.name + ": its body is not where its entry says";
                continue;
            }
            fault = checkPlacement(image, files, file, volume->totalBlocks());
            if (fault.empty()) {
                break;
            }
            fault.insert(0, want.name + ": ");
        }
        if (!fault.empty()) {
            return fault;
        }
    }
    // Every other file as diskpeel wrote it before.
    const std::vector<ExpectedOutput> afterOutputs = settledOutputs(image);
    for (const ExpectedOutput& old : beforeOutputs) {
        const std::string name = std::string(trimControls(old.entryLine.substr(0, 10)));
        if (std::find(touched.begin(), touched.end(), name) != touched.end()) {
            continue;
        }
        const bool kept =
            std::any_of(afterOutputs.begin(), afterOutputs.end(), [&](const auto& now) {
                return now.entryLine == old.entryLine && now.bytes == old.bytes;
            });
        if (!kept) {
            return "the file " + name + " changed";
        }
    }
    if ((flags & 16U) != 0) {
        return checkRebuild(image, volume->totalBlocks());
    }
    return "";
}

}  // namespace lifcard::fuzzing
