/*
 * Turns a volume file's bytes into an OpenedVolume, walks its directory slots for a run, and
 * prepares each unpacked slot's step. openVolume either takes the whole file (first unpacking an
 * archived image, or reading a lone LIF file as a one-entry volume) or, for a plain volume, only
 * its header and directory, with the bodies read later through a reader. Both forms end in
 * readHeader, which fills the opening report and any refusal. SlotWalk, severalHolding and
 * openedVolumeUsage then read the OpenedVolume that openVolume filled, and the last two give
 * nothing for a refused volume or a lone file.
 */
#include "diskpeel/run.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/format.hpp"
#include "diskpeel/report.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"
#include "lif/lex_catalogue.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::diskpeel {

namespace {

// The header of the volume image, its report, and the refusal of an image that is no volume or
// whose directory runs past it (which a check reports among its findings instead).
void readHeader(OpenedVolume& opened, const lif::RecognisedFile& seen, bool checking) {
    // A header that does not parse becomes a default VolumeHeader, so the report and the volumeId
    // test below still have a header to work on.
    opened.volume = lif::parseVolumeHeader(opened.image).value_or(lif::VolumeHeader{});
    opened.opening = report::headerLines(opened.volume);
    if (opened.volume.volumeId != lif::lifVolumeId) {
        opened.refusal = report::notLifVolume(opened.volume, seen);
    } else if (!checking && opened.volume.directoryEnd() > opened.imageSize) {
        opened.refusal = report::directoryPastImage(opened.volume, opened.imageSize);
    }
}

}  // namespace

OpenedVolume openVolume(ByteBuffer content, std::string_view name, bool checking) {
    OpenedVolume opened;
    lif::RecognisedFile seen = lif::recogniseFile(content, name);
    // When unpacking fails, the refusal is returned before fileBytes or the image is set.
    if (seen.form == lif::FileForm::archivedVolume) {
        opened.archive = seen.archive;
        Result<lif::UnpackedArchive, Refusal> unpacked = lif::unpackArchive(content);
        if (!unpacked.ok()) {
            opened.refusal = report::unreadableArchive(*opened.archive, unpacked.error());
            return opened;
        }
        opened.damage = lif::report::namedDamage(unpacked.value());
        content = std::move(unpacked.value().image);
        // Resetting `seen` drops the archive's recognition and padding counts, so the unpacked
        // image is never taken for a lone LIF file and gets no padding notes.
        seen = {};
        seen.form = lif::FileForm::volume;  // the volume it holds, as it stands
    }
    // For an archive this is the unpacked image's size, not the archive file's.
    opened.fileBytes = content.size();
    if (seen.form == lif::FileForm::lifFile) {
        opened.lone = loneFileVolume(content);
        if (seen.paddedBytes > 0) {
            opened.notes.push_back(report::paddedBodyNote(seen.paddedBytes));
        }
        if (seen.transferPadBytes > 0) {
            opened.notes.push_back(lif::report::transferPaddingNote(seen.transferPadBytes));
        }
    }
    // The rules are checked over the file as it stands, before any padding; an archived
    // image's damage counts among the findings, an error where it holds part of the volume.
    if (checking) {
        // The check reads `content` before volumeImage pads it, so padding zeros never show up as
        // findings.
        opened.findings = opened.lone ? lif::checkLoneLifFile(content) : lif::checkVolume(content);
        for (const OpenedVolume::Damage& sector : opened.damage) {
            opened.findings.push_back({sector.harmful ? lif::Severity::error : lif::Severity::note,
                                       lif::rule::sector, std::nullopt, "", sector.text});
        }
        if (!opened.lone) {
            std::vector<lif::Finding> clashes = lif::lexClashNotes(content);
            opened.findings.insert(opened.findings.end(), std::make_move_iterator(clashes.begin()),
                                   std::make_move_iterator(clashes.end()));
        }
    }
    // A lone file returns before the image is built: image stays empty, imageSize stays 0, and
    // readHeader never runs, so there is no refusal.
    if (opened.lone) {
        opened.opening.emplace_back(report::loneLifFile);
        return opened;
    }
    opened.image = volumeImage(std::move(content));
    opened.imageSize = opened.image.size();
    readHeader(opened, seen, checking);
    return opened;
}

