// The output policy: what a file standing at an output's name holds, and whether an output may
// replace it. A file that holds a user's collection or words (a LIF volume, a volume kept as an
// ImageDisk or TeleDisk image, a card image, a text, a file of another program) is replaced only
// by an output of the same form; any other file (a lone LIF file, a ROM body, an empty file) is
// replaced as cp replaces a file. The forms are the signature table's (common/signatures.hpp)
// and the text rule's (common/text_lines.hpp): no test of their own here. Every program asks
// this one policy (OutputDirectory::Kept::outputForm), for what it writes and for what stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.hpp"
#include "common/signatures.hpp"

namespace lifcard {

// True when `bytes` begins as a LIF volume does: with the VolumeID 0x8000. No lone LIF file
// does (its FileName would begin with the bytes 0x80 0x00).
bool beginsAsVolume(ByteView bytes);

// The VolumeID of a LIF volume, its first two bytes.
inline constexpr std::uint16_t lifVolumeId = 0x8000;

struct HeldForm {
    std::optional<SignatureForm> signature;  // the signature its first bytes carry
    bool text = false;                       // else: plain text, or text in UTF-8, and not empty
    friend bool operator==(const HeldForm&, const HeldForm&) = default;

    // Any other file: no output of any form is kept from replacing it.
    [[nodiscard]] bool kept() const { return signature.has_value() || text; }
};

// The form that the first recognisedPrefixBytes of a file (all of it, when shorter) make it.
HeldForm heldFormOf(ByteView firstBytes);

// Why an output of the form `output` may not replace a file of the form `standing`, in words
// ("it holds a LIF volume, which only a volume replaces: give the output another name"), or
// nothing when it may.
std::optional<std::string> formKeeps(const HeldForm& standing, const HeldForm& output);

}  // namespace lifcard
