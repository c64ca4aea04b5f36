// The layout of a LIF volume being written: media, free space, placement and compacting.
#include "lif/volume.hpp"

#include <algorithm>

#include "common/names.hpp"

namespace lifcard::lif {

namespace {

constexpr std::uint32_t blocksPerDefaultEntry = 8;

std::uint64_t geometryBlocks(const VolumeHeader& volume) {
    return std::uint64_t{volume.tracksPerSurface} * volume.numberOfSurfaces * volume.blocksPerTrack;
}

std::string_view trimmedName(std::string_view name) {
    return trimControls(name);
}

}  // namespace

const Medium* mediumNamed(std::string_view name) {
    for (const Medium& medium : media) {
        if (upperCase(medium.name) == upperCase(name)) {
            return &medium;
        }
    }
    return nullptr;
}

Medium mediumOfBlocks(std::uint32_t blocks) {
    constexpr std::uint32_t track = 16;
    if (blocks % (2 * track) == 0) {
        return {"blocks", "", blocks / (2 * track), 2, track};
    }
    if (blocks % track == 0) {
        return {"blocks", "", blocks / track, 1, track};
    }
    return {"blocks", "", blocks, 1, 1};
}

std::uint32_t defaultDirectoryBlocks(std::uint32_t volumeBlocks) {
    const std::uint64_t entries =
        (std::uint64_t{volumeBlocks} + blocksPerDefaultEntry - 1) / blocksPerDefaultEntry;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, directoryBlocksFor(entries)));
}

VolumeHeader newVolumeHeader(const Medium& medium, std::uint32_t directoryBlocks,
                             std::string_view label, const CreationDateBytes& initialised) {
    VolumeHeader volume;
    volume.volumeId = lifVolumeId;
    volume.volumeLabel = std::string(label);
    volume.directoryStart = firstDirectoryBlock;
    volume.system3000Id = system3000IdOfLif;
    volume.directoryBlocks = directoryBlocks;
    volume.versionNumber = lifVersionNumber;
    volume.tracksPerSurface = medium.tracksPerSurface;
    volume.numberOfSurfaces = medium.numberOfSurfaces;
    volume.blocksPerTrack = medium.blocksPerTrack;
    volume.initialisationDate = initialised;
    return volume;
}

VolumeLayout::VolumeLayout(VolumeHeader header, ByteBuffer image, std::uint64_t totalBlocks)
    : header_(std::move(header)),
      image_(std::move(image)),
      totalBlocks_(totalBlocks),
      slotCount_(std::uint64_t{header_.directoryBlocks} * entriesPerBlock) {}

VolumeLayout VolumeLayout::create(const VolumeHeader& volume, std::uint32_t totalBlocks) {
    VolumeLayout layout(volume, ByteBuffer(blocksToBytes(totalBlocks), 0), totalBlocks);
    layout.writeHeader();
    layout.header_ = parseVolumeHeader(layout.image_).value_or(volume);  // the label as written
    std::fill(layout.image_.begin() + static_cast<std::ptrdiff_t>(volume.directoryOffset()),
              layout.image_.begin() + static_cast<std::ptrdiff_t>(volume.directoryEnd()),
              unusedSlotByte);
    return layout;
}

Result<VolumeLayout, Refusal> VolumeLayout::open(ByteBuffer image) {
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image);
    if (!volume || volume->volumeId != lifVolumeId) {
        return Refusal{"not a LIF volume (VolumeID " +
                       std::string(volume ? "other than 8000" : "missing") + ")"};
    }
    if (volume->directoryStart == 0 || volume->directoryEnd() > image.size()) {
        return Refusal{"its directory does not lie inside the image"};
    }
    if (image.size() > blocksToBytes(largestVolumeBlocks)) {
        return Refusal{"larger than the largest volume taken (" +
                       std::to_string(largestVolumeBlocks) + " blocks)"};
    }
    const std::uint64_t totalBlocks = std::min<std::uint64_t>(
        std::max(geometryBlocks(*volume), blocksFor(image.size())), largestVolumeBlocks);
    VolumeLayout layout(*volume, std::move(image), totalBlocks);
    for (std::uint64_t slot = 0; slot < layout.slotCount_; ++slot) {
        const std::optional<DirectoryEntry> entry =
            parseDirectoryEntry(layout.image_, layout.slotOffset(slot));
        if (entry && !isEmptySlot(entry->fileType)) {
            layout.files_.emplace(slot, *entry);
        }
    }
    layout.reindex();
    return layout;
}

