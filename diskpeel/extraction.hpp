// The volume extraction core: the image as the run sees it, and what each slot of the
// directory becomes (its name, its extraction mode and its bytes), with the run's memory of
// what it already wrote.
//
// The core works on bytes in memory and never prints or writes: the run walks the directory
// (lif::DirectoryWalk), plans each slot's output here, prints its entry line and stores it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "common/held_form.hpp"
#include "common/name_set.hpp"
#include "common/names.hpp"
#include "common/result.hpp"
#include "lif/formats.hpp"
#include "lif/image_bytes.hpp"
#include "lif/output_name.hpp"

namespace lifcard::diskpeel {

// The smallest image the walk sees: 2464 blocks, the size of an HP-71 disk.
inline constexpr std::size_t minimumImageSize = 630784;

// The image of a volume file: all of its bytes, followed by zeros up to the minimum size.
ByteBuffer volumeImage(ByteBuffer fileContent);

// Where an entry's body lies in the image: its blocks, cut at the image end.
struct BodyRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    [[nodiscard]] bool empty() const { return end <= start; }
};

// What one slot that holds a file becomes.
struct PlannedOutput {
    lif::DirectorySlot slot;
    lif::FileTypeRule rule;  // extension and extraction mode of its type
    std::string plainName;   // the trimmed entry name made plain, followed by the extension
    std::string name;        // the name written: plainName, or STEM~N.EXT when that was taken
    BodyRange body;
    std::uint64_t number = 0;      // the N of STEM~N.EXT, or 0 for plainName
    std::uint64_t namesTried = 0;  // the names looked up to find `name`: the search's work
};

// Why a slot's output is not written, and the name it would have had.
struct OutputRefusal {
    std::string name;     // the output's name (its plain name for an overlapping body)
    std::string message;  // "its body overlaps an earlier entry's", or what keeps the name
};

// The output file name of an entry: the trimmed entry name made plain, followed by the
// extension; on Windows a stem that names a device gets "_" appended (CON.TXT -> CON_.TXT).
using lif::outputName;

// What each entry is written as: by its type (text types as text, ROM types as their bare
// body, all others as LIF files), or every entry as a LIF file, the stored bytes as they stand
// (named by lif::lifFileExtension, so that no LIF file is taken for text).
enum class OutputForms { byType, lifFiles };

// One run over a volume: plans each slot's output and remembers what the run wrote, so that
// no output replaces an earlier one of the same run and no body is written twice. Listing a
// volume and unpacking it plan alike: the listing tells exactly what a run would do.
class ExtractionRun {
  public:
    // Why the output directory keeps the output's name from it (the volume itself stands there,
    // a file the user may not write, a directory, a file the output policy keeps from an output
    // of its form), asked without writing; nothing when the output may take the name.
    using TargetCheck = std::function<std::optional<std::string>(const PlannedOutput& output)>;
    // The key under which the directory tells names apart: two names with the same key name
    // the same file. By default the names' own bytes, or on Windows the names with their ASCII
    // letters upper-cased; the programs pass the file system's own comparison (fileNameKey).
    using NameKey = std::function<std::string(std::string_view name)>;

    explicit ExtractionRun(ByteView image, NameRules rules = hostNameRules, TargetCheck target = {},
                           NameKey nameKey = {}, OutputForms forms = OutputForms::byType,
                           std::optional<std::uint64_t> fileBytes = {})
        : ExtractionRun(std::uint64_t{image.size()}, rules, std::move(target), std::move(nameKey),
                        forms, fileBytes) {}
    // The run over an image of `imageSize` bytes: planning reads none of them, so that a run
    // over an image held in part plans the same outputs. `fileBytes` are the bytes of it that the
    // volume file holds (the rest is the zeros a short file is padded with); when not given,
    // every body is read as far as the image holds it.
    explicit ExtractionRun(std::uint64_t imageSize, NameRules rules = hostNameRules,
                           TargetCheck target = {}, NameKey nameKey = {},
                           OutputForms forms = OutputForms::byType,
                           std::optional<std::uint64_t> fileBytes = {})
        : imageSize_(imageSize),
          fileBytes_(fileBytes),
          rules_(rules),
          target_(std::move(target)),
          nameKey_(std::move(nameKey)),
          forms_(forms) {}

