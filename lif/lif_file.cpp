// Recognising a lone LIF file by its entry and its length.
#include "lif/lif_file.hpp"

#include <algorithm>

#include "common/names.hpp"
#include "lif/volume.hpp"

namespace lifcard::lif {

namespace {

// Accepts blanks through 0x7E and every byte from 0xA0 up; control bytes and 0x7F to 0x9F make the
// name implausible.
bool isPrintableNameCharacter(std::uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0;
}

// Parses only an entry that passed isPlausibleEntry, so callers never see an entry whose lengths
// exceed the largest volume.
std::optional<DirectoryEntry> fileEntry(ByteView file) {
    if (!isPlausibleEntry(file)) {
        return std::nullopt;
    }
    return parseDirectoryEntry(file, 0);
}

}  // namespace

bool isPlausibleEntry(ByteView entry) {
    const std::optional<DirectoryEntry> parsed = parseDirectoryEntry(entry, 0);
    if (!parsed || isEmptySlot(parsed->fileType)) {
        return false;
    }
    const ByteView name = entry.subspan(entry::fileName, entry::fileNameWidth);
    // A plausible entry needs all three: a printable name, FileLength within the largest volume,
    // and an announced body that fits that volume's bytes.
    return std::all_of(name.begin(), name.end(), isPrintableNameCharacter) &&
           parsed->fileLength <= largestVolumeBlocks &&
           announcedBodyBytes(*parsed) <= blocksToBytes(largestVolumeBlocks);
}

std::uint64_t announcedBodyBytes(const DirectoryEntry& entry) {
    if (entry.fileType == type::text) {
        return entry.bodyLength();
    }
    // Rounds the announced nibbles up to whole bytes: 7 nibbles give 4 bytes.
    return (announcedBodyNibbles(entry.fileType, entry.implementationBytes) + 1) / 2;
}

BodyFit bodyFit(const DirectoryEntry& entry, std::uint64_t bodyBytes) {
    const std::uint64_t blocks = entry.bodyLength();
    const std::uint64_t announced = announcedBodyBytes(entry);
    // Testing exact blocks first makes a body of FileLength blocks whole even when the announced
    // length equals it. With 100 bytes announced and 256 in blocks, 256 is whole, 100 announced,
    // 150 padded and 90 cut short.
    if (bodyBytes == blocks) {
        return BodyFit::whole;
    }
    if (bodyBytes > blocks) {
        // Rounds entry plus blocks up to whole blocks: 512 body bytes give 544, so up to 768 - 32
        // = 736 body bytes count as transfer-padded.
        const std::uint64_t padLimit = blocksFor(entry::size + blocks) * blockSize;
        return entry::size + bodyBytes <= padLimit ? BodyFit::transferPadded : BodyFit::tooLong;
    }
    if (bodyBytes < std::min(announced, blocks)) {
        return BodyFit::cutShort;
    }
    return bodyBytes == announced ? BodyFit::announced : BodyFit::padded;
}

bool isTransferPadding(ByteView padding) {
    constexpr std::uint8_t controlZ = 0x1A;
    // All padding bytes must equal the first one, and that first one must be Ctrl-Z or zero; mixed
    // or empty padding is rejected.
    return !padding.empty() && (padding.front() == controlZ || padding.front() == 0) &&
           std::all_of(padding.begin(), padding.end(),
                       [&](std::uint8_t byte) { return byte == padding.front(); });
}

std::optional<LoneLifFile> recogniseLoneLifFile(ByteView file) {
    const std::optional<DirectoryEntry> entry = fileEntry(file);
    if (!entry) {
        return std::nullopt;
    }
    // Cannot underflow: a parsed entry means the file holds at least the entry's bytes.
    const std::uint64_t bodyBytes = file.size() - entry::size;
    const BodyFit fit = bodyFit(*entry, bodyBytes);
    LoneLifFile lone{*entry, file.first(entry::size), file.subspan(entry::size)};
    switch (fit) {
        case BodyFit::cutShort:
        case BodyFit::tooLong:
            return std::nullopt;
        case BodyFit::padded:
            lone.paddedBytes = entry->bodyLength() - bodyBytes;
            break;
        case BodyFit::transferPadded:
            lone.transferPadBytes = bodyBytes - entry->bodyLength();
            // The bytes past the blocks are checked first and then cut from the body, so the
            // padding never reaches a reader.
            if (!isTransferPadding(lone.body.subspan(entry->bodyLength()))) {
                return std::nullopt;
            }
            lone.body = lone.body.first(entry->bodyLength());
            break;
        case BodyFit::whole:
        case BodyFit::announced:
            break;
    }
    return lone;
}

bool isCutShortLifFile(ByteView file) {
    const std::optional<DirectoryEntry> entry = fileEntry(file);
    return entry && bodyFit(*entry, file.size() - entry::size) == BodyFit::cutShort;
}

std::string fileNameFromPath(std::string_view path) {
    std::string_view name = fileNamePart(path);
    name.remove_suffix(extensionOf(name).size());
    return upperCase(name);
}

ImplementationBytes nibbleCountBytes(std::uint64_t nibbles) {
    ImplementationBytes bytes;
    // Stores the count little-endian in bytes 0 to 2; bits above the 24th are dropped, so 0x012345
    // gives 45 23 01.
    for (std::size_t i = 0; i < 3; ++i) {
        bytes.bytes[i] = static_cast<std::uint8_t>((nibbles >> (8 * i)) & 0xFFU);
    }
    return bytes;
}

DirectoryEntry bareBodyEntry(std::string_view fileName, std::uint16_t fileType,
                             const ImplementationBytes& implementationBytes,
                             const std::array<std::uint8_t, entry::creationDateWidth>& date) {
    DirectoryEntry made;
    made.fileName = fileName;
    // Pads a short name with blanks to the field's width; a longer name is kept whole.
    made.fileName.resize(std::max(made.fileName.size(), entry::fileNameWidth), ' ');
    made.fileType = fileType;
    made.creationDate = date;
    made.volumeNumber = onlyVolumeNumber;
    made.implementationBytes = implementationBytes;
    return made;
}

DirectoryEntry romBodyEntry(std::string_view path, std::uint64_t bodyBytes) {
    // Two nibbles per byte; the empty date braces give an all-zero date.
    return bareBodyEntry(fileNameFromPath(path), type::rom, nibbleCountBytes(2 * bodyBytes), {});
}

}  // namespace lifcard::lif