std::uint64_t VolumeLayout::slotOffset(std::uint64_t slot) const {
    return header_.directoryOffset() + slot * entry::size;
}

std::uint64_t VolumeLayout::firstBodyBlock() const {
    return std::uint64_t{header_.directoryStart} + header_.directoryBlocks;
}

ByteView VolumeLayout::slotBytes(std::uint64_t slot) const {
    return ByteView(image_).subspan(static_cast<std::size_t>(slotOffset(slot)), entry::size);
}

std::optional<std::uint64_t> VolumeLayout::findFile(std::string_view name) const {
    const auto found = names_.find(trimmedName(name));
    return found == names_.end() || found->second.empty() ? std::nullopt
                                                          : std::optional(*found->second.begin());
}

void VolumeLayout::reindex() {
    occupied_.clear();
    names_.clear();
    std::vector<BlockRange> bodies;
    bodies.reserve(files_.size());
    for (const auto& [slot, entry] : files_) {
        bodies.push_back({entry.startRecord, entry.fileLength});
        names_[std::string(trimmedName(entry.fileName))].insert(slot);
    }
    std::sort(bodies.begin(), bodies.end(),
              [](const BlockRange& a, const BlockRange& b) { return a.start < b.start; });
    for (const BlockRange& body : bodies) {
        occupy(body);
    }
    filledBefore_ = 0;
    while (files_.contains(filledBefore_)) {
        ++filledBefore_;
    }
}

// Bodies reaching past the volume or into the directory count only where they lie inside it.
void VolumeLayout::occupy(BlockRange body) {
    const std::uint64_t start = std::max<std::uint64_t>(body.start, firstBodyBlock());
    const std::uint64_t end = std::min<std::uint64_t>(body.end(), totalBlocks_);
    if (start >= end) {
        return;
    }
    // The first range that ends at or after the start, and every one that begins by the end,
    // merge with the body.
    auto first = std::lower_bound(
        occupied_.begin(), occupied_.end(), start,
        [](const BlockRange& range, std::uint64_t at) { return range.end() < at; });
    auto last = first;
    BlockRange merged{start, end - start};
    while (last != occupied_.end() && last->start <= end) {
        const std::uint64_t mergedEnd = std::max(merged.end(), last->end());
        merged.start = std::min(merged.start, last->start);
        merged.length = mergedEnd - merged.start;
        ++last;
    }
    first = occupied_.erase(first, last);
    occupied_.insert(first, merged);
}

// The free runs of blocks between the end of the directory and the end of the volume: what no
// file's body covers.
std::vector<BlockRange> VolumeLayout::freeGaps() const {
    std::vector<BlockRange> gaps;
    std::uint64_t position = firstBodyBlock();
    for (const BlockRange& body : occupied_) {
        if (body.start > position) {
            gaps.push_back({position, body.start - position});
        }
        position = std::max(position, body.end());
    }
    if (position < totalBlocks_) {
        gaps.push_back({position, totalBlocks_ - position});
    }
    return gaps;
}

