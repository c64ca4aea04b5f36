// Checking a volume image, or a lone LIF file, against the rules every LIF reader relies on.
#include "lif/volume_check.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "lif/creation_date.hpp"
#include "lif/formats.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::lif {

namespace {

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// The FileType is read big-endian at the slot's offset. A read that fails counts as type 0, but
// the slot count in checkVolume keeps every slot inside `image`.
std::uint16_t slotType(ByteView image, std::uint64_t offset) {
    return static_cast<std::uint16_t>(
        readBigEndian(image, offset + entry::fileType, entry::fileTypeWidth).value_or(0));
}

// A note when the entry's CreationDate is neither a date nor the six zero bytes of none.
void checkDate(const DirectoryEntry& entry, std::uint64_t slot, std::vector<Finding>& findings) {
    // All six bytes zero means no date, so that case and any decodable date return without a note.
    const CreationDateBytes& bytes = entry.creationDate;
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; }) ||
        decodeCreationDate(bytes)) {
        return;
    }
    // Each byte is shown as two hex digits, with one space between bytes.
    std::string shown;
    for (const std::uint8_t byte : bytes) {
        shown.append(shown.empty() ? "" : " ").append(hexadecimal(byte, 2));
    }
    findings.push_back({Severity::note, rule::date, slot, entry.fileName,
                        "its CreationDate (" + shown + ") is no date"});
}

// The walk over the live entries of a directory, keeping the end of the body before.
class DirectoryCheck {
  public:
    // `firstBody_` is the first block after the directory: DirectoryStart 2 with 14 blocks gives
    // 16. `medium_` is the larger of the geometry's block count and the image's count from
    // blocksFor. A header with zero geometry therefore still bounds bodies by the image.
    DirectoryCheck(std::uint64_t imageBytes, const VolumeHeader& volume,
                   std::vector<Finding>& findings)
        : imageBytes_(imageBytes),
          findings_(findings),
          firstBody_(std::uint64_t{volume.directoryStart} + volume.directoryBlocks),
          medium_(std::max(std::uint64_t{volume.tracksPerSurface} * volume.numberOfSurfaces *
                               volume.blocksPerTrack,
                           blocksFor(imageBytes))) {}

    // Only the first failing start check is reported. With the body before at blocks 20 to 29 (end
    // 30) and the directory ending at 16, start 10 is an overlap with the directory, start 15 is
    // an order error, and start 25 is an overlap with the body before. Start 30 passes, since the
    // ends are exclusive.
    void live(std::uint64_t slot, const DirectoryEntry& entry) {
        const std::uint64_t start = entry.startRecord;
        const std::uint64_t end = start + entry.fileLength;
        if (start < firstBody_) {
            add(Severity::error, rule::overlap, slot, entry,
                "its body starts at block " + number(start) +
                    ", before the end of the directory (block " + number(firstBody_) + ")");
        } else if (seen_ && start < before_.start) {
            add(Severity::error, rule::order, slot, entry,
                "its body starts at block " + number(start) + ", before the body of slot " +
                    number(before_.slot) + " (block " + number(before_.start) + ")");
        } else if (seen_ && start < before_.end) {
            add(Severity::error, rule::overlap, slot, entry,
                "its body starts at block " + number(start) + ", inside the body of slot " +
                    number(before_.slot) + " (blocks " + number(before_.start) + " to " +
                    number(before_.end - 1) + ")");
        }
        // A body past the medium gets only that error, not also a short-body one.
        if (end > medium_) {
            add(Severity::error, rule::medium, slot, entry,
                "its body ends at block " + number(end) + ", past the end of the medium (block " +
                    number(medium_) + ")");
        } else if (entry.fileLength > 0 && end * blockSize > imageBytes_) {
            add(Severity::error, rule::shortBody, slot, entry,
                "the image ends at byte " + number(imageBytes_) + ", before the end of its body" +
                    " (block " + number(end) + ")");
        }
        // The date is checked for every live entry, including one that broke a rule above.
        checkDate(entry, slot, findings_);
        // This entry becomes the reference for the next one even when it broke a rule. An entry is
        // therefore only compared with its direct predecessor, not with the furthest body seen.
        before_ = Body{slot, start, end};
        seen_ = true;
    }

  private:
    struct Body {
        std::uint64_t slot = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };

    void add(Severity severity, std::string_view rule, std::uint64_t slot,
             const DirectoryEntry& entry, std::string message) {
        findings_.push_back({severity, rule, slot, entry.fileName, std::move(message)});
    }

    std::uint64_t imageBytes_;
    std::vector<Finding>& findings_;
    std::uint64_t firstBody_;
    std::uint64_t medium_;
    Body before_;  // the body of the live entry before, once `seen_`
    // Until the first live entry, only the directory end and the medium bound a body.
    bool seen_ = false;
};

}  // namespace

std::vector<Finding> checkVolume(ByteView image) {
    // The whole image is in memory, so its size is the image's size.
    return checkVolume(image, image.size());
}

