// Recognising a lone LIF file by its entry and its length.
#include "lif/lif_file.hpp"

#include <algorithm>

#include "lif/volume.hpp"

namespace lifcard::lif {

namespace {

bool isPrintableNameCharacter(std::uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0;
}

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
    return std::all_of(name.begin(), name.end(), isPrintableNameCharacter) &&
           parsed->fileLength <= largestVolumeBlocks &&
           announcedBodyBytes(*parsed) <= blocksToBytes(largestVolumeBlocks);
}

std::uint64_t announcedBodyBytes(const DirectoryEntry& entry) {
    if (entry.fileType == type::text) {
        return entry.bodyLength();
    }
    return (announcedBodyNibbles(entry.fileType, entry.implementationBytes) + 1) / 2;
}

std::optional<LoneLifFile> recogniseLoneLifFile(ByteView file) {
    const std::optional<DirectoryEntry> entry = fileEntry(file);
    if (!entry) {
        return std::nullopt;
    }
    const std::uint64_t bodyBytes = file.size() - entry::size;
    const std::uint64_t announced = announcedBodyBytes(*entry);
    if (bodyBytes != entry->bodyLength() &&
        (bodyBytes != announced || announced >= entry->bodyLength())) {
        return std::nullopt;
    }
    return LoneLifFile{*entry, file.first(entry::size), file.subspan(entry::size)};
}

bool isCutShortLifFile(ByteView file) {
    const std::optional<DirectoryEntry> entry = fileEntry(file);
    return entry &&
           file.size() - entry::size < std::min(announcedBodyBytes(*entry), entry->bodyLength());
}

}  // namespace lifcard::lif