VolumeUsage VolumeLayout::usage() const {
    VolumeUsage usage;
    usage.files = files_.size();
    for (const BlockRange& gap : freeGaps()) {
        usage.freeBlocks += gap.length;
        usage.largestGap = std::max(usage.largestGap, gap.length);
    }
    const std::uint64_t bodyArea =
        totalBlocks_ > firstBodyBlock() ? totalBlocks_ - firstBodyBlock() : 0;
    usage.usedBlocks = bodyArea - usage.freeBlocks;
    return usage;
}

std::optional<std::uint64_t> VolumeLayout::firstSlotWithoutFile() const {
    return filledBefore_ < slotCount_ ? std::optional(filledBefore_) : std::nullopt;
}

void VolumeLayout::reach(std::uint64_t bytes) {
    if (image_.size() < bytes) {
        image_.resize(static_cast<std::size_t>(bytes), 0);
    }
}

void VolumeLayout::writeEntry(std::uint64_t slot, const DirectoryEntry& entry) {
    const auto bytes = encodeDirectoryEntry(entry);
    std::copy(bytes.begin(), bytes.end(),
              image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(slot)));
}

void VolumeLayout::writeHeader() {
    const auto bytes = encodeVolumeHeader(header_);
    std::copy(bytes.begin(), bytes.end(), image_.begin());
}

Result<std::uint64_t, Refusal> VolumeLayout::add(DirectoryEntry entry, ByteView body,
                                                 std::optional<std::uint32_t> wantedStart,
                                                 std::optional<std::uint64_t> intoSlot) {
    const std::optional<std::uint64_t> slot = intoSlot ? intoSlot : firstSlotWithoutFile();
    if (!slot) {
        return Refusal{"the directory is full (" + std::to_string(slotCount_) + " entries)"};
    }
    const std::uint64_t blocks = blocksFor(body.size());
    const std::vector<BlockRange> gaps = freeGaps();
    std::optional<std::uint64_t> start;
    if (wantedStart && std::any_of(gaps.begin(), gaps.end(), [&](const BlockRange& gap) {
            return *wantedStart >= gap.start && *wantedStart + blocks <= gap.end();
        })) {
        start = *wantedStart;
    }
    if (!start) {
        const auto first = std::find_if(
            gaps.begin(), gaps.end(), [&](const BlockRange& gap) { return gap.length >= blocks; });
        if (first != gaps.end()) {
            start = first->start;
        }
    }
    if (!start && blocks == 0) {
        start = std::min<std::uint64_t>(firstBodyBlock(), totalBlocks_);
    }
    if (!start) {
        const VolumeUsage now = usage();
        if (now.freeBlocks >= blocks) {
            return Refusal{"no room in one piece: it needs " + std::to_string(blocks) +
                           " blocks, the volume has " + std::to_string(now.freeBlocks) +
                           " free but at most " + std::to_string(now.largestGap) +
                           " together (--compact joins them)"};
        }
        return Refusal{"the volume is full: it needs " + std::to_string(blocks) + " blocks, " +
                       std::to_string(now.freeBlocks) + " are free"};
    }
    entry.startRecord = static_cast<std::uint32_t>(*start);
    entry.fileLength = static_cast<std::uint32_t>(blocks);
    const bool wasUnused = readBigEndian(image_, slotOffset(*slot) + entry::fileType,
                                         entry::fileTypeWidth) == type::unusedSlot;
    reach(blocksToBytes(entry.startRecord + entry.fileLength));
    const auto bodyAt = image_.begin() + static_cast<std::ptrdiff_t>(entry.bodyStart());
    std::copy(body.begin(), body.end(), bodyAt);
    std::fill(bodyAt + static_cast<std::ptrdiff_t>(body.size()),
              bodyAt + static_cast<std::ptrdiff_t>(entry.bodyLength()), 0);
    writeEntry(*slot, entry);
    files_[*slot] = entry;
    names_[std::string(trimmedName(entry.fileName))].insert(*slot);
    occupy({entry.startRecord, entry.fileLength});
    while (files_.contains(filledBefore_)) {
        ++filledBefore_;
    }
    // The end of the directory moves on with the last entry: the slot after one that was
    // unused becomes unused in its turn, unless it holds a file.
    if (wasUnused && *slot + 1 < slotCount_ && !files_.contains(*slot + 1)) {
        const auto next = image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(*slot + 1));
        std::fill(next, next + entry::size, unusedSlotByte);
    }
    return *slot;
}

