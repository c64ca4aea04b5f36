// Builds LIF volume images, LIF files and TEXT bodies from plain descriptions.
#include "tests/support/lif_assembler.hpp"

#include <algorithm>

namespace lifcard::testing {

namespace {

// The layout of a directory entry and of the volume header, written out here on their own so
// that a fault in the parser's offsets cannot hide behind the same fault in the fixtures.
constexpr std::size_t nameAt = 0;
// The name fills bytes 0 to 9, and each later offset is the previous one plus that field's width:
// type 10–11, start record 12–15, length 16–19, date 20–25, volume number 26–27 and implementation
// bytes 28–31, ending exactly at entrySize.
constexpr std::size_t typeAt = 10;
constexpr std::size_t startRecordAt = 12;
constexpr std::size_t fileLengthAt = 16;
constexpr std::size_t creationDateAt = 20;
constexpr std::size_t volumeNumberAt = 26;
constexpr std::size_t implementationBytesAt = 28;
constexpr std::size_t entrySize = 32;
// With 32-byte entries this gives 256 / 32 = 8 entries per directory block, the figure build uses
// to size the directory.
constexpr std::size_t blockSize = 256;

// Writes the low `width` bytes of `value` most significant first, filling from the last byte
// backwards and shifting 8 bits per step, so higher bits are dropped: 0x12345 at width 2 gives
// 0x23 0x45. The caller keeps offset + width inside `out`.
void putBigEndian(std::span<std::uint8_t> out, std::size_t offset, std::size_t width,
                  std::uint32_t value) {
    for (std::size_t i = width; i > 0; --i) {
        out[offset + i - 1] = static_cast<std::uint8_t>(value & 0xFFU);
        value >>= 8U;
    }
}

// Rounds up: 0 bytes gives 0 blocks, 1 to 256 give 1, and 257 gives 2.
std::uint32_t blocksFor(std::size_t bytes) {
    return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize);
}

std::array<std::uint8_t, entrySize> entryBytes(const lif::DirectoryEntry& entry) {
    std::array<std::uint8_t, entrySize> out{};
    // Starting the name field as ten blanks pads a short name, and the copy below stops at 10
    // characters, so a longer name is cut. The other bytes stay zero from the value-initialised
    // array.
    std::fill_n(out.begin(), 10, ' ');
    std::copy_n(entry.fileName.begin(), std::min<std::size_t>(entry.fileName.size(), 10),
                out.begin() + nameAt);
    putBigEndian(out, typeAt, 2, entry.fileType);
    putBigEndian(out, startRecordAt, 4, entry.startRecord);
    putBigEndian(out, fileLengthAt, 4, entry.fileLength);
    std::copy(entry.creationDate.begin(), entry.creationDate.end(), out.begin() + creationDateAt);
    putBigEndian(out, volumeNumberAt, 2, entry.volumeNumber);
    std::copy(entry.implementationBytes.bytes.begin(), entry.implementationBytes.bytes.end(),
              out.begin() + implementationBytesAt);
    return out;
}

}  // namespace

// Byte i is (i * 7 + 1) mod 256, so the sequence runs 1, 8, 15, and so on. Because 7 is odd, the
// values repeat only every 256 bytes, so any 256 consecutive bytes are all different.
ByteBuffer countingBytes(std::size_t size) {
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

ByteBuffer packingRun(std::uint8_t flags,
                      const std::vector<std::pair<std::uint8_t, ByteBuffer>>& files,
                      ByteView volume) {
    // Layout: flags, the file count (its low 8 bits), then for each file its kind, a 2-byte
    // big-endian length (the low 16 bits of the size) and its bytes, then the volume. One file of
    // kind 3 holding 300 bytes gives 3, 0x01, 0x2C, then the 300 bytes.
    ByteBuffer run{flags, static_cast<std::uint8_t>(files.size())};
    for (const auto& [kind, bytes] : files) {
        run.push_back(kind);
        run.push_back(static_cast<std::uint8_t>(bytes.size() >> 8U));
        run.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFFU));
        run.insert(run.end(), bytes.begin(), bytes.end());
    }
    run.insert(run.end(), volume.begin(), volume.end());
    return run;
}

ByteBuffer textBody(const std::vector<std::string>& lines, bool wholeBlocks) {
    ByteBuffer body;
    for (const std::string& line : lines) {
        // Each line is a 2-byte big-endian length followed by its characters. For {"AB", "C"} the
        // bytes are 00 02 'A' 'B' 00 01 'C' 00 FF FF, that is 10 bytes, which wholeBlocks pads to
        // 256.
        body.push_back(static_cast<std::uint8_t>(line.size() >> 8U));
        body.push_back(static_cast<std::uint8_t>(line.size() & 0xFFU));
        body.insert(body.end(), line.begin(), line.end());
        // Padding odd lengths keeps every length field on an even offset.
        if (line.size() % 2 != 0) {
            body.push_back(0x00);  // the pad byte
        }
    }
    body.push_back(0xFF);  // the end marker
    body.push_back(0xFF);
    if (wholeBlocks) {
        // An empty `lines` still gives the 2-byte end marker, which rounds up to one full block.
        body.resize(std::size_t{blocksFor(body.size())} * blockSize, 0);
    }
    return body;
}

