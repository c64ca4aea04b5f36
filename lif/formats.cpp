// Reading and writing the LIF volume header and directory entry, and the file-type table.
#include "lif/formats.hpp"

#include <algorithm>
#include <iterator>

#include "common/format.hpp"
#include "common/names.hpp"

namespace lifcard::lif {

namespace {

// Reads a big-endian field that the caller has already bounds-checked as a whole.
std::uint32_t field(ByteView bytes, std::uint64_t offset, std::size_t width) {
    // Every caller checks the whole range first, so the 0 for a failed read never shows up in
    // practice.
    return readBigEndian(bytes, offset, width).value_or(0);
}

// The bytes are written from last to first: the lowest byte goes at the end and the value shifts
// right. So 0x12345678 with width 2 writes 0x56 0x78, and bits above the width are dropped.
void putBigEndian(std::span<std::uint8_t> out, std::size_t offset, std::size_t width,
                  std::uint32_t value) {
    for (std::size_t i = width; i > 0; --i) {
        out[offset + i - 1] = static_cast<std::uint8_t>(value & 0xFFU);
        value >>= 8U;
    }
}

// A character field: the text's bytes, padded with blanks or cut to `width`.
void putCharacters(std::span<std::uint8_t> out, std::size_t offset, std::size_t width,
                   std::string_view text) {
    // The field is blanked first, then the text is copied over it. For example, "AB" in a width of
    // 10 gives "AB" followed by eight blanks, and a longer text is cut off at the width.
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width),
                out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

bool isHp71FileName(std::string_view name) {
    // Only the ASCII letters and digits count. Roman-8 and other bytes above 0x7F fail the test.
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return !name.empty() && name.size() <= longestHp71Name && isLetter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return isLetter(c) || isDigit(c); });
}

std::optional<VolumeHeader> parseVolumeHeader(ByteView image) {
    // A header shorter than header::size gives nothing. After this check, every `field` read lies
    // inside the image.
    if (!rangeInside(image, 0, header::size)) {
        return std::nullopt;
    }
    using namespace header;
    VolumeHeader volume;
    volume.volumeId = static_cast<std::uint16_t>(field(image, volumeId, volumeIdWidth));
    volume.volumeLabel = charactersOf(image.subspan(volumeLabel, volumeLabelWidth));
    volume.directoryStart = field(image, directoryStart, directoryStartWidth);
    volume.system3000Id = static_cast<std::uint16_t>(field(image, system3000Id, system3000IdWidth));
    volume.directoryBlocks = field(image, directoryBlocks, directoryBlocksWidth);
    volume.versionNumber =
        static_cast<std::uint16_t>(field(image, versionNumber, versionNumberWidth));
    volume.tracksPerSurface = field(image, tracksPerSurface, tracksPerSurfaceWidth);
    volume.numberOfSurfaces = field(image, numberOfSurfaces, numberOfSurfacesWidth);
    volume.blocksPerTrack = field(image, blocksPerTrack, blocksPerTrackWidth);
    // If the date is not inside the image, the initialisation date keeps its default value.
    if (const auto date = sliceOf(image, initialisationDate, initialisationDateWidth)) {
        std::copy(date->begin(), date->end(), volume.initialisationDate.begin());
    }
    return volume;
}

std::array<std::uint8_t, header::encodedSize> encodeVolumeHeader(const VolumeHeader& volume) {
    using namespace header;
    // The array starts zeroed, so any byte that no field covers is written as zero.
    std::array<std::uint8_t, encodedSize> out{};
    putBigEndian(out, volumeId, volumeIdWidth, volume.volumeId);
    putCharacters(out, volumeLabel, volumeLabelWidth, volume.volumeLabel);
    putBigEndian(out, directoryStart, directoryStartWidth, volume.directoryStart);
    putBigEndian(out, system3000Id, system3000IdWidth, volume.system3000Id);
    putBigEndian(out, directoryBlocks, directoryBlocksWidth, volume.directoryBlocks);
    putBigEndian(out, versionNumber, versionNumberWidth, volume.versionNumber);
    putBigEndian(out, tracksPerSurface, tracksPerSurfaceWidth, volume.tracksPerSurface);
    putBigEndian(out, numberOfSurfaces, numberOfSurfacesWidth, volume.numberOfSurfaces);
    putBigEndian(out, blocksPerTrack, blocksPerTrackWidth, volume.blocksPerTrack);
    std::copy(volume.initialisationDate.begin(), volume.initialisationDate.end(),
              out.begin() + initialisationDate);
    return out;
}

