// Making a run's edits on a volume layout.
#include "diskpack/packing.hpp"

#include <set>

#include "common/format.hpp"
#include "common/names.hpp"

namespace lifcard::diskpack {

namespace {

// The file a user means by `typed`: its name exactly, or upper-cased as an HP-71 takes it.
std::optional<std::uint64_t> findTyped(const lif::VolumeLayout& volume, std::string_view typed) {
    const std::optional<std::uint64_t> exact = volume.findFile(typed);
    return exact ? exact : volume.findFile(hp71Name(typed));
}

std::string trimmed(std::string_view name) {
    return std::string(trimControls(name));
}

void compactInto(lif::VolumeLayout& volume, Packing& packing, const std::string& subject) {
    if (const Result<bool, Refusal> compacted = volume.compact(); !compacted.ok()) {
        packing.problems.push_back({subject, compacted.error().message});
    }
}

void addFile(lif::VolumeLayout& volume, bool replace, NamedInput input,
             std::set<std::string>& addedNames, Packing& packing) {
    const std::string name = trimmed(input.file.entry.fileName);
    const std::optional<std::uint64_t> existing = volume.findFile(name);
    if (existing && !replace) {
        packing.problems.push_back(
            {input.inputName,
             addedNames.contains(name)
                 ? shownName(name) + " is given twice in this run (--replace "
                                     "lets the later replace the earlier)"
                 : shownName(name) + " is already on the volume (--replace replaces it)"});
        return;
    }
    if (existing) {
        volume.remove(*existing);
    }
    const Result<std::uint64_t, Refusal> slot =
        volume.add(input.file.entry, input.file.body, input.file.wantedStart, existing);
    if (!slot.ok()) {
        packing.problems.push_back({input.inputName, slot.error().message});
        return;
    }
    addedNames.insert(name);
    packing.changes.push_back({existing ? Change::Kind::replaced : Change::Kind::added,
                               volume.files().at(slot.value()),
                               {}});
}

// The slot itself when it holds a file.
std::optional<std::uint64_t> fileAt(const lif::VolumeLayout& volume, std::uint64_t slot) {
    return volume.files().contains(slot) ? std::optional(slot) : std::nullopt;
}

std::string slotSubject(std::uint64_t slot) {
    return "directory entry " + decimal(static_cast<std::int64_t>(slot) + 1);
}

void removeAt(lif::VolumeLayout& volume, std::optional<std::uint64_t> slot,
              const std::string& subject, Packing& packing) {
    if (!slot) {
        packing.problems.push_back({subject, "no such file on the volume"});
        return;
    }
    packing.changes.push_back({Change::Kind::removed, volume.files().at(*slot), {}});
    volume.remove(*slot);
}

void renameAt(lif::VolumeLayout& volume, std::optional<std::uint64_t> slot,
              const std::string& subject, const std::string& newName, Packing& packing) {
    if (!slot) {
        packing.problems.push_back({subject, "no such file on the volume"});
        return;
    }
    const std::string name = hp71Name(newName);
    if (!isHp71FileName(name)) {
        packing.problems.push_back(
            {newName,
             "not a name an HP-71 takes (1 to 8 letters and digits, the first a "
             "letter)"});
        return;
    }
    if (volume.findFile(name)) {
        packing.problems.push_back({newName, "already on the volume"});
        return;
    }
    const std::string before = volume.files().at(*slot).fileName;
    volume.rename(*slot, name);
    packing.changes.push_back({Change::Kind::renamed, volume.files().at(*slot), before});
}

}  // namespace

std::string hp71Name(std::string_view typed) {
    return upperCase(typed);
}

Packing pack(lif::VolumeLayout& volume, const Edits& edits, std::vector<NamedInput> inputs) {
    Packing packing;
    for (const std::string& name : edits.removals) {
        removeAt(volume, findTyped(volume, name), name, packing);
    }
    for (const std::uint64_t slot : edits.slotRemovals) {
        removeAt(volume, fileAt(volume, slot), slotSubject(slot), packing);
    }
    for (const auto& [oldName, newName] : edits.renames) {
        renameAt(volume, findTyped(volume, oldName), oldName, newName, packing);
    }
    for (const auto& [slot, newName] : edits.slotRenames) {
        renameAt(volume, fileAt(volume, slot), slotSubject(slot), newName, packing);
    }
    if (edits.compact) {
        compactInto(volume, packing, "--compact");
    }
    std::set<std::string> addedNames;
    for (NamedInput& input : inputs) {
        addFile(volume, edits.replace, std::move(input), addedNames, packing);
    }
    if (edits.label) {
        volume.setLabel(*edits.label);
    }
    if (edits.compact) {
        compactInto(volume, packing, "--compact");
        packing.changes.push_back({Change::Kind::compacted, {}, {}});
    }
    return packing;
}

}  // namespace lifcard::diskpack