void VolumeLayout::remove(std::uint64_t slot) {
    files_.erase(slot);
    reindex();
    image_[static_cast<std::size_t>(slotOffset(slot) + entry::fileType)] = 0;
    image_[static_cast<std::size_t>(slotOffset(slot) + entry::fileType + 1)] = 0;
}

void VolumeLayout::rename(std::uint64_t slot, std::string_view name) {
    DirectoryEntry& entry = files_.at(slot);
    names_[std::string(trimmedName(entry.fileName))].erase(slot);
    entry.fileName = std::string(name);
    entry.fileName.resize(entry::fileNameWidth, ' ');
    writeEntry(slot, entry);
    names_[std::string(trimmedName(entry.fileName))].insert(slot);
}

void VolumeLayout::setLabel(std::string_view label) {
    header_.volumeLabel = std::string(label);
    writeHeader();
    header_ = parseVolumeHeader(image_).value_or(header_);
}

Result<bool, Refusal> VolumeLayout::compact() {
    std::uint64_t next = firstBodyBlock();
    for (const auto& [slot, entry] : files_) {
        next += entry.fileLength;
        if (next > totalBlocks_) {
            return Refusal{"the files do not fit one after another on the volume"};
        }
    }
    ByteBuffer compacted(image_.size(), 0);
    std::copy(image_.begin(),
              image_.begin() + static_cast<std::ptrdiff_t>(header_.directoryOffset()),
              compacted.begin());
    std::fill(compacted.begin() + static_cast<std::ptrdiff_t>(header_.directoryOffset()),
              compacted.begin() + static_cast<std::ptrdiff_t>(header_.directoryEnd()),
              unusedSlotByte);
    std::map<std::uint64_t, DirectoryEntry> moved;
    next = firstBodyBlock();
    for (const auto& [slot, entry] : files_) {
        DirectoryEntry placed = entry;
        placed.startRecord = static_cast<std::uint32_t>(next);
        next += entry.fileLength;
        if (compacted.size() < blocksToBytes(static_cast<std::uint32_t>(next))) {
            compacted.resize(
                static_cast<std::size_t>(blocksToBytes(static_cast<std::uint32_t>(next))), 0);
        }
        // The body's bytes that the image holds; blocks past its end stay zeros.
        const std::uint64_t from = std::min<std::uint64_t>(entry.bodyStart(), image_.size());
        const std::uint64_t to =
            std::min<std::uint64_t>(entry.bodyStart() + entry.bodyLength(), image_.size());
        std::copy(image_.begin() + static_cast<std::ptrdiff_t>(from),
                  image_.begin() + static_cast<std::ptrdiff_t>(to),
                  compacted.begin() + static_cast<std::ptrdiff_t>(placed.bodyStart()));
        const std::uint64_t newSlot = moved.size();
        const auto bytes = encodeDirectoryEntry(placed);
        // The entry's bytes as they stand, but for StartRecord.
        const ByteView old = slotBytes(slot);
        std::copy(old.begin(), old.end(),
                  compacted.begin() + static_cast<std::ptrdiff_t>(slotOffset(newSlot)));
        std::copy_n(bytes.begin() + entry::startRecord, entry::startRecordWidth,
                    compacted.begin() +
                        static_cast<std::ptrdiff_t>(slotOffset(newSlot) + entry::startRecord));
        moved.emplace(newSlot, placed);
    }
    image_ = std::move(compacted);
    files_ = std::move(moved);
    reindex();
    return true;
}

}  // namespace lifcard::lif
