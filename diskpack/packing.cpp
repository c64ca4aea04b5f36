// Making a run's edits on a volume layout.
#include "diskpack/packing.hpp"

#include <algorithm>
#include <set>

#include "common/format.hpp"
#include "common/names.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::diskpack {

namespace {

// Why a name held by more than one file names none of them.
std::string ambiguous(std::string_view name, const std::vector<std::uint64_t>& slots) {
    return shownName(name) + " is " + lif::heldBySeveral(name, slots);
}

// The slots of the files a user means by `typed`: its name exactly, or upper-cased as an HP-71
// takes it; or NAME@SLOT, the one slot of those.
std::vector<std::uint64_t> findTyped(const lif::VolumeLayout& volume, std::string_view typed) {
    const auto named = [&](std::string_view name) {
        const std::vector<std::uint64_t> exact = volume.filesNamed(name);
        return exact.empty() ? volume.filesNamed(hp71Name(name)) : exact;
    };
    std::vector<std::uint64_t> slots = named(typed);
    if (const std::optional<lif::SlotPick> pick = lif::slotPick(typed); slots.empty() && pick) {
        slots = named(pick->name);
        std::erase_if(slots, [&](std::uint64_t slot) { return slot != pick->slot; });
    }
    return slots;
}

// The one file a user means by `typed`, or why there is none.
std::optional<std::uint64_t> findOne(const lif::VolumeLayout& volume, std::string_view typed,
                                     Packing& packing) {
    const std::vector<std::uint64_t> slots = findTyped(volume, typed);
    if (slots.size() != 1) {
        packing.problems.push_back(
            {std::string(typed),
             slots.empty() ? std::string("no such file on the volume") : ambiguous(typed, slots)});
        return std::nullopt;
    }
    return slots.front();
}

std::string trimmed(std::string_view name) {
    return std::string(trimControls(name));
}

// Compacts the volume; false when it cannot be. `moved` becomes true when a body or an entry
// moved.
bool compactInto(lif::VolumeLayout& volume, Packing& packing, bool& moved) {
    const Result<bool, Refusal> compacted = volume.compact();
    if (!compacted.ok()) {
        packing.problems.push_back(
            {"the volume", "cannot be compacted: " + compacted.error().message});
        return false;
    }
    moved = moved || compacted.value();
    return true;
}

// A finding as a refusal tells it: "RULE: slot N (NAME): MESSAGE".
std::string findingText(const lif::Finding& finding) {
    std::string where;
    if (finding.slot) {
        where = "slot " + std::to_string(*finding.slot) + " (" +
                shownName(trimControls(finding.fileName)) + "): ";
    }
    return std::string(finding.rule) + ": " + where + finding.message;
}

// An edit builds on the directory and the bodies as they stand; on a volume that breaks a LIF
// rule (a body over the directory or another body, out of block order, past the medium) it
// would move, clear or overwrite blocks that another file still holds. Such a volume is refused
// whole, with the fix that holds for every error: diskpeel reads each file from its own entry,
// overlaps and all, and a new volume takes them one after another. Compacting is no fix: it
// moves bodies by the very entries that disagree. True when refused.
bool refuseBrokenVolume(const lif::VolumeLayout& volume, Packing& packing) {
    std::vector<lif::Finding> errors;
    for (lif::Finding& finding : lif::checkVolume(volume.image(), volume.imageBytes())) {
        if (finding.severity == lif::Severity::error) {
            errors.push_back(std::move(finding));
        }
    }
    if (errors.empty()) {
        return false;
    }
    const std::string more = errors.size() == 1
                                 ? std::string()
                                 : " (and " + std::to_string(errors.size() - 1) +
                                       (errors.size() == 2 ? " more error)" : " more errors)");
    packing.problems.push_back({"the volume",
                                "breaks the LIF rule " + findingText(errors.front()) + more,
                                Remedy::rebuild});
    return true;
}

// The errors the volume check finds in the new image: none, or the run is refused.
void checkNewVolume(const lif::VolumeLayout& volume, Packing& packing) {
    for (const lif::Finding& finding : lif::checkVolume(volume.image(), volume.imageBytes())) {
        if (finding.severity == lif::Severity::error) {
            packing.problems.push_back(
                {"the new volume", "would break the LIF rule " + findingText(finding)});
        }
    }
}

// True when the file at `slot` holds what `file` would put there: the same entry but for where
// the body lies, and the same blocks, the zeros that pad the body to them included. Replacing
// it would change no byte of the file, only perhaps where it lies.
bool holdsAlready(const lif::VolumeLayout& volume, std::uint64_t slot, const AddedFile& file,
                  const ReadVolume& read) {
    lif::DirectoryEntry standing = volume.files().at(slot);
    if (standing.fileLength != lif::blocksFor(file.body.size())) {
        return false;
    }
    standing.startRecord = file.entry.startRecord;
    standing.fileLength = file.entry.fileLength;
    if (lif::encodeDirectoryEntry(standing) != lif::encodeDirectoryEntry(file.entry)) {
        return false;
    }
    const std::uint64_t start = standing.bodyStart();
    const std::uint64_t length = volume.files().at(slot).bodyLength();
    // The blocks as the volume holds them, a piece at a time, against the body and its padding.
    constexpr std::uint64_t pieceBytes = std::uint64_t{1} << 20U;
    ByteBuffer piece;
    for (std::uint64_t done = 0; done < length; done += piece.size()) {
        const auto count = static_cast<std::size_t>(std::min(pieceBytes, length - done));
        ByteView held;
        if (volume.holdsBodies()) {
            if (start + done + count > volume.image().size()) {
                return false;
            }
            held = volume.image().subspan(static_cast<std::size_t>(start + done), count);
            piece.resize(count);
        } else {
            piece.resize(count);
            if (!read || read(start + done, piece) != count) {
                return false;
            }
            held = piece;
        }
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint64_t at = done + n;
            const std::uint8_t want = at < file.body.size() ? file.body[at] : 0;
            if (held[n] != want) {
                return false;
            }
        }
    }
    return true;
}