std::string nibbleDump(ByteView bytes, std::size_t perLine) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // The low nibble goes first, so the byte 0x3A prints as "A3".
        for (const unsigned nibble : {byte & 0x0FU, static_cast<unsigned>(byte >> 4U)}) {
            text += digits[nibble];
            // The size counts earlier CR LF pairs too, so adding 2 makes every line, CR LF
            // included, perLine + 2 characters long. With perLine 64 the breaks fall at sizes 64,
            // 130 and so on, and a dump whose digit count is a multiple of perLine ends with CR
            // LF.
            if (perLine != 0 && (text.size() + 2) % (perLine + 2) == 0) {
                text += "\r\n";
            }
        }
    }
    return text;
}

std::string memoryFileDigits(const MemoryFile& file, AssemblerMagic magic, std::size_t perLine) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string nibbles;
    // Writes `width` hex digits least significant first: a type of 0x00E2 at width 4 gives "2E00".
    // Bits beyond the width are dropped.
    const auto number = [&](std::uint32_t value, int width) {
        for (int n = 0; n < width; ++n, value >>= 4U) {
            nibbles += digits[value & 0x0FU];
        }
    };
    std::string name = file.name;
    // The name is cut or blank-padded to exactly 8 characters. Each character then gives 2 digits,
    // low nibble first, so 'A' (0x41) gives "14".
    name.resize(8, ' ');
    for (const char character : name) {
        number(static_cast<std::uint8_t>(character), 2);
    }
    number(file.type, 4);
    number(file.flags, 2);
    nibbles.append(file.time.rbegin(), file.time.rend());
    nibbles.append(file.date.rbegin(), file.date.rend());
    // A body of 3 nibbles gives 8, written as "80000".
    number(static_cast<std::uint32_t>(file.body.size() + 5), 5);
    for (const std::uint8_t nibble : file.body) {
        // Each body element indexes `digits`, so it must lie in 0 to 15.
        nibbles += digits[nibble];
    }
    std::string text;
    if (magic == AssemblerMagic::littleEndian) {
        // The explicit length of 8 is needed because the bytes include NULs, at which a plain
        // C-string assignment would stop.
        text.assign("\x00\x01\x08\x1B\x00\x00\x00\x00", 8);
    } else if (magic == AssemblerMagic::bigEndian) {
        text.assign("\x00\x00\x00\x00\x1B\x08\x01\x00", 8);
    }
    // Line breaks count digits only, so the 8 leading bytes do not count toward the first line.
    for (std::size_t n = 0; n < nibbles.size(); ++n) {
        text += nibbles[n];
        if (perLine != 0 && (n + 1) % perLine == 0) {
            text += "\r\n";
        }
    }
    return text;
}

ByteBuffer lifFile(const lif::DirectoryEntry& entry, ByteView body) {
    // The entry is written as given, so its start record and length are the caller's. A 256-byte
    // body gives a 288-byte file.
    const auto encoded = entryBytes(entry);
    ByteBuffer file(encoded.size() + body.size());
    std::copy(encoded.begin(), encoded.end(), file.begin());
    std::copy(body.begin(), body.end(), file.begin() + encoded.size());
    return file;
}

lif::DirectoryEntry makeEntry(std::string_view name, std::uint16_t fileType,
                              std::array<std::uint8_t, 4> implementationBytes) {
    lif::DirectoryEntry entry;
    // Fields not set here keep DirectoryEntry's defaults.
    entry.fileName = std::string(name.substr(0, 10));
    entry.fileName.resize(10, ' ');
    entry.fileType = fileType;
    entry.implementationBytes.bytes = implementationBytes;
    return entry;
}

VolumeAssembler::VolumeAssembler() {
    // build copies this header, so changes made through header() before build are kept.
    // directoryBlocks is not set here because build always overwrites it.
    header_.volumeId = 0x8000;
    header_.volumeLabel = "HPLIF ";
    header_.directoryStart = 2;
    header_.system3000Id = 0x1000;
    header_.versionNumber = 1;
    header_.tracksPerSurface = 77;
    header_.numberOfSurfaces = 2;
    header_.blocksPerTrack = 16;
}

VolumeAssembler& VolumeAssembler::label(std::string_view volumeLabel) {
    // Cut and blank-padded to 6 characters, so that build's copy fills exactly bytes 2 to 7 of the
    // header.
    header_.volumeLabel = std::string(volumeLabel.substr(0, 6));
    header_.volumeLabel.resize(6, ' ');
    return *this;
}