std::optional<DirectoryEntry> parseDirectoryEntry(ByteView bytes, std::uint64_t offset) {
    const auto slot = sliceOf(bytes, offset, entry::size);
    if (!slot) {
        return std::nullopt;
    }
    // The slot is whole: its fields are read without checking each against it again.
    const std::span<const std::uint8_t, entry::size> raw = slot->first<entry::size>();
    // The lambda does no bounds checks. The fixed-extent span and the entry:: offsets keep each
    // read inside the slot.
    const auto bigEndian = [&raw](std::size_t offset, std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8U) | raw[offset + i];
        }
        return value;
    };
    DirectoryEntry parsed;
    // The name is kept exactly as stored, blank padding and all. `namesFile` trims it before any
    // comparison.
    parsed.fileName.assign(raw.begin() + entry::fileName,
                           raw.begin() + entry::fileName + entry::fileNameWidth);
    parsed.fileType = static_cast<std::uint16_t>(bigEndian(entry::fileType, entry::fileTypeWidth));
    parsed.startRecord = bigEndian(entry::startRecord, entry::startRecordWidth);
    parsed.fileLength = bigEndian(entry::fileLength, entry::fileLengthWidth);
    std::copy_n(raw.begin() + entry::creationDate, entry::creationDateWidth,
                parsed.creationDate.begin());
    parsed.volumeNumber =
        static_cast<std::uint16_t>(bigEndian(entry::volumeNumber, entry::volumeNumberWidth));
    std::copy_n(raw.begin() + entry::implementationBytes, entry::implementationBytesWidth,
                parsed.implementationBytes.bytes.begin());
    return parsed;
}

std::array<std::uint8_t, entry::size> encodeDirectoryEntry(const DirectoryEntry& source) {
    std::array<std::uint8_t, entry::size> out{};
    putCharacters(out, entry::fileName, entry::fileNameWidth, source.fileName);
    putBigEndian(out, entry::fileType, entry::fileTypeWidth, source.fileType);
    putBigEndian(out, entry::startRecord, entry::startRecordWidth, source.startRecord);
    putBigEndian(out, entry::fileLength, entry::fileLengthWidth, source.fileLength);
    std::copy(source.creationDate.begin(), source.creationDate.end(),
              out.begin() + entry::creationDate);
    putBigEndian(out, entry::volumeNumber, entry::volumeNumberWidth, source.volumeNumber);
    std::copy(source.implementationBytes.bytes.begin(), source.implementationBytes.bytes.end(),
              out.begin() + entry::implementationBytes);
    return out;
}

DirectoryWalk::Iterator::Iterator(ByteView image, std::uint64_t position, std::uint64_t end)
    : image_(image), position_(position), end_(end), finished_(false) {
    // The iterator starts on the first slot that is in use, or finishes at once if there is none.
    settle();
}

DirectoryWalk::Iterator& DirectoryWalk::Iterator::operator++() {
    position_ += entry::size;
    settle();
    return *this;
}

