// The rules every reader of a LIF volume relies on, checked over an image as it stands.
//
// - The header: VolumeID 8000, a directory that starts after the header block (DirectoryStart
//   not 0; 1 is what HP-85 images hold), holds at least one block and lies inside the image.
// - The directory ends at its first unused slot (type FFFF), for the HP-71 and for every LIF
//   tool; the slots before it of a type other than 0 hold the live files.
// - Directory order is block order: each live body starts at or after the end of the one
//   before it, after the directory, and ends inside the medium (its geometry, or the image
//   when that is larger).
//
// Errors are what makes a reader lose or damage a file, a body that the image ends before (an
// image cut short) among them. Notes are what a reader survives: a slot behind the end marker
// that still holds a file (a deleted file that a walk over the whole directory would bring
// back), a lone LIF file read padded with zeros, a creation date that is neither a date nor the
// six zero bytes of none.
//
// Pure code: bytes in, findings out; every offset 64-bit and checked against the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::lif {

enum class Severity { error, note };

// The rules a finding names, as the check's report prints them.
namespace rule {
inline constexpr std::string_view header = "header";         // the volume header
inline constexpr std::string_view directory = "directory";   // where the directory lies
inline constexpr std::string_view order = "order";           // directory order is block order
inline constexpr std::string_view overlap = "overlap";       // a body over another or the directory
inline constexpr std::string_view medium = "medium";         // a body past the medium's end
inline constexpr std::string_view endMarker = "end-marker";  // a file behind the end marker
inline constexpr std::string_view shortBody = "short-body";  // the image ends before a body
inline constexpr std::string_view date = "date";             // a CreationDate that is no date
inline constexpr std::string_view sector =
    "sector";  // an archived disk's sector (damage, set aside)
inline constexpr std::string_view padding = "padding";  // a transfer's padding after a lone file
}  // namespace rule

struct Finding {
    Severity severity = Severity::error;
    std::string_view rule;
    std::optional<std::uint64_t> slot;  // the slot the finding is about, counted from 0
    std::string fileName;               // that slot's 10 name characters as they stand
    std::string message;
};

// The findings over a volume image as its file holds it, slot by slot in directory order;
// nothing when it keeps every rule.
std::vector<Finding> checkVolume(ByteView image);
// The same over an image of `imageBytes` bytes of which `beginning` holds the first ones, at
// least its header and as much of its directory as the image holds: the rules read nothing
// else of it. A `beginning` that ends inside the directory holds the part of it in use: the
// slots past it count as unused (its caller has read that they are).
std::vector<Finding> checkVolume(ByteView beginning, std::uint64_t imageBytes);

// The findings over a lone LIF file (one entry followed by its body): the entry's date, and
// a body shorter than its FileLength blocks and its announced length both, and a transfer's
// padding after its blocks.
std::vector<Finding> checkLoneLifFile(ByteView file);

// True when one of `findings` is an error.
bool hasError(const std::vector<Finding>& findings);

}  // namespace lifcard::lif