void addFile(lif::VolumeLayout& volume, bool replace, NamedInput input,
             const std::vector<lif::BlockRange>& reserved, std::set<std::string>& addedNames,
             const ReadVolume& read, Packing& packing) {
    const std::string name = trimmed(input.file.entry.fileName);
    const std::vector<std::uint64_t> held = volume.filesNamed(name);
    if (held.size() > 1 && replace) {
        packing.problems.push_back(
            {input.inputName,
             shownName(name) + " is held by more than one file (" + lif::slotList(held) + ")",
             Remedy::removeOneFirst});
        return;
    }
    const std::optional<std::uint64_t> existing =
        held.empty() ? std::nullopt : std::optional(held.front());
    if (existing && !replace) {
        packing.problems.push_back(
            addedNames.contains(name)
                ? Problem{input.inputName, shownName(name) + " is given twice in this run",
                          Remedy::replaceLater}
                : Problem{input.inputName, shownName(name) + " is already on the volume",
                          Remedy::replace});
        return;
    }
    if (existing && holdsAlready(volume, *existing, input.file, read)) {
        addedNames.insert(name);
        packing.changes.push_back({Change::Kind::unchanged, volume.files().at(*existing), {}});
        return;
    }
    if (existing) {
        volume.remove(*existing);
    }
    const Result<std::uint64_t, Refusal> slot =
        volume.add(input.file.entry, input.file.body, input.file.wantedStart, reserved);
    if (!slot.ok()) {
        packing.problems.push_back({input.inputName, slot.error().message, slot.error().remedy});
        return;
    }
    addedNames.insert(name);
    packing.changes.push_back({existing ? Change::Kind::replaced : Change::Kind::added,
                               volume.files().at(slot.value()),
                               {}});
}

// The places the LIF files among `inputs` ask for (their own StartRecord) that are free on the
// volume and asked for by no earlier file: each file keeps such a place.
std::vector<lif::BlockRange> keptPlaces(const lif::VolumeLayout& volume,
                                        const std::vector<NamedInput>& inputs) {
    std::vector<lif::BlockRange> places;
    for (const NamedInput& input : inputs) {
        if (!input.file.wantedStart) {
            continue;
        }
        const lif::BlockRange place{*input.file.wantedStart,
                                    lif::blocksFor(input.file.body.size())};
        const bool taken =
            std::any_of(places.begin(), places.end(), [&](const lif::BlockRange& other) {
                return place.start < other.end() && other.start < place.end();
            });
        if (place.length > 0 && !taken && volume.isFree(place)) {
            places.push_back(place);
        }
    }
    return places;
}

