// The card reader: takes a card image (common/card_format.hpp holds the layout) apart into the
// HP-71 file it carries, after checking that every field of the image is as the card writer
// lays it out.
//
// The checks run in the order of the image, and the first one that fails is the refusal: the
// file's length, the object header's first 7 bytes, the string prolog, StringLength against the
// file's length (only one pad nibble, 0, may follow the string), the card magic, StringLength
// against the tracks that BodyBytes calls for, then track by track every field of the header,
// the track data and the closing zero field. The tracks are laid out from the first track's
// BodyBytes exactly as the writer cuts a body: R div 1300 + 1 tracks (R = 2 x BodyBytes), every
// one but the last full, so a card whose R is a multiple of 1300 ends with a track without data.
// Last, for a file that is rebuilt as a LIF file, its ImplementationBytes must announce the
// body the card carries, since that is where a LIF file's body length is read from.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "lif/formats.hpp"

namespace lifcard::cardpeel {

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

// The content of the card image `file`, or the refusal that names the first check it fails,
// such as "track 3: TrackNumber 5, expected 3".
Result<CardContent, Refusal> readCard(ByteView file);

}  // namespace lifcard::cardpeel
