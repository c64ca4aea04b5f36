// Building the card image in a nibble stream and packing it into bytes.
#include "card/card_writer.hpp"

#include <cassert>
#include <string>

#include "common/object_header.hpp"

namespace lifcard::card {

namespace {

// The first 8 characters of FileName, padded with blanks should it be shorter.
std::string trackFileName(const std::string& fileName) {
    std::string name = fileName.substr(0, card::track::fileNameCharacters);
    // A longer name is cut to 8 characters by substr, and a shorter one is padded with blanks, so
    // every track carries exactly fileNameCharacters characters.
    name.resize(card::track::fileNameCharacters, ' ');
    return name;
}

}  // namespace

void NibbleStream::appendNibbles(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        // The low nibble goes first, so appending 0x1A with a count of 2 gives the cells 0xA, then
        // 0x1.
        cells_.push_back(static_cast<std::uint8_t>(value & 0xFU));
        value >>= 4U;
    }
}

void NibbleStream::appendField(card::Field field, std::uint32_t value) {
    appendNibbles(value, static_cast<int>(field.nibbles));
}

void NibbleStream::appendString(std::string_view text) {
    for (const char character : text) {
        appendNibbles(static_cast<std::uint8_t>(character), 2);
    }
}

ByteBuffer NibbleStream::packed() const {
    // The byte count rounds up: 5 nibbles need 3 bytes, and the last byte holds only one nibble.
    ByteBuffer bytes((cells_.size() + 1) / 2, 0);
    for (std::size_t k = 0; k < cells_.size(); ++k) {
        // An even index fills the low half and an odd index the high half, so the cells 0xA, 0x1
        // pack back into the byte 0x1A.
        bytes[k / 2] |= static_cast<std::uint8_t>(cells_[k] << ((k % 2) * 4U));
    }
    return bytes;
}

ByteBuffer writeCardImage(const CardSource& source, bool hp49Target) {
    const std::uint32_t roundedSize = source.roundedSize();
    const std::uint32_t trackCount = trackCountFor(roundedSize);
    const std::string fileName = trackFileName(source.fileName);

    NibbleStream stream;
    stream.appendString(objectHeaderFor(hp49Target));
    stream.appendField(object::prolog, stringProlog);
    stream.appendField(object::stringLength, stringLengthFor(trackCount, roundedSize));
    stream.appendString(magic);
    // The object header, prolog, StringLength and magic must end exactly where the layout puts the
    // first track.
    assert(stream.nibbleCount() == object::firstTrack);

    // This index is never reset, so each track's data carries on where the previous track's data
    // ended; bodyByte gives zeros past the bytes the file held.
    std::size_t bodyIndex = 0;  // runs on from one track to the next
    for (std::uint32_t number = 1; number <= trackCount; ++number) {
        const std::uint32_t trackBytes = trackDataNibbles(roundedSize, number) / 2;
        // trackStart is used only by the assert below, which is why it is marked maybe_unused.
        [[maybe_unused]] const std::size_t trackStart = stream.nibbleCount();
        for (const TrackCount& count : trackCounts(roundedSize, number)) {
            stream.appendField(count.field, count.value);
        }
        stream.appendField(track::fileType, source.fileType);
        stream.appendField(track::zeroAfterType, 0);
        stream.appendString(fileName);
        // Each ImplementationBytes byte is written as two nibbles, low nibble first, in array
        // order.
        for (const std::uint8_t byte : source.implementationBytes) {
            stream.appendNibbles(byte, 2);
        }
        for (const Field zero : track::zeroFields) {
            stream.appendField(zero, 0);
        }
        assert(stream.nibbleCount() - trackStart == track::headerNibbles);
        for (std::uint32_t i = 0; i < trackBytes; ++i, ++bodyIndex) {
            stream.appendNibbles(source.bodyByte(bodyIndex), 2);
        }
        stream.appendNibbles(0, track::closingZeroNibbles);
    }
    // The total nibble count may be odd, in which case the high half of the last packed byte stays
    // 0.
    return stream.packed();
}

}  // namespace lifcard::card
