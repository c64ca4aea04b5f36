// Reading an HP-71 file written as hexadecimal nibbles into the LIF file it spells.
#include "lif/hp71_ram_file.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/format.hpp"
#include "common/signatures.hpp"
#include "lif/creation_date.hpp"
#include "lif/hex_nibbles.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::lif {

namespace {

using Nibbles = std::vector<std::uint8_t>;

// Header fields, in nibbles from the start of the file.
constexpr std::size_t nameField = 0;
constexpr std::size_t nameCharacters = 8;
constexpr std::size_t typeField = 16;
constexpr std::size_t typeWidth = 4;
constexpr std::size_t flagsField = 20;
constexpr std::size_t timeField = 22;  // minutes, then hours, each two BCD digits
constexpr std::size_t dateField = 26;  // day, month, year, each two BCD digits
// The header fields follow one another with no gap: 0+16=16, 16+4=20, 20+2=22, 22+4=26, 26+6=32,
// where the length field starts.
static_assert(nameField + 2 * nameCharacters == typeField && typeField + typeWidth == flagsField);
static_assert(flagsField + 2 == timeField && timeField + 4 == dateField);
static_assert(dateField + 6 == ramFile::lengthField);

constexpr std::uint8_t secureFlag = 1;
constexpr std::uint8_t privateFlag = 2;

// The digits of `text` as nibbles, up to `most` of them; nothing when it holds a byte that is
// neither a digit nor a blank.
std::optional<Nibbles> nibblesOf(ByteView text,
                                 std::size_t most = std::numeric_limits<std::size_t>::max()) {
    Nibbles nibbles;
    for (const std::uint8_t byte : text) {
        if (const std::optional<std::uint8_t> digit = hexDigitValue(byte)) {
            // Digits past `most` are still checked but not kept, so a foreign byte anywhere in the
            // text still refuses it.
            if (nibbles.size() < most) {
                nibbles.push_back(*digit);
            }
        } else if (!isHexDumpBlank(byte)) {
            return std::nullopt;
        }
    }
    return nibbles;
}

// The number of `width` nibbles at `at`, least significant first.
std::uint32_t numberAt(const Nibbles& nibbles, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    // The last nibble is taken first, so the first nibble ends up least significant: the digits
    // "412E" at width 4 give 0xE214. No bounds check is made; callers read only inside a header
    // whose size they checked.
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 4U) | nibbles[at + i - 1];
    }
    return value;
}

// The byte of the two nibbles at `at`, the first in the low half.
std::uint8_t byteAt(const Nibbles& nibbles, std::size_t at) {
    // Two nibbles 1 then A give the byte 0xA1. A BCD pair written least significant first, such as
    // "52", gives 0x25.
    return static_cast<std::uint8_t>(numberAt(nibbles, at, 2));
}

struct Header {
    std::string name;  // 8 characters, blanks included
    std::uint16_t type = 0;
    std::uint8_t flags = 0;
    CreationDateBytes date{};
    std::uint32_t length = 0;  // nibbles from the length field on
};

// The header the first 37 nibbles hold, when it is one of an HP-71 file.
std::optional<Header> headerOf(const Nibbles& nibbles) {
    // numberAt does no bounds check, so all 37 nibbles must be there before any field is read.
    if (nibbles.size() < ramFile::headerNibbles) {
        return std::nullopt;
    }
    Header header;
    for (std::size_t i = 0; i < nameCharacters; ++i) {
        header.name.push_back(static_cast<char>(byteAt(nibbles, nameField + 2 * i)));
    }
    header.type = static_cast<std::uint16_t>(numberAt(nibbles, typeField, typeWidth));
    header.flags = byteAt(nibbles, flagsField);
    header.length = numberAt(nibbles, ramFile::lengthField, ramFile::lengthWidth);
    // The LIF date: year, month, day, hours, minutes, seconds (none kept).
    header.date = {byteAt(nibbles, dateField + 4), byteAt(nibbles, dateField + 2),
                   byteAt(nibbles, dateField),     byteAt(nibbles, timeField + 2),
                   byteAt(nibbles, timeField),     0};
    // Trailing blanks are cut before the name is checked. For an all-blank name, npos + 1 wraps to
    // 0 and the view is empty.
    const std::string_view name =
        std::string_view(header.name).substr(0, header.name.find_last_not_of(' ') + 1);
    // TEXT, or any type whose high byte is E0 or E2.
    const bool typed =
        header.type == type::text || (header.type >> 8U) == 0xE0 || (header.type >> 8U) == 0xE2;
    // The length counts its own five nibbles, so a value below 5 would make the body length that
    // spelledLifFile computes wrap around.
    if (!isHp71FileName(name) || !typed || header.length < ramFile::lengthWidth) {
        return std::nullopt;
    }
    return header;
}

bool hasAssemblerMagic(ByteView file) {
    const Signature* signature = signatureOf(file);
    return signature != nullptr && signature->form == SignatureForm::hp71HexFile;
}

}  // namespace

