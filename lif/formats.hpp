// The LIF formats the suite shares: the volume header, the 32-byte directory entry, the file
// types with their output extensions and extraction modes, and the block arithmetic.
//
// Numbers in the header and in an entry are big-endian; the sub-fields of ImplementationBytes
// are little-endian. Positions and lengths count in blocks of 256 bytes; every byte offset is
// computed in 64 bits, so no block number (up to 0xFFFFFFFF) can wrap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/held_form.hpp"
#include "common/names.hpp"

namespace lifcard::lif {

inline constexpr std::uint64_t blockSize = 256;

constexpr std::uint64_t blocksToBytes(std::uint32_t blocks) {
    return std::uint64_t{blocks} * blockSize;
}

// The whole blocks that hold `bytes` bytes.
constexpr std::uint64_t blocksFor(std::uint64_t bytes) {
    return (bytes + blockSize - 1) / blockSize;
}

// Field offsets and widths of the volume header at offset 0 of a volume image. Bytes 14-15 and
// 22-23 are not read, and are zero in a header the suite writes.
namespace header {
inline constexpr std::size_t volumeId = 0;
inline constexpr std::size_t volumeIdWidth = 2;
inline constexpr std::size_t volumeLabel = 2;
inline constexpr std::size_t volumeLabelWidth = 6;
inline constexpr std::size_t directoryStart = 8;
inline constexpr std::size_t directoryStartWidth = 4;
inline constexpr std::size_t system3000Id = 12;
inline constexpr std::size_t system3000IdWidth = 2;
inline constexpr std::size_t directoryBlocks = 16;
inline constexpr std::size_t directoryBlocksWidth = 4;
inline constexpr std::size_t versionNumber = 20;
inline constexpr std::size_t versionNumberWidth = 2;
inline constexpr std::size_t tracksPerSurface = 24;
inline constexpr std::size_t tracksPerSurfaceWidth = 4;
inline constexpr std::size_t numberOfSurfaces = 28;
inline constexpr std::size_t numberOfSurfacesWidth = 4;
inline constexpr std::size_t blocksPerTrack = 32;
inline constexpr std::size_t blocksPerTrackWidth = 4;
inline constexpr std::size_t size = 36;  // the bytes the suite reads
// The date the volume was initialised, six BCD bytes as a CreationDate: read when the image
// holds it, written with every header.
inline constexpr std::size_t initialisationDate = 36;
inline constexpr std::size_t initialisationDateWidth = 6;
inline constexpr std::size_t encodedSize = 42;  // the bytes the suite writes
static_assert(initialisationDate + initialisationDateWidth == encodedSize);
static_assert(volumeId + volumeIdWidth == volumeLabel);
static_assert(volumeLabel + volumeLabelWidth == directoryStart);
static_assert(directoryStart + directoryStartWidth == system3000Id);
static_assert(system3000Id + system3000IdWidth + 2 == directoryBlocks);
static_assert(directoryBlocks + directoryBlocksWidth == versionNumber);
static_assert(versionNumber + versionNumberWidth + 2 == tracksPerSurface);
static_assert(tracksPerSurface + tracksPerSurfaceWidth == numberOfSurfaces);
static_assert(numberOfSurfaces + numberOfSurfacesWidth == blocksPerTrack);
static_assert(blocksPerTrack + blocksPerTrackWidth == size);
}  // namespace header

// The VolumeID of a LIF volume and the test of a volume's first bytes have their home beside the
// object header, since the outputs' policy (what may replace a file) needs them too.
using lifcard::beginsAsVolume;
using lifcard::lifVolumeId;

// The VolumeNumber of a file on a volume that is the only one of its set: volume 1, with the
// flag (bit 15) that marks the last volume.
inline constexpr std::uint16_t onlyVolumeNumber = 0x8001;

struct VolumeHeader {
    std::uint16_t volumeId = 0;
    std::string volumeLabel;
    std::uint32_t directoryStart = 0;
    std::uint16_t system3000Id = 0;
    std::uint32_t directoryBlocks = 0;
    std::uint16_t versionNumber = 0;
    std::uint32_t tracksPerSurface = 0;
    std::uint32_t numberOfSurfaces = 0;
    std::uint32_t blocksPerTrack = 0;
    std::array<std::uint8_t, header::initialisationDateWidth> initialisationDate{};

