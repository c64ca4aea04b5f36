// Making a run's edits on a volume layout.
#include "diskpack/packing.hpp"

#include <algorithm>
#include <set>

#include "common/format.hpp"
#include "common/names.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::diskpack {

namespace {

// "slots 2 and 5", "slots 2, 5 and 9": counted from 0, as diskpeel --check counts them.
std::string slotList(const std::vector<std::uint64_t>& slots) {
    std::string text = "slots ";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[i]);
    }
    return text;
}

// Why a name held by more than one file names none of them.
std::string ambiguous(std::string_view name, const std::vector<std::uint64_t>& slots) {
    return shownName(name) + " is held by more than one file (" + slotList(slots) +
           "); which one is meant is not clear";
}

// The slots of the files a user means by `typed`: its name exactly, or upper-cased as an HP-71
// takes it.
std::vector<std::uint64_t> findTyped(const lif::VolumeLayout& volume, std::string_view typed) {
    const std::vector<std::uint64_t> exact = volume.filesNamed(typed);
    return exact.empty() ? volume.filesNamed(hp71Name(typed)) : exact;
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

// The errors the volume check finds in the new image: none, or the run is refused.
void checkNewVolume(const lif::VolumeLayout& volume, bool compacted, Packing& packing) {
    for (const lif::Finding& finding : lif::checkVolume(volume.image())) {
        if (finding.severity != lif::Severity::error) {
            continue;
        }
        std::string where;
        if (finding.slot) {
            where = "slot " + std::to_string(*finding.slot) + " (" +
                    shownName(trimControls(finding.fileName)) + "): ";
        }
        const bool inOrderOnceCompacted =
            !compacted && (finding.rule == lif::rule::order || finding.rule == lif::rule::overlap);
        packing.problems.push_back({"the new volume",
                                    "would break the LIF rule " + std::string(finding.rule) + ": " +
                                        where + finding.message,
                                    inOrderOnceCompacted ? Remedy::compactInOrder : Remedy::none});
    }
}

void addFile(lif::VolumeLayout& volume, bool replace, NamedInput input,
             const std::vector<lif::BlockRange>& reserved, std::set<std::string>& addedNames,
             Packing& packing) {
    const std::string name = trimmed(input.file.entry.fileName);
    const std::vector<std::uint64_t> held = volume.filesNamed(name);
    if (held.size() > 1 && replace) {
        packing.problems.push_back({input.inputName, ambiguous(name, held)});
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

Packing pack(lif::VolumeLayout& volume, const Edits& edits, std::vector<NamedInput> inputs) {
    Packing packing;
    for (const std::string& name : edits.removals) {
        if (const std::optional<std::uint64_t> slot = findOne(volume, name, packing)) {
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
        addFile(volume, edits.replace, std::move(input), reserved, addedNames, packing);
    }
    if (edits.label) {
        volume.setLabel(*edits.label);
    }
    if (compacting && compactInto(volume, packing, moved) && moved) {
        packing.changes.push_back({Change::Kind::compacted, {}, {}});
    }
    if (packing.problems.empty()) {
        checkNewVolume(volume, compacting, packing);
    }
    return packing;
}

}  // namespace lifcard::diskpack
