// diskpeel's run on bytes: the volume file taken as a volume or as a lone LIF file, the report
// lines that open the run, and the step each unpacked slot takes (its entry line, its planned
// output and the standard-error line that goes with it). Its callers do the rest: diskpeel's main
// reads the volume and writes the outputs, the page hands the bytes it holds and offers the
// outputs for download.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "diskpeel/extraction.hpp"
#include "lif/archived_image.hpp"
#include "lif/formats.hpp"
#include "lif/header_report.hpp"
#include "lif/image_bytes.hpp"
#include "lif/volume.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::diskpeel {

// A volume file as the run reads it.
struct OpenedVolume {
    // A file that is no volume but a lone LIF file, read as a volume of one entry.
    std::optional<LoneFileVolume> lone;
    // The volume image, padded to the minimum size; empty for a lone file. When `rest` reads its
    // bodies, only its first bytes: the header and the directory.
    ByteBuffer image;
    std::uint64_t imageSize = 0;   // the padded image's size, also where `image` is its beginning
    lif::ImageBytes::Reader rest;  // the bytes past `image`, when it holds only its beginning
    lif::VolumeHeader volume;
    // What the run prints before its work: the volume header report, or the lone file's line.
    std::vector<std::string> opening;
    // Why the file is not taken (it is neither a LIF volume nor a lone LIF file).
    std::optional<std::string> refusal;
    // The findings of the LIF rules over the file as it stands, when they were asked for.
    std::vector<lif::Finding> findings;
    // Advice that changes nothing of the run: a lone LIF file's body read padded with zeros.
    std::vector<std::string> notes;
    // The bytes the file holds: the image is padded past them for the walk, never for the
    // volume's size.
    std::uint64_t fileBytes = 0;
    // The archive (an ImageDisk or TeleDisk image) the volume was unpacked from, if any.
    std::optional<lif::ArchiveKind> archive;
    // Each damaged sector of such an archive, named with what its block holds (an error when
    // that is part of the volume, else a note).
    using Damage = lif::report::NamedDamage;
    std::vector<Damage> damage;
    [[nodiscard]] bool damaged() const {
        return std::any_of(damage.begin(), damage.end(),
                           [](const Damage& sector) { return sector.harmful; });
    }

    // The bytes of the volume image that the file holds: past them lie the zeros a short
    // volume file is padded with, which no output is made of. Nothing for a lone file, whose
    // body is what the file holds (read padded, with a note, or cut at its announced end).
    [[nodiscard]] std::optional<std::uint64_t> heldBytes() const {
        return lone ? std::nullopt : std::optional(fileBytes);
    }
    // The bytes the directory walk reads: the image, or only its beginning (`rest`).
    [[nodiscard]] ByteView walked() const { return lone ? ByteView(lone->image) : ByteView(image); }
    // The image the outputs and the LEX catalogue read.
    [[nodiscard]] lif::ImageBytes walkedImage() const {
        return rest ? lif::ImageBytes(image, imageSize, rest) : lif::ImageBytes(walked());
    }
};

// The volume file `content`, named `name`; with `checking`, its findings as well. What the file
// is decides (lif::recogniseFile): an ImageDisk or TeleDisk image is unpacked first into the
// volume it holds; a volume is read padded with zeros, however short; a lone LIF file is read as
// a volume of one entry; anything else is refused, saying what it is.
OpenedVolume openVolume(ByteBuffer content, std::string_view name, bool checking);

// True when a file whose first bytes are `start` (its first block, or all of it when shorter)
// may be a file the run takes: it begins as a LIF volume, as an ImageDisk or TeleDisk image, or
// with an entry a LIF reader takes for a file's (a lone LIF file). Any other file is refused
// for what its first bytes are, so that a stream need not be read whole to be refused.
bool mayBeTaken(ByteView start);