    // Where the directory lies, in bytes (64-bit, cannot wrap).
    [[nodiscard]] std::uint64_t directoryOffset() const { return blocksToBytes(directoryStart); }
    [[nodiscard]] std::uint64_t directoryEnd() const {
        return directoryOffset() + blocksToBytes(directoryBlocks);
    }
};

// The header at the start of `image`; nothing when the image is shorter than the header.
std::optional<VolumeHeader> parseVolumeHeader(ByteView image);

// The fields back in their byte form, by the same offsets; a label shorter than 6 characters
// is padded with blanks, a longer one cut.
std::array<std::uint8_t, header::encodedSize> encodeVolumeHeader(const VolumeHeader& volume);

// Field offsets and widths of a directory entry.
namespace entry {
inline constexpr std::size_t fileName = 0;
inline constexpr std::size_t fileNameWidth = 10;
inline constexpr std::size_t fileType = 10;
inline constexpr std::size_t fileTypeWidth = 2;
inline constexpr std::size_t startRecord = 12;
inline constexpr std::size_t startRecordWidth = 4;
inline constexpr std::size_t fileLength = 16;
inline constexpr std::size_t fileLengthWidth = 4;
inline constexpr std::size_t creationDate = 20;
inline constexpr std::size_t creationDateWidth = 6;
inline constexpr std::size_t volumeNumber = 26;
inline constexpr std::size_t volumeNumberWidth = 2;
inline constexpr std::size_t implementationBytes = 28;
inline constexpr std::size_t implementationBytesWidth = 4;
inline constexpr std::size_t size = 32;
static_assert(fileNameWidth + fileTypeWidth + startRecordWidth + fileLengthWidth +
                  creationDateWidth + volumeNumberWidth + implementationBytesWidth ==
              size);
static_assert(fileName + fileNameWidth == fileType);
static_assert(fileType + fileTypeWidth == startRecord);
static_assert(startRecord + startRecordWidth == fileLength);
static_assert(fileLength + fileLengthWidth == creationDate);
static_assert(creationDate + creationDateWidth == volumeNumber);
static_assert(volumeNumber + volumeNumberWidth == implementationBytes);
static_assert(implementationBytes + implementationBytesWidth == size);
}  // namespace entry

// The four type-dependent bytes at the end of a directory entry, in file order. For most types
// bytes 0 to 2 hold the body length in nibbles, little-endian; for the record types bytes 0-1
// hold NumberOfRecords (big-endian for the data type 0xE0D0, little-endian for 0xE0F0 and
// 0xE0F1) and bytes 2-3 the record size in bytes of 0xE0F0 and 0xE0F1, little-endian.
struct ImplementationBytes {
    std::array<std::uint8_t, entry::implementationBytesWidth> bytes{};

    // Bytes 0 to 2, a 24-bit body length in nibbles, little-endian; byte 3 does not count.
    [[nodiscard]] std::uint32_t bodyNibbles() const { return littleEndian(0, 3); }
    // Bytes 0 and 1, little-endian.
    [[nodiscard]] std::uint32_t littleEndianCount() const { return littleEndian(0, 2); }
    // Bytes 0 and 1, big-endian.
    [[nodiscard]] std::uint32_t bigEndianCount() const {
        return readBigEndian(bytes, 0, 2).value_or(0);
    }
    // Bytes 2 and 3: the record size in bytes of the 0xE0F0 and 0xE0F1 types, little-endian.
    [[nodiscard]] std::uint32_t recordSizeBytes() const { return littleEndian(2, 2); }

    friend bool operator==(const ImplementationBytes&, const ImplementationBytes&) = default;

  private:
    [[nodiscard]] std::uint32_t littleEndian(std::size_t first, std::size_t width) const {
        return readLittleEndian(bytes, first, width).value_or(0);
    }
};

struct DirectoryEntry {
    std::string fileName;  // exactly 10 characters, padding included
    std::uint16_t fileType = 0;
    std::uint32_t startRecord = 0;
    std::uint32_t fileLength = 0;
    std::array<std::uint8_t, entry::creationDateWidth> creationDate{};
    std::uint16_t volumeNumber = 0;
    ImplementationBytes implementationBytes;