bool mayBeTaken(ByteView start) {
    // Only the first bytes are looked at, with no name. A lone LIF file gets in through
    // isPlausibleEntry, not through its recognised form.
    const lif::FileForm form = lif::recogniseFile(start, "").form;
    return form == lif::FileForm::volume || form == lif::FileForm::archivedVolume ||
           lif::isPlausibleEntry(start);
}

std::optional<std::uint64_t> volumeBeginningBytes(ByteView start, std::uint64_t fileBytes) {
    if (lif::recogniseFile(start, "", fileBytes).form != lif::FileForm::volume) {
        return std::nullopt;
    }
    // A directory that runs past the image is refused unread: its header block is enough.
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(start);
    // With no parsable header, directoryEnd is 0, so only the header block is asked for.
    const std::uint64_t directoryEnd = header ? header->directoryEnd() : 0;
    const bool inImage = directoryEnd <= std::max<std::uint64_t>(fileBytes, minimumImageSize);
    // A 100000-byte file whose directory ends at 8192 gives 8192. A directory past the padded
    // image gives lif::blockSize alone. A file shorter than either gives fileBytes.
    return std::min(fileBytes, std::max<std::uint64_t>(inImage ? directoryEnd : 0, lif::blockSize));
}

OpenedVolume openVolume(ByteBuffer beginning, std::uint64_t fileBytes, lif::ImageBytes::Reader rest,
                        bool checking) {
    OpenedVolume opened;
    opened.fileBytes = fileBytes;
    if (checking) {
        // The clash notes read through ImageBytes, so LEX bodies past `beginning` are fetched with
        // `rest`.
        opened.findings = lif::checkVolume(beginning, fileBytes);
        std::vector<lif::Finding> clashes =
            lif::lexClashNotes(lif::ImageBytes(beginning, fileBytes, rest));
        opened.findings.insert(opened.findings.end(), std::make_move_iterator(clashes.begin()),
                               std::make_move_iterator(clashes.end()));
    }
    // The image is the file padded with zeros to the minimum size; of it, the header block and
    // the directory are held, the zeros they reach into included.
    opened.imageSize = std::max<std::uint64_t>(fileBytes, minimumImageSize);
    const std::optional<lif::VolumeHeader> header = lif::parseVolumeHeader(beginning);
    const std::uint64_t directoryEnd = header ? header->directoryEnd() : 0;
    // This is the same reach as volumeBeginningBytes, but capped by the padded size. A 3000-byte
    // file whose directory ends at 4096 arrives as 3000 bytes, and the resize adds 1096 zeros so
    // the whole directory can be walked.
    const std::uint64_t held = std::min(
        opened.imageSize, std::max<std::uint64_t>(
                              directoryEnd <= opened.imageSize ? directoryEnd : 0, lif::blockSize));
    if (beginning.size() < held) {
        beginning.resize(static_cast<std::size_t>(held), 0);
    }
    opened.image = std::move(beginning);
    opened.rest = std::move(rest);
    lif::RecognisedFile seen;
    seen.form = lif::FileForm::volume;
    // `seen` is marked as a volume, so a wrong volumeId is refused by notLifVolume from the header
    // alone.
    readHeader(opened, seen, checking);
    return opened;
}

std::optional<lif::VolumeUsage> openedVolumeUsage(const OpenedVolume& opened) {
    if (opened.lone || opened.refusal) {
        return std::nullopt;
    }
    // Usage is counted over at least the directory's end and at most the padded image. `first`
    // clips the view to the held buffer, which may be shorter than `held` when only the beginning
    // is held.
    const std::uint64_t held = std::min<std::uint64_t>(
        opened.imageSize, std::max(opened.fileBytes, opened.volume.directoryEnd()));
    const ByteView image =
        ByteView(opened.image)
            .first(static_cast<std::size_t>(std::min<std::uint64_t>(opened.image.size(), held)));
    Result<lif::VolumeUsage, Refusal> usage = lif::volumeUsage(image, held);
    if (!usage.ok()) {
        return std::nullopt;
    }
    return std::move(usage.value());
}

