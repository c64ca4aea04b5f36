// The lines of the volume header report.
#include "lif/header_report.hpp"

#include <algorithm>

#include "common/format.hpp"

namespace lifcard::lif::report {

namespace {

// The label width handed to reportLabel for each of the nine header lines, so every line of the
// report uses one label width.
constexpr std::size_t width = 19;

// Numeric header fields are shown in hexadecimal, asked for with 4 digits, whatever the field's
// width in the header.
std::string number(std::string_view field, std::uint32_t value) {
    return reportLabel(field, width) + hexadecimal(value, 4);
}

}  // namespace

// The nine lines follow the header's own field order. The label is the only field shown as text,
// exactly as parseVolumeHeader left it.
std::vector<std::string> headerLines(const VolumeHeader& volume) {
    return {number("VolumeID", volume.volumeId),
            reportLabel("VolumeLabel", width) + volume.volumeLabel,
            number("DirectoryStart", volume.directoryStart),
            number("System3000ID", volume.system3000Id),
            number("DirectoryBlocks", volume.directoryBlocks),
            number("VersionNumber", volume.versionNumber),
            number("TracksPerSurface", volume.tracksPerSurface),
            number("NumberOfSurfaces", volume.numberOfSurfaces),
            number("BlocksPerTrack", volume.blocksPerTrack)};
}

// The name keeps its blank padding, so the type lines up after the 10 name characters: "HELLO
// (E214)".
std::string entryLine(const DirectoryEntry& entry) {
    return entry.fileName + " (" + hexadecimal(entry.fileType, 4) + ")";
}

// The line states the VolumeID found and the one expected. It is extended only when formAndTaker
// has words for `seen`, so the default RecognisedFile{} gives the bare line.
std::string notLifVolume(const VolumeHeader& volume, const RecognisedFile& seen) {
    std::string message = "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) +
                          ", expected " + hexadecimal(lifVolumeId, 4) + ")";
    if (const std::string form = formAndTaker(seen); !form.empty()) {
        message += ": " + form;
    }
    return message;
}

// The unsigned counts are cast to int64 because decimal takes a signed value. Every known form
// adds its taker to formWords' words. FileForm::unknown leaves the switch and returns empty text,
// which notLifVolume treats as "nothing to add".
std::string formAndTaker(const RecognisedFile& seen) {
    const auto number = [](std::uint64_t value) {
        return decimal(static_cast<std::int64_t>(value));
    };
    const std::string what = formWords(seen);
    switch (seen.form) {
        case FileForm::volume:
            return what + ", which diskpeel unpacks and diskpack edits";
        case FileForm::archivedVolume:
            return what + ", which diskpeel unpacks and diskpack makes a new LIF volume of";
        case FileForm::card:
            return what + ", which cardpeel brings back to the file it carries";
        case FileForm::lifFile:
            return what + ", which diskpeel, magstrip and diskpack take";
        // A cut-short file names no taker; it states the announced body bytes against the bytes
        // actually held.
        case FileForm::cutShortLifFile:
            return what + ": its entry announces " + number(seen.announcedBytes) +
                   " body bytes, it holds " + number(seen.heldBodyBytes);
        case FileForm::text:
            return what + ", which magstrip and diskpack take as text";
        case FileForm::romBody:
            return what + ", which magstrip and diskpack take";
        case FileForm::romHexDump:
            return what + ", which magstrip and diskpack take as the ROM body it spells";
        case FileForm::hp71HexFile:
            return what + ", which magstrip and diskpack take as the LIF file it spells";
        case FileForm::foreign:
            return what + ", not an HP-71 file";
        case FileForm::unknown:
            break;
    }
    return {};
}

namespace {

// The cylinder is reported as the track number: cylinder 1, head 0 gives "track 1, head 0".
std::string trackPlace(std::uint32_t cylinder, std::uint32_t head) {
    return "track " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

std::string sectorPlace(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) {
    return trackPlace(cylinder, head) + ", sector " + std::to_string(sector);
}

std::string sectorPlace(const DamagedSector& sector) {
    return sectorPlace(sector.cylinder, sector.head, sector.sector);
}

// The singular is used only for a count of exactly 1, so 0 reads "0 sectors".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string transferPaddingNote(std::uint64_t padBytes) {
    return "the file ends with " + decimal(static_cast<std::int64_t>(padBytes)) +
           " bytes of a transfer's padding (Ctrl-Z or zeros) after its FileLength blocks: left "
           "out";
}

std::string spelledNibblesNote(std::uint64_t nibbles) {
    // The byte count rounds up to whole bytes: 5 nibbles show as 3 bytes, and 16384 nibbles as
    // 8192.
    return "a hex dump: read as the " + decimal(static_cast<std::int64_t>(nibbles)) + " nibbles (" +
           decimal(static_cast<std::int64_t>((nibbles + 1) / 2)) +
           " bytes) it spells, a hexadecimal digit per nibble";
}

std::string spelledLifFileNote(const DirectoryEntry& entry, std::uint64_t bodyNibbles) {
    // Control bytes are trimmed from the 10-character name before shownName renders it, so the
    // padded name shows as "HELLO".
    return "an HP-71 file as hexadecimal nibbles: read as the LIF file it spells, " +
           shownName(trimControls(entry.fileName)) + " of type " + hexadecimal(entry.fileType, 4) +
           ", " + decimal(static_cast<std::int64_t>(bodyNibbles)) + " nibbles";
}

// A block range is written only when the sector spans more than one block: firstBlock 35 with
// blockCount 2 gives "(block 35 to 36)".
std::string damageText(const DamagedSector& sector, const BlockHolders& holders) {
    std::string text = sectorPlace(sector) + " (block " + std::to_string(sector.firstBlock);
    if (sector.blockCount > 1) {
        text += " to " + std::to_string(sector.firstBlock + sector.blockCount - 1);
    }
    switch (sector.damage) {
        case SectorDamage::missing:
            text += ") is missing";
            break;
        case SectorDamage::markedBad:
            text += ") was marked bad by the imaging tool";
            break;
        case SectorDamage::crcFailed:
            text += ") fails its CRC";
            break;
    }
    return text + ": " + holdingText(holders);
}

// The parts are listed as header, then directory, then files in holders' order, joined by commas
// only.
std::string holdingText(const BlockHolders& holders) {
    if (!holders.any()) {
        return "it holds no file";
    }
    std::vector<std::string> parts;
    if (holders.volumeHeader) {
        parts.emplace_back("the volume header");
    }
    if (holders.directory) {
        parts.emplace_back("the directory");
    }
    for (const std::string& file : holders.files) {
        parts.push_back(shownName(file));  // a hostile name forges no line on standard error
    }
    std::string text = "it holds ";
    for (std::size_t n = 0; n < parts.size(); ++n) {
        text += (n == 0 ? "" : ", ") + parts[n];
    }
    return text;
}

// The verb comes from `first` alone. namedDamage only joins sectors of one damage kind, so `last`
// agrees with it. The closing block is last.firstBlock + last.blockCount - 1.
std::string damagedRunText(const DamagedSector& first, const DamagedSector& last) {
    std::string text = sectorPlace(first) + " to " + sectorPlace(last) + " (blocks " +
                       std::to_string(first.firstBlock) + " to " +
                       std::to_string(last.firstBlock + last.blockCount - 1);
    switch (first.damage) {
        case SectorDamage::missing:
            text += ") are missing";
            break;
        case SectorDamage::markedBad:
            text += ") were marked bad by the imaging tool";
            break;
        case SectorDamage::crcFailed:
            text += ") fail their CRC";
            break;
    }
    return text + ": they hold no file";
}

// The damage list is walked in order. Each step names one sector, or one run of contiguous sectors
// that hold nothing. All other notes are appended after the damage texts and are never harmful.
std::vector<NamedDamage> namedDamage(const UnpackedArchive& archive) {
    std::vector<NamedDamage> named;
    const std::vector<DamagedSector>& damage = archive.damage;
    // One VolumeUse over the unpacked image answers every "what do these blocks hold" question
    // below.
    const VolumeUse use(archive.image);
    const auto holdsAny = [&](const DamagedSector& sector) {
        return use.holdsAny(sector.firstBlock, sector.blockCount);
    };
    std::size_t n = 0;
    // At most mostDamageNamed (100) damage texts are produced. Any damage left over once that many
    // are named is summed up once, after the loop.
    while (n < damage.size() && named.size() < mostDamageNamed) {
        // A run of the same damage over blocks that hold nothing, one after another.
        std::size_t last = n;
        // A run grows only while the start sector holds nothing and the next sector has the same
        // damage, begins where the previous one ended, and also holds nothing. For example,
        // missing sectors at blocks 10-11 and 12-13, holding no file, join into "blocks 10 to 13".
        while (!holdsAny(damage[n]) && last + 1 < damage.size() &&
               damage[last + 1].damage == damage[n].damage &&
               damage[last + 1].firstBlock == damage[last].firstBlock + damage[last].blockCount &&
               !holdsAny(damage[last + 1])) {
            ++last;
        }
        // A run of two or more sectors is never harmful, since none of its blocks holds anything.
        // A single sector goes through damageText, which also covers "it holds no file".
        if (last > n) {
            named.push_back({damagedRunText(damage[n], damage[last]), false});
        } else {
            const BlockHolders holders = use.holdersOf(damage[n].firstBlock, damage[n].blockCount);
            named.push_back({damageText(damage[n], holders), holders.any()});
        }
        // This step skips past the whole run, so each sector is named at most once.
        n = last + 1;
    }
    // The summary starts at the first unnamed sector. It is harmful when any remaining sector
    // holds part of the volume.
    if (n < damage.size()) {
        const std::size_t more = damage.size() - n;
        const bool harmful =
            std::any_of(damage.begin() + static_cast<std::ptrdiff_t>(n), damage.end(), holdsAny);
        named.push_back({std::to_string(more) + " more damaged " +
                             (more == 1 ? "sector" : "sectors") + ", from block " +
                             std::to_string(damage[n].firstBlock) + ", not named one by one",
                         harmful});
    }
    for (const PlacedByPosition& sector : archive.placedByPosition) {
        named.push_back({placedByPositionText(sector), false});
    }
    for (const DifferingCopies& sector : archive.differingCopies) {
        // A differing copy is checked for holders of its single block.
        named.push_back({differingCopiesText(sector, use.holdersOf(sector.block, 1)), false});
    }
    for (const SetAsideSectors& sectors : archive.setAside) {
        named.push_back({setAsideText(sectors, archive.blocks), false});
    }
    if (archive.skippedSectors > 0) {
        named.push_back({skippedSectorsText(archive.skippedSectors), false});
    }
    return named;
}

std::string placedByPositionText(const PlacedByPosition& sector) {
    return sectorPlace(sector.cylinder, sector.head, sector.sector) + " (block " +
           std::to_string(sector.block) +
           ") was kept without its address mark: placed by its position in the track";
}

std::string differingCopiesText(const DifferingCopies& sector, const BlockHolders& holders) {
    return sectorPlace(sector.cylinder, sector.head, sector.sector) + " (block " +
           std::to_string(sector.block) + ") has " + std::to_string(sector.copies) +
           " sound copies whose data differ: the first is kept; " + holdingText(holders);
}

// Only nonzero reasons are listed, each with its own count, in a fixed order; the sector total
// comes from sectors.total().
std::string setAsideText(const SetAsideSectors& sectors, std::uint64_t volumeBlocks) {
    std::vector<std::string> reasons;
    if (sectors.outsideRun > 0) {
        reasons.push_back(std::to_string(sectors.outsideRun) + " numbered outside the track's " +
                          std::to_string(sectors.firstSector) + " to " +
                          std::to_string(sectors.lastSector));
    }
    if (sectors.otherAddress > 0) {
        reasons.push_back(std::to_string(sectors.otherAddress) +
                          " whose address names another track");
    }
    if (sectors.pastVolume > 0) {
        reasons.push_back(std::to_string(sectors.pastVolume) + " past the volume's " +
                          counted(volumeBlocks, "block", "blocks"));
    }
    if (sectors.unplacedNoId > 0) {
        reasons.push_back(std::to_string(sectors.unplacedNoId) +
                          " kept without an address mark, at no sure position");
    }
    std::string text = trackPlace(sectors.cylinder, sectors.head) + ": " +
                       counted(sectors.total(), "sector", "sectors") +
                       " set aside, not part of the volume (";
    for (std::size_t n = 0; n < reasons.size(); ++n) {
        text += (n == 0 ? "" : ", ") + reasons[n];
    }
    return text + ")";
}

// These counted sectors are reported as a note only, apart from the damage.
std::string skippedSectorsText(std::uint64_t count) {
    return counted(count, "sector", "sectors") + " of another size, not part of the volume";
}

}  // namespace lifcard::lif::report