    // Where the body lies in the source volume, in bytes (64-bit, cannot wrap).
    [[nodiscard]] std::uint64_t bodyStart() const { return blocksToBytes(startRecord); }
    [[nodiscard]] std::uint64_t bodyLength() const { return blocksToBytes(fileLength); }
};

// The longest name an HP-71 gives a file; a directory entry holds two characters more.
inline constexpr std::size_t longestHp71Name = 8;

// What an HP-71 takes for a file name, in the words every message uses.
inline constexpr std::string_view hp71NameRule = "1 to 8 letters and digits, the first a letter";

// True for a name an HP-71 takes (hp71NameRule): letters A to Z in either case, digits 0 to 9.
bool isHp71FileName(std::string_view name);

// The entry whose 32 bytes begin at `offset`; nothing unless they lie wholly inside `bytes`.
std::optional<DirectoryEntry> parseDirectoryEntry(ByteView bytes, std::uint64_t offset);

// The fields back in their 32-byte form; a name shorter than 10 characters is padded with
// blanks.
std::array<std::uint8_t, entry::size> encodeDirectoryEntry(const DirectoryEntry& entry);

// One slot of the directory that holds a file.
struct DirectorySlot {
    std::uint64_t offset = 0;  // where its 32 bytes start in the image
    ByteView bytes;            // those 32 bytes, as they stand
    DirectoryEntry entry;
    // A slot of type 0xFFFF, the end marker, comes before it: what follows the marker is
    // often disk-format fill or a stale entry of an earlier directory.
    bool pastEndMarker = false;
};

// The walk over a volume's directory: the slots that hold a file, in directory order. Slots of
// type 0 and 0xFFFF are passed over (0xFFFF, the end marker, does not end the walk: the slots
// after it are marked); the walk ends at the directory end, or before a slot that does not lie
// wholly inside the image.
class DirectoryWalk {
  public:
    class Iterator {
      public:
        using value_type = DirectorySlot;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(ByteView image, std::uint64_t position, std::uint64_t end);
        const DirectorySlot& operator*() const { return slot_; }
        const DirectorySlot* operator->() const { return &slot_; }
        Iterator& operator++();
        void operator++(int) { ++*this; }
        // Every finished walk compares equal to every other.
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.finished_ == b.finished_ && (a.finished_ || a.position_ == b.position_);
        }

      private:
        void settle();  // moves on to the next slot that holds a file, or finishes
        ByteView image_;
        std::uint64_t position_ = 0;
        std::uint64_t end_ = 0;
        bool finished_ = true;
        bool pastEndMarker_ = false;
        DirectorySlot slot_;
    };

    // The walk over the directory that `volume` describes in `image`.
    DirectoryWalk(ByteView image, const VolumeHeader& volume)
        : image_(image), start_(volume.directoryOffset()), end_(volume.directoryEnd()) {}

    [[nodiscard]] Iterator begin() const { return {image_, start_, end_}; }
    [[nodiscard]] Iterator end() const { return {}; }

  private:
    ByteView image_;
    std::uint64_t start_;
    std::uint64_t end_;
};

// File types with special handling.
namespace type {
inline constexpr std::uint16_t emptySlot = 0x0000;
inline constexpr std::uint16_t unusedSlot = 0xFFFF;  // does not end the directory
inline constexpr std::uint16_t text = 0x0001;
inline constexpr std::uint16_t data = 0xE0D0;
inline constexpr std::uint16_t records = 0xE0F0;
inline constexpr std::uint16_t recordsAlternate = 0xE0F1;
inline constexpr std::uint16_t rom = 0xE21C;  // the type a bare ROM body is given
// The HP-41 files: a program (E080), whose length counts in bytes, and those of registers of
// 8 bytes: write-all with extended memory (E020), extended memory (E030), write-all (E040), key
// assignments (E050), status (E060) and a ROM or extended-memory dump (E070).
inline constexpr std::uint16_t hp41Program = 0xE080;
inline constexpr std::uint16_t hp41FirstRegisterType = 0xE020;
inline constexpr std::uint16_t hp41LastRegisterType = 0xE070;
}  // namespace type

