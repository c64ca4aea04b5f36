// Volume extraction: output names and the three extraction modes.
#include "diskpeel/extraction.hpp"

#include <algorithm>

#include "lif/text_body.hpp"

namespace lifcard::diskpeel {

namespace {

// The bytes from `start` up to `end`, cut at the end of the image.
ByteView bytesWithin(ByteView image, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t first = std::min<std::uint64_t>(start, image.size());
    const std::uint64_t last = std::clamp<std::uint64_t>(end, first, image.size());
    return image.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

}  // namespace

ByteBuffer volumeImage(ByteBuffer fileContent) {
    if (fileContent.size() < minimumImageSize) {
        fileContent.resize(minimumImageSize, 0);
    }
    return fileContent;
}

std::string outputName(const lif::DirectoryEntry& entry) {
    return lif::outputFileName(entry.fileName, entry.fileType);
}

PlannedOutput planOutput(const lif::DirectorySlot& slot) {
    return {slot, lif::ruleForFileType(slot.entry.fileType), outputName(slot.entry)};
}

ByteBuffer outputBytes(ByteView image, const PlannedOutput& output) {
    const lif::DirectoryEntry& entry = output.slot.entry;
    const std::uint64_t bodyStart = entry.bodyStart();
    const std::uint64_t bodyEnd = bodyStart + entry.bodyLength();
    const ByteView body = bytesWithin(image, bodyStart, bodyEnd);
    switch (output.rule.mode) {
        case lif::ExtractionMode::text:
            return lif::textBodyAsLines(image, bodyStart, bodyEnd);
        case lif::ExtractionMode::raw:
            return {body.begin(), body.end()};
        case lif::ExtractionMode::lifFile:
            break;
    }
    ByteBuffer file;
    file.reserve(output.slot.bytes.size() + body.size());
    file.insert(file.end(), output.slot.bytes.begin(), output.slot.bytes.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace lifcard::diskpeel
