// diskpack's run on bytes: the volume taken (or laid out for its medium), each FILE made ready
// for it, the edits made in memory (on the whole image, or on its header and directory alone
// with the bodies added kept apart) and the new image checked, with every line the
// run tells. Its callers do the rest: diskpack's main reads the files and writes VOLUME, the
// page hands the bytes it holds and offers the new image for download.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "diskpack/packing.hpp"
#include "diskpack/settings.hpp"
#include "lif/creation_date.hpp"
#include "lif/formats.hpp"
#include "lif/volume.hpp"

namespace lifcard::diskpack {

// The largest volume a run takes, in bytes; a larger one is refused unread.
inline constexpr std::uint64_t largestVolumeBytes = lif::blocksToBytes(lif::largestVolumeBlocks);

// Why such a volume is refused: "larger than the largest volume taken (N blocks)".
std::string volumeTooLarge();

// Why a FILE larger than the whole volume is refused, unread.
inline constexpr std::string_view inputTooLarge = "larger than the whole volume";

// Bytes of an image, from `start` up to `end`.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// How the new image `after` goes over the volume file `before` in place, in an order a crash
// cannot break: first the runs of blocks that change outside the header and directory, each a
// block no entry of `before` claims (behind its end marker too) or one past its end, then the
// one block of the header or directory that changes, which makes them part of the volume.
// Nothing when the edit cannot go so (a body of `before` or a second block of the header and
// directory changes, the directory moves, the image shrinks) or changes nothing: the image
// then replaces the volume whole.
struct InPlaceEdit {
    std::vector<ByteRange> bodies;
    ByteRange commit;
    // The bytes of the header and directory as read (up to an unused rest of the directory,
    // which is not), which the edit rests on.
    std::uint64_t read = 0;
    friend bool operator==(const InPlaceEdit&, const InPlaceEdit&) = default;
};
std::optional<InPlaceEdit> inPlaceEdit(ByteView before, ByteView after);

// The reader of a volume held whole.
ReadVolume readFrom(ByteView volume);
// The same plan for a volume of `beforeSize` bytes of which `head` holds the first ones, at least
// its header and directory, and `read` the others, a piece at a time: the volume need not be held
// twice over.
std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const ReadVolume& read, ByteView after);
// The same plan for the edits `after` made on a layout that holds the header and directory of
// the volume alone (`head`, as read, of a volume of `beforeSize` bytes): the blocks that change
// are known from its directory and the bodies it placed, and no body of the volume is read.
std::optional<InPlaceEdit> inPlaceEdit(ByteView head, std::uint64_t beforeSize,
                                       const lif::VolumeLayout& after);
// The runs of whole blocks in which the new image `after` differs from the volume of
// `beforeSize` bytes whose first bytes `head` holds, the rest as `read` gives them a piece at a
// time: in order, disjoint, a block reaching past the end of the volume counted as differing, a
// last block cut short by the end of the new image. Nothing when the volume could not be read.
std::optional<std::vector<ByteRange>> changedBlocks(ByteView head, std::uint64_t beforeSize,
                                                    const ReadVolume& read, ByteView after);
// The same for the edits `after` made on a layout that holds the header and directory of the
// volume alone (`head`, as read): the blocks of the header and directory that changed, the
// bodies placed and the blocks the volume grows by, with no body of the volume read.
std::vector<ByteRange> changedBlocks(ByteView head, std::uint64_t beforeSize,
                                     const lif::VolumeLayout& after);
// The bytes from `range.start` up to `range.end` of the new image that the edits `after` made
// on such a layout: the volume's own as `read` gives them (up to `beforeSize`; zeros past it),
// under the header and directory of `after` and every body it placed, in the order placed.
// Nothing when the volume could not be read.
std::optional<ByteBuffer> editedBytes(ByteRange range, const ReadVolume& read,
                                      std::uint64_t beforeSize, const lif::VolumeLayout& after);

// How much of a volume file of `size` bytes, whose first block (or all of it, when shorter) is
// `first`, the edits `settings` ask need held: its header and directory (up to their end, cut
// at the file's end) when it is a volume and they do not compact, which moves bodies; nothing
// when the run needs every byte.
std::optional<std::uint64_t> headBytesForEdit(ByteView first, std::string_view name,
                                              std::uint64_t size, const Settings& settings);

