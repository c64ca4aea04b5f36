// The card reader: takes a card image (card/card_format.hpp holds the layout) apart into the
// HP-71 file it carries, after checking that every field of the image is as the card writer
// lays it out.
//
// The checks run in the order of the image, and the first one that fails is the refusal: the
// file's length (no card is longer than card::longestCardBytes), the object header's first 7
// bytes, the string prolog, StringLength against the file's length (only one pad nibble, 0,
// may follow the string), the card magic, StringLength against the tracks that BodyBytes calls
// for, then track by track every field of the header, the track data and the closing zero
// field. The tracks are laid out from the first track's BodyBytes exactly as the writer cuts a
// body: R div 1300 + 1 tracks (R = 2 x BodyBytes), every one but the last full, so a card
// whose R is a multiple of 1300 ends with a track without data.
//
// Last, the file it carries must be one the card converter writes, and one that comes back
// from the file cardpeel writes for it: its FileName without lower-case letters and not
// beginning like an HP 48/49 object or a LIF volume; for the TEXT type 0x0001 a FileName that its
// text file's name gives back, ImplementationBytes 0 and the TEXT body the text input builds of
// lines; for every other type ImplementationBytes that announce its BodyBytes. So every card read
// has a way back: the converter turns the file written for it into the same card, the eighth header
// byte aside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/card_format.hpp"
#include "common/bytes.hpp"
#include "common/result.hpp"
#include "lif/formats.hpp"

namespace lifcard::card {

// What a valid card carries.
struct CardContent {
    std::string objectHeader;  // the 8 header characters as they stand
    bool hp49Target = false;   // "HPHP49-" rather than "HPHP48-"
    std::string fileName;      // the 8 characters every track carries
    std::uint16_t fileType = 0;
    lif::ImplementationBytes implementationBytes;
    std::uint32_t bodyBytes = 0;  // BodyBytes, the same in every track
    std::uint32_t trackCount = 0;
    ByteBuffer body;  // the track data of all tracks in order: BodyBytes bytes
};

// The most of a file the reader needs: the longest card, and a byte more to tell a file that
// goes on past it.
inline constexpr std::size_t cardReadLimit = card::longestCardBytes + 1;

// What a file that is plainly no card is, and the note that says what to do with it.
struct NotACard {
    Refusal refusal;
    std::string note;
};

// A file that is plainly something else, told before any check of the card: any form of
// lif::recogniseFile but a card and a file of no known form (`prefix` its first bytes, `name`
// its name, `fileSize` its whole size when known). Nothing for any other file.
std::optional<NotACard> plainlyNotACard(ByteView prefix, std::string_view name = {},
                                        std::optional<std::uint64_t> fileSize = std::nullopt);

// The content of the card image `file` (the whole file), or the refusal that names the first
// check it fails, such as "track 3: TrackNumber 5, expected 3". A file longer than any card is
// refused by its size: "file of N bytes, too long for a card (at most 69546 bytes)".
Result<CardContent, Refusal> readCard(ByteView file);

// The same for a file read no further than cardReadLimit bytes: `prefix` holds its first bytes
// (all of them when it is shorter than cardReadLimit), `fileSize` its size when known (nothing
// for a pipe). A prefix of cardReadLimit bytes is a file too long for a card, refused with
// `fileSize` or as "more than 69546" bytes.
Result<CardContent, Refusal> readCardFile(ByteView prefix, std::optional<std::uint64_t> fileSize);

}  // namespace lifcard::card