std::vector<Finding> checkVolume(ByteView beginning, std::uint64_t imageBytes) {
    // `image` is cut to at most `imageBytes`, so nothing past the stated size is read, even if
    // `beginning` holds more.
    const ByteView image = beginning.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(beginning.size(), imageBytes)));
    std::vector<Finding> findings;
    // `refuse` is called only while `findings` is still empty. It returns a single error with no
    // slot, and the check ends there.
    const auto refuse = [&](std::string_view rule, std::string message) {
        findings.push_back({Severity::error, rule, std::nullopt, {}, std::move(message)});
        return findings;
    };
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image);
    if (!volume) {
        return refuse(rule::header, "the image (" + number(imageBytes) +
                                        " bytes) is shorter than a volume header");
    }
    if (volume->volumeId != lifVolumeId) {
        return refuse(rule::header, "VolumeID " + hexadecimal(volume->volumeId, 4) + ", not 8000");
    }
    // DirectoryStart 0 would place the directory on block 0, the header's block.
    if (volume->directoryStart == 0) {
        return refuse(rule::directory, "DirectoryStart is 0: the directory overlaps the header");
    }
    if (volume->directoryBlocks == 0) {
        return refuse(rule::directory, "the directory holds no blocks");
    }
    // This compares against the whole image's size, not `image.size()`, because `beginning` may
    // hold only part of the directory.
    if (volume->directoryEnd() > imageBytes) {
        return refuse(
            rule::directory,
            "the directory (blocks " + number(volume->directoryStart) + " to " +
                number(std::uint64_t{volume->directoryStart} + volume->directoryBlocks - 1) +
                ") runs past the image (" + number(imageBytes) + " bytes)");
    }
    DirectoryCheck check(imageBytes, *volume, findings);
    // The slots `beginning` holds: past them, a directory read in part holds unused slots.
    const std::uint64_t slots =
        std::min<std::uint64_t>(std::uint64_t{volume->directoryBlocks} * (blockSize / entry::size),
                                image.size() > volume->directoryOffset()
                                    ? (image.size() - volume->directoryOffset()) / entry::size
                                    : 0);
    // This holds the index of the first unused slot. Slots after it are no longer live, whatever
    // they hold.
    std::optional<std::uint64_t> endMarker;
    for (std::uint64_t slot = 0; slot < slots; ++slot) {
        const std::uint64_t offset = volume->directoryOffset() + slot * entry::size;
        const std::uint16_t type = slotType(image, offset);
        // Only the first unused slot sets the marker. Later ones fall to the empty-slot test
        // below.
        if (!endMarker && type == type::unusedSlot) {
            endMarker = slot;
            continue;
        }
        // Empty slots are skipped both before and after the marker.
        if (isEmptySlot(type)) {
            continue;
        }
        const std::optional<DirectoryEntry> entry = parseDirectoryEntry(image, offset);
        if (!entry) {
            break;  // cannot happen: the directory lies inside the image
        }
        // A file behind the marker takes no part in the order, overlap or medium checks. It is
        // never passed to `live`, so it does not become the "body before" either.
        if (endMarker) {
            findings.push_back({Severity::note, rule::endMarker, slot, entry->fileName,
                                "holds a file behind the end marker (slot " + number(*endMarker) +
                                    "): a deleted file that a reader ignores"});
        } else {
            check.live(slot, *entry);
        }
    }
    return findings;
}

std::vector<Finding> checkLoneLifFile(ByteView file) {
    std::vector<Finding> findings;
    // The lone file's entry is at offset 0, and its body follows right after it.
    const std::optional<DirectoryEntry> entry = parseDirectoryEntry(file, 0);
    if (!entry || isEmptySlot(entry->fileType)) {
        findings.push_back(
            {Severity::error, rule::header, std::nullopt, {}, "not a LIF file: no entry"});
        return findings;
    }
    const std::uint64_t held = file.size() - entry::size;
    // The smaller of the announced length and the FileLength blocks' bytes. For example, announced
    // 300 and 512 in blocks gives 300, and a file holding 200 body bytes then gets the short-body
    // note.
    const std::uint64_t announced = std::min(announcedBodyBytes(*entry), entry->bodyLength());
    // At most one of the three notes is given. Padding is looked for only when the body is neither
    // short nor padded.
    if (held < announced) {
        findings.push_back(
            {Severity::note, rule::shortBody, 0, entry->fileName,
             "holds " + number(held) + " body bytes, its entry announces " + number(announced)});
    } else if (bodyFit(*entry, held) == BodyFit::padded) {
        findings.push_back({Severity::note, rule::shortBody, 0, entry->fileName,
                            "holds " + number(held) + " body bytes of its " +
                                number(entry->bodyLength()) +
                                " in FileLength blocks: read padded with zeros"});
    } else if (const std::optional<LoneLifFile> lone = recogniseLoneLifFile(file);
               lone && lone->transferPadBytes > 0) {
        findings.push_back({Severity::note, rule::padding, 0, entry->fileName,
                            "ends with " + number(lone->transferPadBytes) +
                                " bytes of a transfer's padding after its FileLength blocks: "
                                "left out"});
    }
    // The date is checked whatever the body notes were.
    checkDate(*entry, 0, findings);
    return findings;
}

bool hasError(const std::vector<Finding>& findings) {
    // Notes never count: only a Severity::error makes this true.
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& finding) { return finding.severity == Severity::error; });
}

}  // namespace lifcard::lif