// True for the HP-41 types whose body counts in registers of 8 bytes: E020, E030, ... E070.
constexpr bool countsHp41Registers(std::uint16_t fileType) {
    return fileType >= type::hp41FirstRegisterType && fileType <= type::hp41LastRegisterType &&
           (fileType & 0x000FU) == 0;
}

// The types whose body length is a record count times a record size.
constexpr bool hasRecords(std::uint16_t fileType) {
    return fileType == type::data || fileType == type::records ||
           fileType == type::recordsAlternate;
}

// NumberOfRecords of a record type: bytes 0-1, big-endian for 0xE0D0 (the HP-41 data files
// store their record count so; the count times 8 bytes fills the file's blocks), little-endian
// for 0xE0F0 and 0xE0F1.
std::uint32_t numberOfRecords(std::uint16_t fileType, const ImplementationBytes& bytes);

// The record size in nibbles of a record type: fixed at 16 for 0xE0D0, else the entry's record
// size in bytes times two.
std::uint32_t recordSizeNibbles(std::uint16_t fileType, const ImplementationBytes& bytes);

// The body length in nibbles that an entry announces by its type and ImplementationBytes, in
// 64 bits (a record count times a record size can pass 32 bits). The HP-41 files keep their
// length as the HP-41 counts it, in bytes 0-1, big-endian: a program in bytes, the other types
// in registers of 8 bytes.
std::uint64_t announcedBodyNibbles(std::uint16_t fileType, const ImplementationBytes& bytes);

// True when `typed` names the file `entry` holds as the HP-71 finds a file: its FileName,
// trailing blanks (and control bytes) trimmed, is `typed` as typed or upper-cased.
bool namesFile(std::string_view typed, const DirectoryEntry& entry);

// A name typed to pick one of several files of one name: NAME@SLOT, the slot counted from 0 as
// diskpeel --check and diskpack count it ("GAME@5"). An HP-71 name holds no "@".
struct SlotPick {
    std::string_view name;
    std::uint64_t slot = 0;
};
// The pick `typed` spells, or nothing when it is no NAME@SLOT.
std::optional<SlotPick> slotPick(std::string_view typed);
// True when `typed` names the file in `slot` holding `entry`: as namesFile does, or as a
// NAME@SLOT of that slot. A file's own name wins over a pick: when `typedNameHeld` (a file of
// the volume holds `typed` itself as its name, as "A@1" may be), `typed` picks no slot.
bool namesFileInSlot(std::string_view typed, std::uint64_t slot, const DirectoryEntry& entry,
                     bool typedNameHeld = false);
// "slots 2 and 5", "slots 2, 5 and 9".
std::string slotList(const std::vector<std::uint64_t>& slots);
// Why a name held by several files names none of them: "held by more than one file (slots 2
// and 5); NAME@SLOT picks one (GAME@2)", `name` as shownName shows it.
std::string heldBySeveral(std::string_view name, const std::vector<std::uint64_t>& slots);

// Types 0 and 0xFFFF mark a slot that holds no file.
constexpr bool isEmptySlot(std::uint16_t fileType) {
    return fileType == type::emptySlot || fileType == type::unusedSlot;
}

enum class ExtractionMode {
    text,     // the TEXT body becomes lines of text with CR LF line ends
    raw,      // the body alone
    lifFile,  // the directory entry followed by the body
};

struct FileTypeRule {
    std::string_view extension;  // four characters, the dot included
    ExtractionMode mode;
    // What the type is, as the HP-71 catalogue names its own types (TEXT, BASIC, LEX, ...);
    // the types of other machines by their extension's letters (W41, B75, ...). At most 5
    // characters; "?" for a code the table does not list.
    std::string_view name;
};

// The output extension, extraction mode and name of a file type; a code the table does not
// list gets ".UFO", LIF-file extraction and the name "?".
FileTypeRule ruleForFileType(std::uint16_t fileType);

}  // namespace lifcard::lif
