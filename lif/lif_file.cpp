// Recognising a lone LIF file by its length.
#include "lif/lif_file.hpp"

#include <algorithm>

namespace lifcard::lif {

namespace {

std::optional<DirectoryEntry> fileEntry(ByteView file) {
    std::optional<DirectoryEntry> entry = parseDirectoryEntry(file, 0);
    if (entry && isEmptySlot(entry->fileType)) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace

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