void DirectoryWalk::Iterator::settle() {
    // Only the file type is read to skip a slot. A type read that fails falls through to the whole
    // parse, which then fails as well.
    for (; position_ < end_; position_ += entry::size) {
        // An empty slot is known by its type alone, and most slots of a long directory are.
        const auto fileType =
            readBigEndian(image_, position_ + entry::fileType, entry::fileTypeWidth);
        if (fileType && isEmptySlot(static_cast<std::uint16_t>(*fileType))) {
            // The flag is sticky. Once a slot of type unusedSlot has been passed, every later slot
            // is reported as lying past the end marker.
            pastEndMarker_ = pastEndMarker_ || *fileType == type::unusedSlot;
            continue;
        }
        const auto parsed = parseDirectoryEntry(image_, position_);
        if (!parsed) {
            break;  // the slot does not lie wholly inside the image
        }
        slot_ = {position_, image_.subspan(static_cast<std::size_t>(position_), entry::size),
                 *parsed, pastEndMarker_};
        return;
    }
    // The walk finishes either when it reaches `end_` or when a slot is cut off by the end of the
    // image.
    finished_ = true;
}

std::uint32_t numberOfRecords(std::uint16_t fileType, const ImplementationBytes& bytes) {
    // Data-type files store their record count big-endian. Every other type stores it
    // little-endian.
    return fileType == type::data ? bytes.bigEndianCount() : bytes.littleEndianCount();
}

std::uint32_t recordSizeNibbles(std::uint16_t fileType, const ImplementationBytes& bytes) {
    constexpr std::uint32_t dataRecordNibbles = 16;  // type 0xE0D0 keeps a fixed record size
    // The implementation bytes hold the record size in bytes, and each byte is two nibbles.
    return fileType == type::data ? dataRecordNibbles : 2 * bytes.recordSizeBytes();
}

std::uint64_t announcedBodyNibbles(std::uint16_t fileType, const ImplementationBytes& bytes) {
    constexpr std::uint64_t hp41RegisterNibbles = 16;
    if (hasRecords(fileType)) {
        // The product is taken in 64 bits. For example, 10 records of 8 bytes give 10 × 16 = 160
        // nibbles.
        return std::uint64_t{numberOfRecords(fileType, bytes)} * recordSizeNibbles(fileType, bytes);
    }
    if (fileType == type::hp41Program) {
        // The count here is in bytes, two nibbles each.
        return std::uint64_t{2} * bytes.bigEndianCount();
    }
    if (countsHp41Registers(fileType)) {
        // The count here is in HP-41 registers, 16 nibbles each.
        return hp41RegisterNibbles * bytes.bigEndianCount();
    }
    return bytes.bodyNibbles();
}

bool namesFile(std::string_view typed, const DirectoryEntry& entry) {
    const std::string_view name = trimControls(entry.fileName);
    // A typed "abc" finds "ABC", but a typed "ABC" does not find a stored "abc". A name that trims
    // to empty is never matched.
    return !name.empty() && (name == typed || name == upperCase(typed));
}

std::optional<SlotPick> slotPick(std::string_view typed) {
    const std::size_t at = typed.rfind('@');
    // The last '@' is the one used. It must have a name before it and 1 to 7 digits after it, so
    // the slot number cannot overflow. For example, "PROG@12" gives the name "PROG" and slot 12,
    // while "@3" and "PROG@" give nothing.
    if (at == std::string_view::npos || at == 0 || at + 1 == typed.size() ||
        typed.size() - at > 8) {
        return std::nullopt;
    }
    std::uint64_t slot = 0;
    for (const char digit : typed.substr(at + 1)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        slot = slot * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return SlotPick{typed.substr(0, at), slot};
}

bool namesFileInSlot(std::string_view typed, std::uint64_t slot, const DirectoryEntry& entry,
                     bool typedNameHeld) {
    // An exact name is tried first, so a name that contains '@' is still found as written.
    if (namesFile(typed, entry)) {
        return true;
    }
    // When some entry holds the typed text as its whole name, the '@' is part of that name and is
    // not read as a slot pick.
    if (typedNameHeld) {
        return false;
    }
    const std::optional<SlotPick> pick = slotPick(typed);
    return pick && pick->slot == slot && namesFile(pick->name, entry);
}

std::string slotList(const std::vector<std::uint64_t>& slots) {
    std::string text = "slots ";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The separators build lists like "slots 3", "slots 3 and 5" and "slots 3, 5 and 9".
        text += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[i]);
    }
    return text;
}