// How many first bytes of a file of `fileBytes` bytes, whose first bytes are `start` (its first
// block, or all of it when shorter), the other openVolume() reads: the header and the directory
// of a volume, as far as the file holds them. Nothing for a file that does not begin as a
// volume: an archived image, a lone LIF file or any other file is read whole.
std::optional<std::uint64_t> volumeBeginningBytes(ByteView start, std::uint64_t fileBytes);

// The volume file of `fileBytes` bytes whose first volumeBeginningBytes() bytes are `beginning`,
// the others read through `rest` (zeros past the file's end): the volume the other openVolume()
// makes of the whole file, its findings included, holding only its header and directory.
OpenedVolume openVolume(ByteBuffer beginning, std::uint64_t fileBytes, lif::ImageBytes::Reader rest,
                        bool checking);

// How full the volume is, as diskpack counts it: over the bytes the file holds (at least up to
// the end of its directory), on the medium its header declares or the image's size when that
// is more. Nothing for a lone file, or a volume whose directory no layout takes.
std::optional<lif::VolumeUsage> openedVolumeUsage(const OpenedVolume& opened);

// Whether the walk stops at the directory's end marker: when asked (--to-end-marker), and when
// every entry is written as a LIF file (--lif-files), since those files are put back on a
// volume, where the slots behind the marker (deleted files, disk-format fill) hold no file.
constexpr bool stopsAtEndMarker(bool toEndMarker, bool lifFiles) {
    return toEndMarker || lifFiles;
}

// The slots a run takes of a volume.
struct SlotSelection {
    // The names typed (NAME or NAME@SLOT, lif::namesFileInSlot): only the slots they name, every
    // slot when there is none.
    std::vector<std::string> names;
    bool toEndMarker = false;  // the walk ends at the directory's end marker
    bool firstNamed = false;   // the walk ends once the first name has found its slot
};

// A slot the walk reaches, and its place in the directory (from 0; 0 for a lone LIF file).
struct WalkedSlot {
    std::uint64_t place = 0;
    lif::DirectorySlot slot;
};

// The one walk over an opened volume that every reader of it takes, diskpeel's run and the page
// alike: the slots that hold a file in directory order (a lone LIF file as one slot), the ones
// behind the end marker marked as such (DirectorySlot::pastEndMarker), those that `selection`
// takes alone (a file's own name winning over a NAME@SLOT pick, as diskpack takes a name). The
// walk reads the directory the opened volume holds; it plans no output.
class SlotWalk {
  public:
    SlotWalk(const OpenedVolume& opened, SlotSelection selection);

    // The next slot taken, or nothing at the walk's end.
    std::optional<WalkedSlot> next();

    // The names typed that no slot walked so far answered, in the order typed.
    [[nodiscard]] std::vector<std::string> unfound() const;

  private:
    [[nodiscard]] bool takes(const WalkedSlot& walked);

    const OpenedVolume& opened_;
    SlotSelection selection_;
    std::vector<bool> found_;
    // For each name typed: a file of the volume holds it as its own name ("A@1" may be one),
    // which then wins over a NAME@SLOT pick.
    std::vector<bool> heldAsTyped_;
    bool loneWalked_ = false;
    lif::DirectoryWalk walk_;
    lif::DirectoryWalk::Iterator at_;
};

// Why `name` picks no single file of the volume: several slots hold it, and NAME@SLOT picks one.
// Nothing when it names one file or none. One file written to standard output is picked so.
std::optional<std::string> severalHolding(const OpenedVolume& opened, std::string_view name);

// What the run does with one slot it unpacks.
struct SlotStep {
    std::string entryLine;
    Result<PlannedOutput, OutputRefusal> output;
    // The standard-error line for the output: why it is not written, or the name it is written
    // under instead of its own; nothing when it is written under its own name.
    std::optional<std::string> errorLine;
};

// The step of `slot` in `run`. The caller notes the output as written (ExtractionRun::written)
// once it is.
SlotStep unpackStep(const ExtractionRun& run, const lif::DirectorySlot& slot);

}  // namespace lifcard::diskpeel