    // The output of `slot`; refused when the volume file ends before the end of its body (an
    // output is never a file completed with zeros), when its body overlaps a non-empty body
    // that an earlier output of this run was written from (which bounds what a volume can make
    // the run write to about its own size), or when the target check keeps its name. A name an
    // earlier output of the run took becomes STEM~N.EXT, with the smallest N from 2 up that is
    // still free.
    [[nodiscard]] Result<PlannedOutput, OutputRefusal> plan(const lif::DirectorySlot& slot) const;

    // Notes that `output` was written: its name is taken and its body is spent.
    void written(const PlannedOutput& output);

  private:
    [[nodiscard]] std::string nameKey(std::string_view name) const;
    [[nodiscard]] bool overlapsWritten(const BodyRange& body) const;

    std::uint64_t imageSize_;
    std::optional<std::uint64_t> fileBytes_;
    NameRules rules_;
    TargetCheck target_;
    NameKey nameKey_;
    OutputForms forms_;
    NameSet writtenNames_;  // compared as the file system compares
    // The bodies written from, disjoint: those that came after every earlier one, in block
    // order (a volume's bodies mostly come so), and the others, start -> end.
    std::vector<BodyRange> spentInOrder_;
    std::map<std::uint64_t, std::uint64_t> spentOutOfOrder_;
    // The N last written for a plain name, by its key: every N from 2 up to it is taken (names
    // are only ever added), so the next search starts after it and a volume of one name
    // thousands of times over is planned in linear time.
    std::map<std::string, std::uint64_t> lastNumbers_;
};

// A lone LIF file read as a volume of one entry: an image that holds its body from block 1 on,
// and the slot of its entry, whose 32 bytes are written as they stand while its StartRecord, for
// the walk alone, names block 1. Its body is what the file holds: a file cut at the end of its
// announced body gives that much.
struct LoneFileVolume {
    ByteBuffer image;
    ByteBuffer entryBytes;  // the slot's bytes view these
    lif::DirectorySlot slot;
};

// The volume of one entry that `file` is, when it is a lone LIF file (lif::recogniseLoneLifFile).
std::optional<LoneFileVolume> loneFileVolume(ByteView file);

// The form the output's first bytes make it (heldFormOf): what a file at its name may hold for
// the output to replace it; nothing when the image's bytes cannot be read.
std::optional<HeldForm> outputForm(const lif::ImageBytes& image, const PlannedOutput& output);
inline HeldForm outputForm(ByteView image, const PlannedOutput& output) {
    return *outputForm(lif::ImageBytes(image), output);
}

// Hands the bytes written for `output` to `take`, piece by piece, until it returns false: a
// text type's lines each followed by CR LF, a ROM type's bare body, or every other type's 32
// entry bytes followed by its body. The body is read from `image` a piece of at most
// outputPieceBytes at a time, so that no output is held whole; a piece lasts until `take`
// returns. False when a piece cannot be read (the pieces before it were handed over).
inline constexpr std::uint64_t outputPieceBytes = std::uint64_t{1} << 20U;
bool outputPieces(const lif::ImageBytes& image, const PlannedOutput& output,
                  const std::function<bool(ByteView)>& take);
// The same over an image held whole, every piece a view into it.
inline void outputPieces(ByteView image, const PlannedOutput& output,
                         const std::function<void(ByteView)>& take) {
    static_cast<void>(outputPieces(lif::ImageBytes(image), output, [&](ByteView piece) {
        take(piece);
        return true;
    }));
}

// True when `output` is a text whose last record runs past its body's blocks and was cut at
// their end (the blocks after a body are another file's, or free).
bool textRecordCut(const lif::ImageBytes& image, const PlannedOutput& output);

// The same bytes in one buffer.
ByteBuffer extractedFileBytes(ByteView image, const PlannedOutput& output);

}  // namespace lifcard::diskpeel
