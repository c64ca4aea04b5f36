// The two forms of file that hold a collection of a user's work, known by their first bytes: a
// LIF volume (the VolumeID 8000) and an HP 48/49 object such as a card image. No output of
// another form ever replaces one of them (OutputDirectory::Kept::outputForm).
#pragma once

#include <cstdint>

#include "common/bytes.hpp"

namespace lifcard {

// The VolumeID of a LIF volume, its first two bytes.
inline constexpr std::uint16_t lifVolumeId = 0x8000;

// True when `bytes` begins as a LIF volume does: with the VolumeID 0x8000. No lone LIF file
// does (its FileName would begin with the bytes 0x80 0x00).
bool beginsAsVolume(ByteView bytes);

enum class HeldForm {
    volume,  // a LIF volume
    card,    // an HP 48/49 object
    other,   // any other file
};

// The form the first bytes of a file (at least the first 7, where it has them) make it.
HeldForm heldFormOf(ByteView firstBytes);

// The first bytes heldFormOf looks at.
inline constexpr std::size_t heldFormPrefixSize = 7;

}  // namespace lifcard