// The slot itself when it holds a file, or why it names none. The page names a file by its
// slot, so that of two files of one name the one meant is edited.
std::optional<std::uint64_t> fileAt(const lif::VolumeLayout& volume, std::uint64_t slot,
                                    Packing& packing) {
    if (!volume.files().contains(slot)) {
        packing.problems.push_back(
            {"directory entry " + decimal(static_cast<std::int64_t>(slot) + 1),
             "no such file on the volume"});
        return std::nullopt;
    }
    return slot;
}

void removeAt(lif::VolumeLayout& volume, std::uint64_t slot, Packing& packing) {
    packing.changes.push_back({Change::Kind::removed, volume.files().at(slot), {}});
    volume.remove(slot);
}

void renameAt(lif::VolumeLayout& volume, std::uint64_t slot, const std::string& newName,
              Packing& packing) {
    const std::string name = hp71Name(newName);
    if (!isHp71FileName(name)) {
        packing.problems.push_back(
            {newName, "not a name an HP-71 takes (" + std::string(lif::hp71NameRule) + ")"});
        return;
    }
    if (volume.findFile(name)) {
        packing.problems.push_back({newName, "already on the volume"});
        return;
    }
    const std::string before = volume.files().at(slot).fileName;
    volume.rename(slot, name);
    packing.changes.push_back({Change::Kind::renamed, volume.files().at(slot), before});
}

}  // namespace

std::string hp71Name(std::string_view typed) {
    return upperCase(typed);
}

Packing pack(lif::VolumeLayout& volume, const Edits& edits, std::vector<NamedInput> inputs,
             const ReadVolume& read) {
    Packing packing;
    if (refuseBrokenVolume(volume, packing)) {
        return packing;
    }
    // A name that a removal earlier in the run took is told as given twice, not as missing.
    std::vector<std::pair<std::uint64_t, lif::DirectoryEntry>> removed;
    for (const std::string& name : edits.removals) {
        if (findTyped(volume, name).empty() &&
            std::any_of(removed.begin(), removed.end(), [&](const auto& file) {
                return lif::namesFileInSlot(name, file.first, file.second);
            })) {
            packing.problems.push_back({name, "given twice in this run"});
            continue;
        }
        if (const std::optional<std::uint64_t> slot = findOne(volume, name, packing)) {
            removed.emplace_back(*slot, volume.files().at(*slot));
            removeAt(volume, *slot, packing);
        }
    }
    for (const std::uint64_t slot : edits.slotRemovals) {
        if (const std::optional<std::uint64_t> file = fileAt(volume, slot, packing)) {
            removeAt(volume, *file, packing);
        }
    }
    for (const auto& [oldName, newName] : edits.renames) {
        if (const std::optional<std::uint64_t> slot = findOne(volume, oldName, packing)) {
            renameAt(volume, *slot, newName, packing);
        }
    }
    for (const auto& [slot, newName] : edits.slotRenames) {
        if (const std::optional<std::uint64_t> file = fileAt(volume, slot, packing)) {
            renameAt(volume, *file, newName, packing);
        }
    }
    bool moved = false;
    const bool compacting = edits.compact && compactInto(volume, packing, moved);
    // Every file that can keep its place keeps it, whatever the order the files come in: the
    // places free now are held for them, and the others go into gaps around them.
    std::vector<lif::BlockRange> reserved;
    if (!compacting) {
        reserved = keptPlaces(volume, inputs);
    }
    std::set<std::string> addedNames;
    for (NamedInput& input : inputs) {
        addFile(volume, edits.replace, std::move(input), reserved, addedNames, read, packing);
    }
    if (edits.label) {
        volume.setLabel(*edits.label);
    }
    if (compacting && compactInto(volume, packing, moved) && moved) {
        packing.changes.push_back({Change::Kind::compacted, {}, {}});
    }
    if (packing.problems.empty()) {
        checkNewVolume(volume, packing);
    }
    return packing;
}

}  // namespace lifcard::diskpack