VolumeAssembler& VolumeAssembler::directory(std::uint32_t startBlock,
                                            std::optional<std::uint32_t> blocks) {
    header_.directoryStart = startBlock;
    // Empty means build derives the block count from the number of slots.
    directoryBlocks_ = blocks;
    return *this;
}

VolumeAssembler& VolumeAssembler::minimumSize(std::size_t bytes) {
    minimumSize_ = bytes;
    return *this;
}

lif::DirectoryEntry& VolumeAssembler::addFile(std::string_view name, std::uint16_t fileType,
                                              ByteView body,
                                              std::array<std::uint8_t, 4> implementationBytes) {
    ByteBuffer padded(body.begin(), body.end());
    // Padding here makes build's fileLength the exact block count of the stored body. An empty
    // body stays empty and is given length 0.
    padded.resize(std::size_t{blocksFor(padded.size())} * blockSize, 0);
    slots_.push_back({makeEntry(name, fileType, implementationBytes), std::move(padded)});
    // The reference points into slots_, and a later push_back may reallocate it.
    return slots_.back().entry;
}

lif::DirectoryEntry& VolumeAssembler::addSlot(const lif::DirectoryEntry& slot) {
    // With no body, build keeps this entry's start record and length exactly as given.
    slots_.push_back({slot, std::nullopt});
    return slots_.back().entry;
}

ByteBuffer VolumeAssembler::build() const {
    lif::VolumeHeader volume = header_;
    // With no explicit count, 0 to 8 slots take 1 block and 9 slots take 2.
    const std::uint32_t entriesPerBlock = blockSize / entrySize;
    volume.directoryBlocks = directoryBlocks_.value_or(std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((slots_.size() + entriesPerBlock - 1) / entriesPerBlock)));

    // Bodies start right after the directory. Block arithmetic is 64-bit so that a large start
    // plus its block count cannot wrap before narrowing.
    std::uint64_t nextBlock = std::uint64_t{volume.directoryStart} + volume.directoryBlocks;
    std::vector<lif::DirectoryEntry> entries;
    std::size_t end =
        std::max<std::size_t>(minimumSize_, static_cast<std::size_t>(nextBlock * blockSize));
    for (const Slot& slot : slots_) {
        lif::DirectoryEntry entry = slot.entry;
        if (slot.body) {
            // With the default directory (start 2, 1 block), bodies of 100 and 300 bytes land at
            // block 3 (length 1) and block 4 (length 2), leaving nextBlock at 6 and end at 1536
            // bytes. Slots without a body do not advance nextBlock.
            entry.startRecord = static_cast<std::uint32_t>(nextBlock);
            entry.fileLength = blocksFor(slot.body->size());
            nextBlock += entry.fileLength;
            end = std::max(end, static_cast<std::size_t>(nextBlock * blockSize));
        }
        entries.push_back(entry);
    }

    // Header fields sit at fixed big-endian offsets. Bytes 14–15 and 22–23 stay zero.
    std::array<std::uint8_t, 36> head{};
    putBigEndian(head, 0, 2, volume.volumeId);
    std::copy(volume.volumeLabel.begin(), volume.volumeLabel.end(), head.begin() + 2);
    putBigEndian(head, 8, 4, volume.directoryStart);
    putBigEndian(head, 12, 2, volume.system3000Id);
    putBigEndian(head, 16, 4, volume.directoryBlocks);
    putBigEndian(head, 20, 2, volume.versionNumber);
    putBigEndian(head, 24, 4, volume.tracksPerSurface);
    putBigEndian(head, 28, 4, volume.numberOfSurfaces);
    putBigEndian(head, 32, 4, volume.blocksPerTrack);
    // The image always covers the directory and every body. The 36-byte floor matters only when
    // the directory start and block count are both 0.
    ByteBuffer image(std::max(end, head.size()), 0);
    std::copy(head.begin(), head.end(), image.begin());

    const std::uint64_t directoryOffset = std::uint64_t{volume.directoryStart} * blockSize;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const std::uint64_t offset = directoryOffset + i * entrySize;
        if (offset + entrySize > image.size()) {
            // Offsets only grow with i, so once one entry falls outside the image, every later one
            // does too.
            break;  // a slot placed past the image end is left out
        }
        const auto encoded = entryBytes(entries[i]);
        std::copy(encoded.begin(), encoded.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(offset));
        if (slots_[i].body) {
            // This copy always fits, because `end` was raised to cover every body's last block.
            std::copy(slots_[i].body->begin(), slots_[i].body->end(),
                      image.begin() + static_cast<std::ptrdiff_t>(
                                          std::uint64_t{entries[i].startRecord} * blockSize));
        }
    }
    return image;
}

}  // namespace lifcard::testing
