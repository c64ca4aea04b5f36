// The lines of the volume header report.
#include "lif/header_report.hpp"

#include <algorithm>

#include "common/format.hpp"

namespace lifcard::lif::report {

namespace {

constexpr std::size_t width = 19;

std::string number(std::string_view field, std::uint32_t value) {
    return reportLabel(field, width) + hexadecimal(value, 4);
}

}  // namespace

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

std::string entryLine(const DirectoryEntry& entry) {
    return entry.fileName + " (" + hexadecimal(entry.fileType, 4) + ")";
}

std::string notLifVolume(const VolumeHeader& volume, const RecognisedFile& seen) {
    std::string message = "not a LIF volume (VolumeID " + hexadecimal(volume.volumeId, 4) +
                          ", expected " + hexadecimal(lifVolumeId, 4) + ")";
    if (const std::string form = formAndTaker(seen); !form.empty()) {
        message += ": " + form;
    }
    return message;
}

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

std::string transferPaddingNote(std::uint64_t padBytes) {
    return "the file ends with " + decimal(static_cast<std::int64_t>(padBytes)) +
           " bytes of a transfer's padding (Ctrl-Z or zeros) after its FileLength blocks: left "
           "out";
}

std::string spelledNibblesNote(std::uint64_t nibbles) {
    return "a hex dump: read as the " + decimal(static_cast<std::int64_t>(nibbles)) + " nibbles (" +
           decimal(static_cast<std::int64_t>((nibbles + 1) / 2)) +
           " bytes) it spells, a hexadecimal digit per nibble";
}

std::string spelledLifFileNote(const DirectoryEntry& entry, std::uint64_t bodyNibbles) {
    return "an HP-71 file as hexadecimal nibbles: read as the LIF file it spells, " +
           shownName(trimControls(entry.fileName)) + " of type " + hexadecimal(entry.fileType, 4) +
           ", " + decimal(static_cast<std::int64_t>(bodyNibbles)) + " nibbles";
}

std::string damageText(const DamagedSector& sector, const BlockHolders& holders) {
    std::string text = "track " + std::to_string(sector.cylinder) + ", head " +
                       std::to_string(sector.head) + ", sector " + std::to_string(sector.sector) +
                       " (block " + std::to_string(sector.firstBlock);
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
    if (!holders.any()) {
        return text + ": it holds no file";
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
    text += ": it holds ";
    for (std::size_t n = 0; n < parts.size(); ++n) {
        text += (n == 0 ? "" : ", ") + parts[n];
    }
    return text;
}

std::vector<NamedDamage> namedDamage(const UnpackedArchive& archive) {
    std::vector<NamedDamage> named;
    const std::vector<DamagedSector>& damage = archive.damage;
    for (std::size_t n = 0; n < damage.size() && n < mostDamageNamed; ++n) {
        BlockHolders holders;
        for (std::uint64_t block = 0; block < damage[n].blockCount; ++block) {
            BlockHolders more = holdersOf(archive.image, damage[n].firstBlock + block);
            holders.volumeHeader = holders.volumeHeader || more.volumeHeader;
            holders.directory = holders.directory || more.directory;
            for (std::string& file : more.files) {
                if (std::find(holders.files.begin(), holders.files.end(), file) ==
                    holders.files.end()) {
                    holders.files.push_back(std::move(file));
                }
            }
        }
        named.push_back({damageText(damage[n], holders), holders.any()});
    }
    if (damage.size() > mostDamageNamed) {
        const std::size_t more = damage.size() - mostDamageNamed;
        named.push_back({std::to_string(more) + " more damaged " +
                             (more == 1 ? "sector" : "sectors") + ", from block " +
                             std::to_string(damage[mostDamageNamed].firstBlock) +
                             ", not named one by one",
                         true});
    }
    if (archive.skippedSectors > 0) {
        named.push_back({skippedSectorsText(archive.skippedSectors), false});
    }
    return named;
}

std::string skippedSectorsText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sector" : " sectors") +
           " of another size or without an address mark, not part of the volume";
}

}  // namespace lifcard::lif::report