std::string heldBySeveral(std::string_view name, const std::vector<std::uint64_t>& slots) {
    return "held by more than one file (" + slotList(slots) + "); NAME@SLOT picks one (" +
           shownName(name) + "@" + std::to_string(slots.empty() ? 0 : slots.front()) + ")";
}

FileTypeRule ruleForFileType(std::uint16_t fileType) {
    struct Row {
        std::uint16_t first;
        std::uint16_t last;
        FileTypeRule rule;
    };
    using enum ExtractionMode;
    static constexpr std::array<Row, 31> table{{
        {0x0001, 0x0001, {".TXT", text, "TEXT"}},     {0xE020, 0xE020, {".W41", lifFile, "W41"}},
        {0xE030, 0xE030, {".X41", lifFile, "X41"}},   {0xE040, 0xE040, {".A41", lifFile, "A41"}},
        {0xE050, 0xE050, {".K41", lifFile, "K41"}},   {0xE051, 0xE051, {".R75", lifFile, "R75"}},
        {0xE052, 0xE052, {".T75", lifFile, "T75"}},   {0xE053, 0xE053, {".A75", lifFile, "A75"}},
        {0xE058, 0xE058, {".D75", lifFile, "D75"}},   {0xE060, 0xE060, {".S41", lifFile, "S41"}},
        {0xE070, 0xE070, {".R41", lifFile, "R41"}},   {0xE080, 0xE080, {".P41", lifFile, "P41"}},
        {0xE088, 0xE088, {".B75", lifFile, "B75"}},   {0xE089, 0xE089, {".L75", lifFile, "L75"}},
        {0xE08A, 0xE08A, {".W75", lifFile, "W75"}},   {0xE08B, 0xE08B, {".R75", lifFile, "R75"}},
        {0xE0B0, 0xE0B0, {".B75", lifFile, "B75"}},   {0xE0D0, 0xE0D0, {".D41", lifFile, "SDATA"}},
        {0xE0D1, 0xE0D1, {".TXT", text, "TEXT"}},     {0xE0D5, 0xE0D5, {".TXT", text, "TEXT"}},
        {0xE0F0, 0xE0F1, {".DAT", lifFile, "DATA"}},  {0xE204, 0xE207, {".BIN", lifFile, "BIN"}},
        {0xE208, 0xE20B, {".LEX", lifFile, "LEX"}},   {0xE20C, 0xE20D, {".KEY", lifFile, "KEY"}},
        {0xE214, 0xE217, {".BAS", lifFile, "BASIC"}}, {0xE218, 0xE219, {".FTH", lifFile, "FORTH"}},
        {0xE21C, 0xE21F, {".ROM", raw, "ROM"}},       {0xE222, 0xE223, {".GRA", lifFile, "GRAPH"}},
        {0xE224, 0xE225, {".ADR", lifFile, "ADRS"}},  {0xE22C, 0xE22D, {".OBJ", lifFile, "OBJ"}},
        {0xE22E, 0xE22F, {".SYM", lifFile, "SYM"}},
    }};
    // The rows are in the order of their types and do not overlap: the row that may hold the
    // type is the last one starting at or before it.
    static_assert(std::adjacent_find(table.begin(), table.end(), [](const Row& a, const Row& b) {
                      // The check runs at compile time. Each row must have first ≤ last and must
                      // end before the next row starts, which is what the search below relies on.
                      return a.first > a.last || a.last >= b.first;
                  }) == table.end());
    // `upper_bound` finds the first row that starts after the type. For example, 0xE215 stops at
    // the row starting 0xE218, and the row before it (0xE214–0xE217) holds 0xE215, so the answer
    // is BASIC.
    const auto after =
        std::upper_bound(table.begin(), table.end(), fileType,
                         [](std::uint16_t type, const Row& row) { return type < row.first; });
    if (after != table.begin() && fileType <= std::prev(after)->last) {
        return std::prev(after)->rule;
    }
    // A type that falls between rows or outside them, such as 0xE21A, gets this rule.
    return {".UFO", lifFile, "?"};
}

}  // namespace lifcard::lif
