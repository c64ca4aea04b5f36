// The volume extraction core: the image as the run sees it, and the output that a slot of the
// directory becomes (its name, its extraction mode and its bytes).
//
// The core works on bytes in memory and never prints or writes: the run walks the directory
// (lif::DirectoryWalk), plans each slot's output here, prints its entry line and stores it.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.hpp"
#include "lif/formats.hpp"

namespace lifcard::diskpeel {

// The smallest image the walk sees: 2464 blocks, the size of an HP-71 disk.
inline constexpr std::size_t minimumImageSize = 630784;

// The image of a volume file: all of its bytes, followed by zeros up to the minimum size.
ByteBuffer volumeImage(ByteBuffer fileContent);

// What one slot that holds a file becomes.
struct PlannedOutput {
    lif::DirectorySlot slot;
    lif::FileTypeRule rule;  // extension and extraction mode of its type
    std::string name;        // the output file's name
};

// The output file name: the trimmed entry name made plain, followed by the extension.
std::string outputName(const lif::DirectoryEntry& entry);

// The output of `slot`.
PlannedOutput planOutput(const lif::DirectorySlot& slot);

// The bytes written for `output`, taken from `image`: a text type's lines with CR LF, a ROM
// type's bare body, or every other type's 32 entry bytes followed by its body. A body is cut at
// the image end.
ByteBuffer outputBytes(ByteView image, const PlannedOutput& output);

}  // namespace lifcard::diskpeel
