// Reading a LIF file into the card source.
#include "magstrip/lif_input.hpp"

#include <algorithm>

#include "common/names.hpp"

namespace lifcard::magstrip {

InputReading readLifFile(ByteView file) {
    InputReading reading{InputKind::lifFile, lif::parseDirectoryEntry(file, 0), {}, {}};
    if (!reading.entry) {
        reading.refusal = Refusal{"File Too Short"};
        return reading;
    }
    lif::DirectoryEntry& entry = *reading.entry;
    entry.fileName = upperCase(entry.fileName);

    CardSource& source = reading.source;
    source.fileName = entry.fileName;
    source.fileType = entry.fileType;
    source.implementationBytes = entry.implementationBytes.bytes;
    if (entry.fileType == lif::type::text) {
        reading.refusal = Refusal{"Invalid File Type"};
        return reading;
    }
    const std::uint64_t fileSize =
        lif::announcedBodyNibbles(entry.fileType, entry.implementationBytes);
    if (!card::fitsOnCard(fileSize)) {
        reading.refusal = Refusal{"File Too Large"};
        return reading;
    }
    source.fileSize = static_cast<std::uint32_t>(fileSize);

    // The body starts right after the entry; what the file lacks of it stays zero.
    const ByteView body = file.subspan(lif::entry::size);
    source.body.assign(body.begin(),
                       body.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(body.size(), source.bodyBytes())));
    return reading;
}

}  // namespace lifcard::magstrip