class PackRun {
  public:
    // A run on the volume VOLUME holds (`content`, every byte of it), or why it is not taken: a
    // volume larger than largestVolumeBytes, an ImageDisk or TeleDisk image (never rewritten:
    // --from makes a plain LIF volume of it), one whose VolumeID is not 8000 (however short the
    // file), one whose directory does not fit.
    static Result<PackRun, Refusal> onVolume(std::string_view volumeName, ByteBuffer content,
                                             Settings settings);
    // The same for a volume of `volumeBytes` bytes of which `beginning` holds the first ones, at
    // least its header and directory, for every edit but --compact: the run then holds the
    // header and directory alone, and the new image is volume()'s edits over the volume.
    // With `unusedRest`, `beginning` may end inside the directory, past its end marker, where
    // every byte of the rest of the directory is 0xFF (lif::VolumeLayout::openUnusedRest).
    // `read` reads the rest, so that a FILE replacing a file that holds its bytes already is
    // told unchanged (without it, such a FILE replaces the file as any other).
    static Result<PackRun, Refusal> onVolume(std::string_view volumeName, ByteBuffer beginning,
                                             std::uint64_t volumeBytes, Settings settings,
                                             bool unusedRest = false, ReadVolume read = {});
    // A run on a new volume made from the volume the SOURCE file `sourceName` holds (`content`):
    // a LIF image, or an ImageDisk or TeleDisk image unpacked into its volume. An archive whose
    // damaged sectors hold part of the volume is refused, each such sector named; what else its
    // reading found (damage in free blocks, sectors set aside) is in sourceNotes().
    static Result<PackRun, Refusal> fromVolume(std::string_view sourceName, ByteBuffer content,
                                               Settings settings);
    // A run on a new volume of the medium, directory and label `settings` ask for, initialised
    // on `date`.
    static PackRun onNewVolume(Settings settings, lif::CreationDateBytes date);

    // The most bytes a FILE may hold: the whole volume and a directory entry.
    [[nodiscard]] std::uint64_t largestInput() const;

    // Takes the FILE `name` holding `bytes`, dated by `date` when its form takes a date (a text,
    // ROM or raw body). Returns its notes, each "NAME: NOTE"; a FILE refused is told by finish.
    std::vector<std::string> add(const std::string& name, ByteView bytes,
                                 std::function<lif::CreationDateBytes()> date);
    // A FILE its caller could not read (the standard-error line that tells why).
    void refuse(std::string line);
    // A FILE larger than largestInput(), of which `firstBytes` are read and `fileSize` is the
    // size when known: refused for its form when diskpack never takes that form, else as too
    // large.
    void refuseTooLarge(const std::string& name, ByteView firstBytes,
                        std::optional<std::uint64_t> fileSize);

    // What the run came to: every refusal as a standard-error line, in the order met (the run
    // writes nothing when there is any), else the report of the finished volume. A run on a
    // volume that exists, with no FILE and no edit, asks for nothing: it reports the volume as
    // it stands and writes nothing, so that the deleted files behind the end marker stay.
    struct Finished {
        std::vector<std::string> errors;
        std::vector<std::string> report;
        bool write = true;  // the new image is to replace the volume
        // The refusals among the errors as data, for a front end to word its own way (every
        // error but a FILE its caller could not read).
        std::vector<Problem> problems;
    };
    // Makes the edits and adds the FILEs taken; then image() is the new volume. A run whose
    // every FILE replaces a file holding its bytes already, with nothing else asked, writes
    // nothing (Finished::write false).
    Finished finish();

    // The notes on the archive the volume was made from, each "SOURCE: NOTE".
    [[nodiscard]] const std::vector<std::string>& sourceNotes() const { return sourceNotes_; }

    [[nodiscard]] ByteView image() const { return volume_.image(); }
    [[nodiscard]] const lif::VolumeLayout& volume() const { return volume_; }

  private:
    PackRun(lif::VolumeLayout volume, Settings settings, bool created)
        : volume_(std::move(volume)), settings_(std::move(settings)), created_(created) {}

    lif::VolumeLayout volume_;
    Settings settings_;
    ReadVolume read_;  // the volume's bytes the layout does not hold
    // Adds a refusal: its console line to errors_, itself to problems_.
    void refuse(Problem problem);

    bool created_ = false;  // a new volume, which the run is asked to make
    std::vector<NamedInput> inputs_;
    std::vector<std::string> errors_;
    std::vector<Problem> problems_;
    std::vector<std::string> sourceNotes_;
};

}  // namespace lifcard::diskpack