SlotWalk::SlotWalk(const OpenedVolume& opened, SlotSelection selection)
    : opened_(opened),
      selection_(std::move(selection)),
      found_(selection_.names.size(), false),
      heldAsTyped_(selection_.names.size(), false),
      walk_(opened.image, opened.volume),
      at_(opened.lone || opened.refusal ? walk_.end() : walk_.begin()) {
    if (selection_.names.empty()) {
        return;
    }
    // This pre-walk covers the whole directory and ignores toEndMarker. That way a file named
    // "A@1" wins over a slot pick even when it lies after that slot.
    for (auto slot = at_; slot != walk_.end(); ++slot) {
        for (std::size_t n = 0; n < selection_.names.size(); ++n) {
            heldAsTyped_[n] = heldAsTyped_[n] || lif::namesFile(selection_.names[n], slot->entry);
        }
    }
}

bool SlotWalk::takes(const WalkedSlot& walked) {
    // With no names, every slot is taken. Every name is tested, with no early exit, so each name
    // this slot answers is marked found.
    bool named = selection_.names.empty();
    for (std::size_t n = 0; n < selection_.names.size(); ++n) {
        if (lif::namesFileInSlot(selection_.names[n], walked.place, walked.slot.entry,
                                 heldAsTyped_[n])) {
            found_[n] = true;
            named = true;
        }
    }
    return named;
}

std::optional<WalkedSlot> SlotWalk::next() {
    // found_ is empty when no names were typed, so firstNamed then stops nothing.
    if (selection_.firstNamed && !found_.empty() && found_.front()) {
        return std::nullopt;
    }
    if (opened_.lone) {
        if (loneWalked_) {
            return std::nullopt;
        }
        loneWalked_ = true;
        WalkedSlot walked{0, opened_.lone->slot};
        return takes(walked) ? std::optional(walked) : std::nullopt;
    }
    // at_ moves past the slot it returns, so the next call resumes after it. Stopping at the end
    // marker sets at_ to the end, so later calls also return nothing.
    for (; at_ != walk_.end(); ++at_) {
        if (selection_.toEndMarker && at_->pastEndMarker) {
            at_ = walk_.end();
            break;
        }
        // The place is the entry's byte offset from the directory start divided by the entry size.
        // The third entry after the first is place 3.
        WalkedSlot walked{(at_->offset - opened_.volume.directoryOffset()) / lif::entry::size,
                          *at_};
        if (takes(walked)) {
            ++at_;
            return walked;
        }
    }
    return std::nullopt;
}

// The result only covers slots walked so far, so it is complete only after next() has returned
// nothing.
std::vector<std::string> SlotWalk::unfound() const {
    std::vector<std::string> names;
    for (std::size_t n = 0; n < selection_.names.size(); ++n) {
        if (!found_[n]) {
            names.push_back(selection_.names[n]);
        }
    }
    return names;
}

std::optional<std::string> severalHolding(const OpenedVolume& opened, std::string_view name) {
    if (opened.lone || opened.refusal) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> holding;
    // Only whole names are counted (namesFile, not NAME@SLOT), over every slot, including those
    // past the end marker.
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(opened.image, opened.volume)) {
        if (lif::namesFile(name, slot.entry)) {
            holding.push_back((slot.offset - opened.volume.directoryOffset()) / lif::entry::size);
        }
    }
    if (holding.size() <= 1) {
        return std::nullopt;
    }
    return lif::heldBySeveral(name, holding);
}

SlotStep unpackStep(const ExtractionRun& run, const lif::DirectorySlot& slot) {
    SlotStep step{report::entryLine(slot.entry), run.plan(slot), std::nullopt};
    if (!step.output.ok()) {
        step.errorLine = report::notWrittenLine(step.output.error());
    } else if (step.output.value().name != step.output.value().plainName) {
        step.errorLine = report::renamedLine(step.output.value());
    }
    return step;
}

}  // namespace lifcard::diskpeel
