// diskpeel's run on bytes: the volume file taken as a volume or as a lone LIF file, the report
// lines that open the run, and the step each unpacked slot takes (its entry line, its planned
// output and the standard-error line that goes with it). Its callers do the rest: diskpeel's main
// reads the volume and writes the outputs, the page hands the bytes it holds and offers the
// outputs for download.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "diskpeel/extraction.hpp"
#include "lif/formats.hpp"
#include "lif/volume.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::diskpeel {

// A volume file as the run reads it.
struct OpenedVolume {
    // A file that is no volume but a lone LIF file, read as a volume of one entry.
    std::optional<LoneFileVolume> lone;
    ByteBuffer image;  // the volume image, padded to the minimum size; empty for a lone file
    lif::VolumeHeader volume;
    // What the run prints before its work: the volume header report, or the lone file's line.
    std::vector<std::string> opening;
    // Why the file is not taken (it is neither a LIF volume nor a lone LIF file).
    std::optional<std::string> refusal;
    // The findings of the LIF rules over the file as it stands, when they were asked for.
    std::vector<lif::Finding> findings;

    // The size of the bytes walked: the image the volume is read as (the file padded to the
    // minimum size), also where `image` holds only its beginning (openVolumeBeginning).
    std::uint64_t imageSize = 0;

    // The bytes the directory walk and the outputs read.
    [[nodiscard]] ByteView walked() const { return lone ? ByteView(lone->image) : ByteView(image); }
};

// The volume file `content`; with `checking`, its findings as well. The VolumeID decides first,
// however short the file: a volume is read padded with zeros, and anything else may be a lone
// LIF file.
OpenedVolume openVolume(ByteBuffer content, bool checking);

// How many first bytes of a volume file of `fileSize` bytes, whose first bytes are `start`,
// hold the header and the directory of the image it is read as: all that a listing reads of
// it but the LEX and ROM bodies. Nothing when `start` (its first block, or the whole file when
// shorter) opens no LIF volume: the file is then read whole, as a lone LIF file or refused.
std::optional<std::uint64_t> listedBytes(ByteView start, std::uint64_t fileSize);

// The volume file of `fileSize` bytes whose first listedBytes() bytes are `beginning`: the same
// volume as openVolume() makes of the whole file (the image padded only as far as it holds
// the directory), for a listing, which reads the bodies it shows from the file.
OpenedVolume openVolumeBeginning(ByteBuffer beginning, std::uint64_t fileSize);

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
