// An independent reading of a LIF volume image, for the tests and the fuzz harnesses: the live
// files as a reader that stops at the end marker finds them, and the rules every volume that
// diskpack writes must keep. Written from the format alone, sharing nothing with lif/volume or
// lif/volume_check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::testing {

struct LiveFile {
    std::uint64_t slot = 0;
    ByteBuffer entry;  // its 32 bytes
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    ByteBuffer body;  // its FileLength blocks, as far as the image holds them
};

struct VolumeReading {
    std::uint64_t firstBody = 0;  // the block after the directory
    std::uint64_t medium = 0;     // blocks: the geometry's, or the image's when more
    std::uint64_t slots = 0;
    std::uint64_t endMarker = 0;  // the first slot of type FFFF, or `slots`
    std::uint64_t purged = 0;     // slots of type 0 before the end marker
    std::vector<LiveFile> files;  // the slots before the end marker of other types
};

// The reading of `image`; nothing unless its VolumeID is 8000 and its directory starts after
// block 0 and lies inside the image.
std::optional<VolumeReading> readVolume(ByteView image);

// The free runs of blocks (start, length) between the directory and the medium's end that no
// live body takes; an empty body splits the run it stands in. The files for which `skip` is
// true are left out (a file about to be replaced).
std::vector<std::pair<std::uint64_t, std::uint64_t>> freeRuns(const VolumeReading& volume,
                                                              const std::vector<bool>& skip = {});

// An empty text when `image` keeps every rule of a volume diskpack writes, else the first it
// breaks: a LIF header with its directory inside the image; every slot behind the end marker
// unused (type FFFF); each live body starting at or after the end of the one before it,
// after the directory, and ending inside the medium and the image.
std::string brokenVolumeRule(ByteView image);

// The 32 bytes of an entry with StartRecord and FileLength cleared: what stays of it when its
// body moves.
ByteBuffer entryWithoutPlace(ByteView entry);

}  // namespace lifcard::testing