std::uint16_t lifTypeOfMemoryFile(std::uint16_t memoryType, std::uint8_t flags) {
    const bool secure = (flags & secureFlag) != 0;
    // The memory types whose LIF type takes both the SECURE and the PRIVATE flag in its low bits.
    constexpr std::array<std::uint16_t, 4> withPrivateForms{0xE204, 0xE208, 0xE214, 0xE218};
    const bool hasPrivateForms = std::find(withPrivateForms.begin(), withPrivateForms.end(),
                                           memoryType) != withPrivateForms.end();
    if (hasPrivateForms) {
        // Only flag bits 1 and 2 are added: BASIC E214 with both flags set becomes E217.
        return static_cast<std::uint16_t>(memoryType | (flags & (secureFlag | privateFlag)));
    }
    // KEY (E20C) and DATA files show only SECURE, by adding one; PRIVATE is dropped.
    if (memoryType == 0xE20C || memoryType == type::records) {
        return static_cast<std::uint16_t>(memoryType | (secure ? 1U : 0U));
    }
    if (memoryType == type::text && secure) {
        return 0xE0D1;
    }
    // Other types, and TEXT without SECURE, keep the memory type whatever the flags hold.
    return memoryType;
}

bool beginsAsHp71HexFile(ByteView first, std::uint64_t fileSize) {
    const std::optional<Nibbles> nibbles = nibblesOf(first);
    if (!nibbles) {
        return false;
    }
    const std::optional<Header> header = headerOf(*nibbles);
    if (!header) {
        return false;
    }
    // The length counts from nibble 32 on, so a length of 105 announces 137 digits in all.
    const std::uint64_t announced = ramFile::lengthField + std::uint64_t{header->length};
    // A whole file must hold exactly the announced digits. Each digit takes one byte of text, so a
    // longer file can hold them only if its size is at least the announced count.
    return first.size() == fileSize ? nibbles->size() == announced : fileSize >= announced;
}

Result<SpelledLifFile, Refusal> spelledLifFile(ByteView file) {
    // The 8-byte magic is skipped only when signatureOf recognises it; a file without it is read
    // from its first byte.
    const ByteView text = hasAssemblerMagic(file) ? file.subspan(ramFile::magicBytes) : file;
    const std::optional<Nibbles> nibbles = nibblesOf(text);
    if (!nibbles) {
        return Refusal{
            "an HP-71 file as hexadecimal nibbles that holds characters other than "
            "hexadecimal digits and blanks"};
    }
    const std::optional<Header> header = headerOf(*nibbles);
    if (!header) {
        return Refusal{
            "an HP-71 file as hexadecimal nibbles whose first 37 digits are no HP-71 "
            "file header"};
    }
    const std::uint64_t announced = ramFile::lengthField + std::uint64_t{header->length};
    // Any surplus or shortfall of digits is refused, with both counts given in the refusal.
    if (nibbles->size() != announced) {
        return Refusal{"an HP-71 file as hexadecimal nibbles whose header announces " +
                       decimal(static_cast<std::int64_t>(announced)) + " nibbles; it holds " +
                       decimal(static_cast<std::int64_t>(nibbles->size()))};
    }
    // Of the types hasRecords accepts, only type::data is read.
    if (hasRecords(header->type) && header->type != type::data) {
        return Refusal{
            "an HP-71 DATA file as hexadecimal nibbles: its records go to a disk by "
            "the HP-71 alone"};
    }
    SpelledLifFile spelled;
    // headerOf has already refused lengths below 5, so this does not wrap.
    spelled.bodyNibbles = header->length - ramFile::lengthWidth;
    // Packs the body two nibbles to a byte, first in the low half. A length of 8 gives 40 digits,
    // a 3-nibble body at 37 to 39, and two bytes, the second with a zero high half.
    for (std::size_t at = ramFile::headerNibbles; at < nibbles->size(); at += 2) {
        const std::uint8_t high = at + 1 < nibbles->size() ? (*nibbles)[at + 1] : 0;
        spelled.body.push_back(static_cast<std::uint8_t>((*nibbles)[at] | (high << 4U)));
    }
    const std::uint16_t lifType = lifTypeOfMemoryFile(header->type, header->flags);
    ImplementationBytes implementation;
    constexpr std::uint64_t recordNibbles = 16;
    // Counts whole 16-nibble records, stored big-endian in two bytes: 48 nibbles give 00 03. Only
    // the low 16 bits of the count are kept.
    if (lifType == type::data) {
        const std::uint64_t records = spelled.bodyNibbles / recordNibbles;
        implementation.bytes[0] = static_cast<std::uint8_t>(records >> 8U);
        implementation.bytes[1] = static_cast<std::uint8_t>(records & 0xFFU);
    } else if (lifType != type::text) {
        implementation = nibbleCountBytes(spelled.bodyNibbles);
    }
    spelled.entry = bareBodyEntry(header->name, lifType, implementation, header->date);
    // FileLength is the block count blocksFor gives for the packed body. The body is then
    // zero-padded to that many blocks' bytes.
    spelled.entry.fileLength = static_cast<std::uint32_t>(blocksFor(spelled.body.size()));
    spelled.body.resize(blocksToBytes(spelled.entry.fileLength), 0);  // whole blocks, as on a disk
    return spelled;
}

}  // namespace lifcard::lif
