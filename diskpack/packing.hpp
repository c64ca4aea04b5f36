// The run's edits of a volume, made only on a volume that keeps every LIF rule, in the order
// they are made: files removed, files renamed, the volume compacted (so that what is added next
// finds the free space in one piece), files added or replaced, the label set, and compacted once
// more after the additions.
//
// Every edit that cannot be made is kept as a problem and the others still go on, so that one
// run tells every refusal; the caller writes the volume only when there is none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "diskpack/inputs.hpp"
#include "lif/volume.hpp"

namespace lifcard::diskpack {

struct Edits {
    std::vector<std::string> removals;                         // NAME
    std::vector<std::pair<std::string, std::string>> renames;  // OLD, NEW
    bool compact = false;
    bool replace = false;
    std::optional<std::string> label;
    // Removals and renames addressed by directory slot rather than by name, made with the
    // others of their kind: two files of one name are told apart by their slots.
    std::vector<std::uint64_t> slotRemovals;
    std::vector<std::pair<std::uint64_t, std::string>> slotRenames;  // SLOT, NEW

    // True when the edits name files on the volume (removals and renames), which only a volume
    // that exists holds.
    [[nodiscard]] bool nameFiles() const {
        return !removals.empty() || !renames.empty() || !slotRemovals.empty() ||
               !slotRenames.empty();
    }
    // True when any edit is asked for; --replace alone asks none, it only lets a FILE replace.
    [[nodiscard]] bool askAnything() const { return nameFiles() || compact || label; }
};

// One FILE ready to go onto the volume.
struct NamedInput {
    std::string inputName;  // as typed
    AddedFile file;
};

// Fills `into` with the bytes of the volume as read from `offset`, as far as it reaches: the
// count (fewer when it could not be read).
using ReadVolume = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

struct Change {
    // unchanged: a FILE given to replace a file that holds its entry and blocks already.
    enum class Kind { added, replaced, unchanged, removed, renamed, compacted };
    Kind kind = Kind::added;
    lif::DirectoryEntry entry;  // as it stands after the change (before it, for removed)
    std::string oldName;        // the name before a rename
};

// An edit that cannot be made: what it is about, and why.
struct Problem {
    std::string subject;
    std::string message;
    Remedy remedy = Remedy::none;
};

struct Packing {
    std::vector<Change> changes;
    std::vector<Problem> problems;
};

// The name an HP-71 user means by `typed`: upper-cased.
std::string hp71Name(std::string_view typed);

// Makes the edits on `volume`; `read` reads the volume's bodies that the layout does not hold
// (none: a file that may hold a FILE's bytes already is replaced all the same).
Packing pack(lif::VolumeLayout& volume, const Edits& edits, std::vector<NamedInput> inputs,
             const ReadVolume& read = {});

}  // namespace lifcard::diskpack
