// The card image format: an HP 48/49 binary object holding one character string whose content
// is the card magic "ZARVOCRD" followed by the tracks of the card. The card writer (magstrip)
// and the card reader (cardpeel) both take every position and width from here.
//
// The object is a sequence of nibbles packed two to a byte, the earlier nibble in the low half.
// Numbers are stored least significant nibble first; a character as its low nibble, then its
// high nibble. Nothing aligns a field to a byte; only the last byte of the file may hold a pad
// nibble. Positions below count nibbles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/object_header.hpp"

namespace lifcard::card {

// A field of the card: where it starts and how many nibbles it takes.
struct Field {
    std::size_t offset;
    std::size_t nibbles;
    [[nodiscard]] constexpr std::size_t end() const { return offset + nibbles; }
};

// The object, from the first nibble of the file.
namespace object {
inline constexpr Field header{0, 2 * objectHeaderSize};  // "HPHP48-R" or "HPHP49-B"
inline constexpr Field prolog{header.end(), 5};          // the string prolog 0x02A2C
inline constexpr Field stringLength{prolog.end(), 5};  // nibbles from here to the last track's end
inline constexpr Field magic{stringLength.end(), 16};  // "ZARVOCRD"
inline constexpr std::size_t firstTrack = magic.end();
static_assert(firstTrack == 42, "the first track begins at file byte 21");
}  // namespace object

inline constexpr std::uint32_t stringProlog = 0x02A2C;
inline constexpr std::string_view magic = "ZARVOCRD";
static_assert(magic.size() * 2 == object::magic.nibbles);

// StringLength counts its own field and the card magic before the tracks.
inline constexpr std::uint32_t stringLengthBeforeTracks =
    object::stringLength.nibbles + object::magic.nibbles;

// The track header, from the first nibble of a track. The track data follows it, then the
// closing zero field.
namespace track {
inline constexpr Field trackLength{0, 3};                 // the nibbles after this field
inline constexpr Field fixedOne{trackLength.end(), 2};    // always 1
inline constexpr Field trackNumber{fixedOne.end(), 2};    // 1, 2, 3, ...
inline constexpr Field trackCount{trackNumber.end(), 2};  // T, the same in every track
inline constexpr Field trackBytes{trackCount.end(), 4};   // body bytes in this track
inline constexpr Field bodyBytes{trackBytes.end(), 4};    // body bytes of the whole card
inline constexpr Field fileType{bodyBytes.end(), 4};
inline constexpr Field zeroAfterType{fileType.end(), 8};
inline constexpr Field fileName{zeroAfterType.end(), 16};       // the first 8 characters
inline constexpr Field implementationBytes{fileName.end(), 8};  // 4 bytes, 2 nibbles each
// Seven zero fields close the header.
inline constexpr std::array<Field, 7> zeroFields{{{implementationBytes.end(), 4},
                                                  {implementationBytes.end() + 4, 2},
                                                  {implementationBytes.end() + 6, 4},
                                                  {implementationBytes.end() + 10, 4},
                                                  {implementationBytes.end() + 14, 4},
                                                  {implementationBytes.end() + 18, 2},
                                                  {implementationBytes.end() + 20, 2}}};
inline constexpr std::size_t headerNibbles = zeroFields.back().end();
inline constexpr std::size_t closingZeroNibbles = 4;

constexpr bool zeroFieldsFollowOneAnother() {
    for (std::size_t i = 1; i < zeroFields.size(); ++i) {
        if (zeroFields[i].offset != zeroFields[i - 1].end()) {
            return false;
        }
    }
    return true;
}
static_assert(zeroFieldsFollowOneAnother());
static_assert(headerNibbles ==
              3 + 2 + 2 + 2 + 4 + 4 + 4 + 8 + 16 + 4 * 2 + 4 + 2 + 4 + 4 + 4 + 2 + 2);
static_assert(headerNibbles == 75);
inline constexpr std::size_t fileNameCharacters = fileName.nibbles / 2;
static_assert(fileNameCharacters == 8);
}  // namespace track

// The nibbles of a track besides its data: the header and the closing zero field.
inline constexpr std::uint32_t trackOverheadNibbles =
    track::headerNibbles + track::closingZeroNibbles;
static_assert(trackOverheadNibbles == 79);
// TrackLength counts the track's nibbles after its own field.
inline constexpr std::uint32_t trackLengthBesidesData =
    trackOverheadNibbles - track::trackLength.nibbles;
// The body nibbles of a full track, and its TrackLength.
inline constexpr std::uint32_t fullTrackNibbles = 1300;
inline constexpr std::uint32_t fullTrackBytes = fullTrackNibbles / 2;
static_assert(fullTrackNibbles + trackLengthBesidesData == 0x560);

// The largest body a card carries faithfully: the BodyBytes field has 4 nibbles, and this is
// the largest multiple of 4 bytes below 0x10000. Past it the field would wrap.
inline constexpr std::uint32_t largestBodyBytes = 65532;
inline constexpr std::uint32_t largestRoundedSize = 2 * largestBodyBytes;  // 131,064 nibbles

// FileSize rounded up to a multiple of 8 nibbles (4 gives 8, 8 stays 8, 0 stays 0); 64-bit so
// that no announced size can wrap before it is checked against the limit.
constexpr std::uint64_t roundedSizeFor(std::uint64_t fileSize) {
    return (fileSize + 7) / 8 * 8;
}

// True when a body of `fileSize` nibbles fits a card: its BodyBytes at most 65,532.
constexpr bool fitsOnCard(std::uint64_t fileSize) {
    return roundedSizeFor(fileSize) <= largestRoundedSize;
}

// The number of tracks for R body nibbles: R div 1300 + 1. When R is a multiple of 1300
// (0 included) the last track carries no data.
constexpr std::uint32_t trackCountFor(std::uint32_t roundedSize) {
    return roundedSize / fullTrackNibbles + 1;
}

// StringLength for T tracks and R body nibbles: 21 + 79 x T + R.
constexpr std::uint32_t stringLengthFor(std::uint32_t trackCount, std::uint32_t roundedSize) {
    return stringLengthBeforeTracks + trackOverheadNibbles * trackCount + roundedSize;
}

// The body nibbles that track `trackNumber` (counted from 1) of a card with R body nibbles
// carries: the body is cut into full tracks of 1300 nibbles from the front, so every track but
// the last is full and the last carries the rest (nothing when R is a multiple of 1300).
constexpr std::uint32_t trackDataNibbles(std::uint32_t roundedSize, std::uint32_t trackNumber) {
    const std::uint64_t before = std::uint64_t{fullTrackNibbles} * (trackNumber - 1);
    if (trackNumber == 0 || before >= roundedSize) {
        return 0;
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(roundedSize - before, fullTrackNibbles));
}

// The longest card image in bytes: the largest number the BodyBytes field holds (0xFFFF) and
// the tracks it calls for, 69,546 bytes. No card is longer.
inline constexpr std::uint32_t longestCardBytes =
    (object::stringLength.offset + stringLengthFor(trackCountFor(2 * 0xFFFFU), 2 * 0xFFFFU) + 1) /
    2;
static_assert(longestCardBytes == 69546);

// TrackLength of a track that carries `dataNibbles` body nibbles.
constexpr std::uint32_t trackLengthFor(std::uint32_t dataNibbles) {
    return dataNibbles + trackLengthBesidesData;
}

// A count that opens a track: its name, its field and the number it holds.
struct TrackCount {
    std::string_view name;
    Field field;
    std::uint32_t value;
};

// The six counts that open track `trackNumber` (counted from 1) of a card with R body nibbles,
// in their order: what the writer lays out and what the reader expects, from one table.
constexpr std::array<TrackCount, 6> trackCounts(std::uint32_t roundedSize,
                                                std::uint32_t trackNumber) {
    const std::uint32_t dataNibbles = trackDataNibbles(roundedSize, trackNumber);
    return {{{"TrackLength", track::trackLength, trackLengthFor(dataNibbles)},
             {"FixedOne", track::fixedOne, 1},
             {"TrackNumber", track::trackNumber, trackNumber},
             {"TrackCount", track::trackCount, trackCountFor(roundedSize)},
             {"TrackBytes", track::trackBytes, dataNibbles / 2},
             {"BodyBytes", track::bodyBytes, roundedSize / 2}}};
}

// The counts fill the track header from its first nibble to FileType, one after another, so a
// writer that appends them in their order puts each at its offset.
constexpr bool trackCountsFillTheHeadersFront() {
    std::size_t offset = 0;
    for (const TrackCount& count : trackCounts(0, 1)) {
        if (count.field.offset != offset) {
            return false;
        }
        offset = count.field.end();
    }
    return offset == track::fileType.offset;
}
static_assert(trackCountsFillTheHeadersFront());

}  // namespace lifcard::card
