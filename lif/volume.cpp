// The layout of a LIF volume being written: media, free space, placement and compacting.
#include "lif/volume.hpp"

#include <algorithm>
#include <utility>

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

// The first block after the directory, where the bodies begin.
std::uint64_t firstBodyBlockOf(const VolumeHeader& volume) {
    return std::uint64_t{volume.directoryStart} + volume.directoryBlocks;
}

// What a volume's head tells of its layout: its header, its size in blocks (what its geometry
// says, or what the image holds when that is more) and the slots of its directory that `image`
// holds; refused unless its VolumeID is 8000 and its directory lies after the header and inside
// the image (or, with `unusedRest`, inside the `imageBytes` bytes of the whole image).
struct VolumeHead {
    VolumeHeader header;
    std::uint64_t totalBlocks = 0;
    std::uint64_t heldSlots = 0;
};

Result<VolumeHead, Refusal> readVolumeHead(ByteView image, std::uint64_t imageBytes,
                                           bool unusedRest) {
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image);
    if (!volume) {
        return Refusal{"shorter than a volume header (" + std::to_string(image.size()) + " bytes)"};
    }
    if (volume->volumeId != lifVolumeId) {
        return Refusal{"not a LIF volume (VolumeID other than 8000)"};
    }
    if (volume->directoryStart == 0) {
        return Refusal{"its directory starts at block 0, over the volume header"};
    }
    if (volume->directoryEnd() > (unusedRest ? imageBytes : image.size())) {
        return Refusal{"its directory does not lie inside the image"};
    }
    if (imageBytes > blocksToBytes(largestVolumeBlocks)) {
        return Refusal{"larger than the largest volume taken (" +
                       std::to_string(largestVolumeBlocks) + " blocks)"};
    }
    VolumeHead head{
        *volume,
        std::min<std::uint64_t>(std::max(geometryBlocks(*volume), blocksFor(imageBytes)),
                                largestVolumeBlocks),
        0};
    if (image.size() > volume->directoryOffset()) {
        head.heldSlots = (std::min<std::uint64_t>(image.size(), volume->directoryEnd()) -
                          volume->directoryOffset()) /
                         entry::size;
    }
    return head;
}

// Reads the types of the slots `head` holds, in order: calls file(slot) for each slot before
// the end marker that holds a file (neither purged nor unused) and behindEnd(slot, type) for
// each slot behind it that is not unused (a deleted file, or a purged slot). Returns the end
// marker: the first unused slot, or the first slot not held when there is none.
template <typename File, typename BehindEnd>
std::uint64_t readSlots(ByteView image, const VolumeHead& head, File&& file,
                        BehindEnd&& behindEnd) {
    std::optional<std::uint64_t> endMarker;
    for (std::uint64_t slot = 0; slot < head.heldSlots; ++slot) {
        const auto type = static_cast<std::uint16_t>(
            readBigEndian(image,
                          head.header.directoryOffset() + slot * entry::size + entry::fileType,
                          entry::fileTypeWidth)
                .value_or(0));
        if (!endMarker && type == type::unusedSlot) {
            endMarker = slot;
        } else if (endMarker && type != type::unusedSlot) {
            behindEnd(slot, type);
        } else if (!isEmptySlot(type)) {
            file(slot);
        }
    }
    return endMarker.value_or(head.heldSlots);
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

std::uint32_t defaultDirectoryBlocks(const Medium& medium) {
    return medium.directoryBlocks != 0 ? medium.directoryBlocks
                                       : defaultDirectoryBlocks(medium.blocks());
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

bool holdsEndMarker(ByteView image, const VolumeHeader& volume, std::uint64_t from) {
    const std::uint64_t start = std::max(from, volume.directoryOffset());
    // From the first slot that starts at or after `from`.
    std::uint64_t offset =
        volume.directoryOffset() +
        (start - volume.directoryOffset() + entry::size - 1) / entry::size * entry::size;
    for (; offset + entry::size <= std::min<std::uint64_t>(image.size(), volume.directoryEnd());
         offset += entry::size) {
        if (readBigEndian(image, offset + entry::fileType, entry::fileTypeWidth) ==
            type::unusedSlot) {
            return true;
        }
    }
    return false;
}

bool unusedSlotsOnly(ByteView bytes) {
    // Compared a block at a time with a block of unused slots, which takes the library's
    // comparison of many bytes at once: a directory of thousands of blocks is seen in microseconds.
    static constexpr std::array<std::uint8_t, blockSize> unusedBlock = [] {
        std::array<std::uint8_t, blockSize> block{};
        block.fill(unusedSlotByte);
        return block;
    }();
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), unusedBlock.size());
        if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                        unusedBlock.begin())) {
            return false;
        }
        bytes = bytes.subspan(count);
    }
    return true;
}

BlockOccupancy::BlockOccupancy(std::uint64_t firstBodyBlock, std::uint64_t totalBlocks,
                               std::vector<BlockRange> bodies)
    : firstBodyBlock_(firstBodyBlock), totalBlocks_(totalBlocks) {
    // In block order each body merges with the last range or follows it.
    std::sort(bodies.begin(), bodies.end(),
              [](const BlockRange& a, const BlockRange& b) { return a.start < b.start; });
    for (const BlockRange& body : bodies) {
        occupy(body);
    }
}

void BlockOccupancy::occupy(BlockRange body) {
    const std::uint64_t start = std::max<std::uint64_t>(body.start, firstBodyBlock_);
    const std::uint64_t end = std::min<std::uint64_t>(body.end(), totalBlocks_);
    if (body.length == 0 && body.start >= firstBodyBlock_) {
        emptyBodies_.insert(body.start);
    }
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

std::vector<BlockRange> BlockOccupancy::freeGaps() const {
    std::vector<BlockRange> gaps;
    const auto addGap = [&](std::uint64_t from, std::uint64_t to) {
        for (auto pin = emptyBodies_.upper_bound(from); pin != emptyBodies_.end() && *pin < to;
             ++pin) {
            gaps.push_back({from, *pin - from});
            from = *pin;
        }
        gaps.push_back({from, to - from});
    };
    std::uint64_t position = firstBodyBlock_;
    for (const BlockRange& body : occupied_) {
        if (body.start > position) {
            addGap(position, body.start);
        }
        position = std::max(position, body.end());
    }
    if (position < totalBlocks_) {
        addGap(position, totalBlocks_);
    }
    return gaps;
}

VolumeUsage BlockOccupancy::usage(std::uint64_t files) const {
    VolumeUsage usage;
    usage.files = files;
    usage.totalBlocks = totalBlocks_;
    for (const BlockRange& gap : freeGaps()) {
        usage.freeBlocks += gap.length;
        usage.largestGap = std::max(usage.largestGap, gap.length);
        // A gap split where an empty body stands is one run of free blocks all the same.
        if (!usage.freeRuns.empty() && usage.freeRuns.back().end() == gap.start) {
            usage.freeRuns.back().length += gap.length;
        } else if (gap.length > 0) {
            usage.freeRuns.push_back(gap);
        }
    }
    const std::uint64_t bodyArea =
        totalBlocks_ > firstBodyBlock_ ? totalBlocks_ - firstBodyBlock_ : 0;
    usage.usedBlocks = bodyArea - usage.freeBlocks;
    return usage;
}

Result<VolumeUsage, Refusal> volumeUsage(ByteView beginning, std::uint64_t imageBytes) {
    imageBytes = std::max<std::uint64_t>(imageBytes, beginning.size());
    Result<VolumeHead, Refusal> head = readVolumeHead(beginning, imageBytes, false);
    if (!head.ok()) {
        return head.error();
    }
    // Only where each body lies is read of an entry.
    const std::uint64_t directory = head.value().header.directoryOffset();
    std::vector<BlockRange> bodies;
    readSlots(
        beginning, head.value(),
        [&](std::uint64_t slot) {
            const std::uint64_t at = directory + slot * entry::size;
            bodies.push_back(
                {readBigEndian(beginning, at + entry::startRecord, entry::startRecordWidth)
                     .value_or(0),
                 readBigEndian(beginning, at + entry::fileLength, entry::fileLengthWidth)
                     .value_or(0)});
        },
        [](std::uint64_t, std::uint16_t) {});
    const std::uint64_t files = bodies.size();
    return BlockOccupancy(firstBodyBlockOf(head.value().header), head.value().totalBlocks,
                          std::move(bodies))
        .usage(files);
}

VolumeLayout::VolumeLayout(VolumeHeader header, ByteBuffer image, std::uint64_t totalBlocks)
    : header_(std::move(header)),
      image_(std::move(image)),
      totalBlocks_(totalBlocks),
      slotCount_(std::uint64_t{header_.directoryBlocks} * entriesPerBlock),
      occupancy_(firstBodyBlockOf(header_), totalBlocks) {}

VolumeLayout VolumeLayout::create(const VolumeHeader& volume, std::uint32_t totalBlocks) {
    VolumeLayout layout(volume, ByteBuffer(blocksToBytes(totalBlocks), 0), totalBlocks);
    layout.endMarker_ = 0;
    layout.writeHeader();
    layout.header_ = parseVolumeHeader(layout.image_).value_or(volume);  // the label as written
    std::fill(layout.image_.begin() + static_cast<std::ptrdiff_t>(volume.directoryOffset()),
              layout.image_.begin() + static_cast<std::ptrdiff_t>(volume.directoryEnd()),
              unusedSlotByte);
    return layout;
}

Result<VolumeLayout, Refusal> VolumeLayout::open(ByteBuffer image) {
    const std::uint64_t imageBytes = image.size();
    return open(std::move(image), imageBytes);
}

Result<VolumeLayout, Refusal> VolumeLayout::open(ByteBuffer image, std::uint64_t imageBytes) {
    return openHead(std::move(image), imageBytes, false);
}

Result<VolumeLayout, Refusal> VolumeLayout::openUnusedRest(ByteBuffer beginning,
                                                           std::uint64_t imageBytes) {
    return openHead(std::move(beginning), imageBytes, true);
}

Result<VolumeLayout, Refusal> VolumeLayout::openHead(ByteBuffer image, std::uint64_t imageBytes,
                                                     bool unusedRest) {
    imageBytes = std::max<std::uint64_t>(imageBytes, image.size());
    Result<VolumeHead, Refusal> read = readVolumeHead(image, imageBytes, unusedRest);
    if (!read.ok()) {
        return read.error();
    }
    const VolumeHead& head = read.value();
    const bool holdsBodies = !unusedRest && image.size() >= imageBytes;
    VolumeLayout layout(head.header, std::move(image), head.totalBlocks);
    layout.unusedRest_ = unusedRest;
    layout.endMarker_ = readSlots(
        layout.image_, head,
        [&layout](std::uint64_t slot) {
            // The slots come in order: each entry goes at the end, found without a search.
            layout.files_.emplace_hint(
                layout.files_.end(), slot,
                *parseDirectoryEntry(layout.image_, layout.slotOffset(slot)));
        },
        [&layout](std::uint64_t slot, std::uint16_t type) {
            layout.clearedSlots_ += type == type::emptySlot ? 0 : 1;
            layout.markUnused(slot);
        });
    if (!holdsBodies) {
        // The bodies are not held: what `beginning` holds past the directory is dropped, so that
        // no reader takes part of a body for the whole of it.
        layout.holdsBodies_ = false;
        layout.imageBytes_ = imageBytes;
        layout.image_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
            layout.image_.size(), head.header.directoryOffset() + head.heldSlots * entry::size)));
    }
    layout.reindex();
    return layout;
}

std::uint64_t VolumeLayout::slotOffset(std::uint64_t slot) const {
    return header_.directoryOffset() + slot * entry::size;
}

std::uint64_t VolumeLayout::firstBodyBlock() const {
    return firstBodyBlockOf(header_);
}

ByteView VolumeLayout::slotBytes(std::uint64_t slot) const {
    if (slotOffset(slot) + entry::size > image_.size()) {
        return unusedSlotBytes;  // in the unused rest of a directory held in part
    }
    return ByteView(image_).subspan(static_cast<std::size_t>(slotOffset(slot)), entry::size);
}

std::optional<std::uint64_t> VolumeLayout::findFile(std::string_view name) const {
    const NameIndex& names = nameIndex();
    const auto found = names.find(trimmedName(name));
    return found == names.end() || found->second.empty() ? std::nullopt
                                                         : std::optional(*found->second.begin());
}

std::vector<std::uint64_t> VolumeLayout::filesNamed(std::string_view name) const {
    const NameIndex& names = nameIndex();
    const auto found = names.find(trimmedName(name));
    return found == names.end()
               ? std::vector<std::uint64_t>{}
               : std::vector<std::uint64_t>(found->second.begin(), found->second.end());
}

const VolumeLayout::NameIndex& VolumeLayout::nameIndex() const {
    if (!names_) {
        NameIndex& names = names_.emplace();
        for (const auto& [slot, entry] : files_) {
            names[std::string(trimmedName(entry.fileName))].insert(slot);
        }
    }
    return *names_;
}

void VolumeLayout::reindex() {
    names_.reset();
    std::vector<BlockRange> bodies;
    bodies.reserve(files_.size());
    for (const auto& [slot, entry] : files_) {
        bodies.push_back({entry.startRecord, entry.fileLength});
    }
    occupancy_ = BlockOccupancy(firstBodyBlock(), totalBlocks_, std::move(bodies));
}

VolumeUsage VolumeLayout::usage() const {
    return occupancy_.usage(files_.size());
}

void VolumeLayout::reach(std::uint64_t bytes) {
    if (image_.size() < bytes) {
        image_.resize(static_cast<std::size_t>(bytes), 0);
    }
}

void VolumeLayout::holdSlot(std::uint64_t slot) {
    const std::uint64_t slotEnd = slotOffset(slot) + entry::size;
    if (slotEnd <= image_.size() || slotEnd > header_.directoryEnd()) {
        return;
    }
    // The blocks up to the slot's, all unused slots.
    const std::uint64_t blockEnd = (slotEnd + blockSize - 1) / blockSize * blockSize;
    image_.resize(static_cast<std::size_t>(std::min(blockEnd, header_.directoryEnd())),
                  unusedSlotByte);
}

void VolumeLayout::writeEntry(std::uint64_t slot, const DirectoryEntry& entry) {
    holdSlot(slot);
    const auto bytes = encodeDirectoryEntry(entry);
    std::copy(bytes.begin(), bytes.end(),
              image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(slot)));
}

void VolumeLayout::writeHeader() {
    const auto bytes = encodeVolumeHeader(header_);
    std::copy(bytes.begin(), bytes.end(), image_.begin());
}

void VolumeLayout::markUnused(std::uint64_t slot) {
    holdSlot(slot);
    const auto at = image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(slot));
    std::fill(at, at + entry::size, unusedSlotByte);
}

void VolumeLayout::moveSlot(std::uint64_t from, std::uint64_t to) {
    holdSlot(std::max(from, to));
    const auto bytes = image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(from));
    std::copy(bytes, bytes + entry::size,
              image_.begin() + static_cast<std::ptrdiff_t>(slotOffset(to)));
    auto node = files_.extract(from);
    if (node) {
        if (names_) {
            std::set<std::uint64_t>& slots =
                (*names_)[std::string(trimmedName(node.mapped().fileName))];
            slots.erase(from);
            slots.insert(to);
        }
        node.key() = to;
        files_.insert(std::move(node));
    }
}

// The slot a new entry whose body starts at `start` takes so that the directory stays in block
// order: after every file whose body starts before it (or at it, when that body is empty) and
// before the others. A purged slot there is taken; else the later entries move down one slot,
// into the first purged slot after them or over the end marker; else, at the end of a full
// directory, earlier entries move up one slot over the last purged slot before the place.
// Nothing when no slot is left.
std::optional<std::uint64_t> VolumeLayout::slotFor(std::uint64_t start) {
    std::optional<std::uint64_t> previous;
    std::optional<std::uint64_t> next;
    for (const auto& [slot, entry] : files_) {
        if (entry.startRecord > start || (entry.startRecord == start && entry.fileLength > 0)) {
            next = slot;
            break;
        }
        previous = slot;
    }
    const std::uint64_t place = previous ? *previous + 1 : 0;
    if (place < next.value_or(endMarker_)) {
        return place;  // a purged slot
    }
    std::uint64_t free = place;
    while (free < endMarker_ && files_.contains(free)) {
        ++free;
    }
    if (free < slotCount_) {
        if (free == endMarker_) {
            ++endMarker_;
            if (endMarker_ < slotCount_) {
                markUnused(endMarker_);
            }
        }
        for (std::uint64_t slot = free; slot > place; --slot) {
            moveSlot(slot - 1, slot);
        }
        return place;
    }
    free = place;
    while (free > 0 && files_.contains(free - 1)) {
        --free;
    }
    if (free == 0) {
        return std::nullopt;
    }
    for (std::uint64_t slot = free - 1; slot + 1 < place; ++slot) {
        moveSlot(slot + 1, slot);
    }
    return place - 1;
}

bool VolumeLayout::isFree(const BlockRange& range) const {
    const std::vector<BlockRange> gaps = occupancy_.freeGaps();
    return std::any_of(gaps.begin(), gaps.end(), [&](const BlockRange& gap) {
        return range.start >= gap.start && range.end() <= gap.end();
    });
}

Result<std::uint64_t, Refusal> VolumeLayout::add(DirectoryEntry entry, ByteView body,
                                                 std::optional<std::uint32_t> wantedStart,
                                                 const std::vector<BlockRange>& reserved) {
    if (endMarker_ == slotCount_ && files_.size() == slotCount_) {
        return Refusal{"the directory is full (" + std::to_string(slotCount_) + " entries)"};
    }
    const std::uint64_t blocks = blocksFor(body.size());
    std::optional<std::uint64_t> start;
    const auto overlapsReserved = [&](const BlockRange& place) {
        return std::any_of(reserved.begin(), reserved.end(), [&](const BlockRange& range) {
            return range.length > 0 && place.start < range.end() && range.start < place.end() &&
                   !(range.start == place.start && range.length == place.length);
        });
    };
    if (wantedStart && isFree({*wantedStart, blocks}) &&
        !overlapsReserved({*wantedStart, blocks})) {
        start = *wantedStart;
    }
    if (!start) {
        // The first place in a gap that holds the body and reaches into no reserved range.
        std::vector<BlockRange> kept = reserved;
        std::sort(kept.begin(), kept.end(),
                  [](const BlockRange& a, const BlockRange& b) { return a.start < b.start; });
        for (const BlockRange& gap : occupancy_.freeGaps()) {
            std::uint64_t from = gap.start;
            for (const BlockRange& range : kept) {
                if (range.length == 0 || range.end() <= from) {
                    continue;
                }
                if (range.start >= from + blocks) {
                    break;
                }
                from = range.end();
            }
            if (from + blocks <= gap.end()) {
                start = from;
                break;
            }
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
                               " free but at most " + std::to_string(now.largestGap) + " together",
                           Remedy::compact};
        }
        return Refusal{"the volume is full: it needs " + std::to_string(blocks) + " blocks, " +
                       std::to_string(now.freeBlocks) + " are free"};
    }
    const std::optional<std::uint64_t> slot = slotFor(*start);
    if (!slot) {
        return Refusal{"the directory is full (" + std::to_string(slotCount_) + " entries)"};
    }
    entry.startRecord = static_cast<std::uint32_t>(*start);
    entry.fileLength = static_cast<std::uint32_t>(blocks);
    if (holdsBodies_) {
        reach(blocksToBytes(entry.startRecord + entry.fileLength));
        const auto bodyAt = image_.begin() + static_cast<std::ptrdiff_t>(entry.bodyStart());
        std::copy(body.begin(), body.end(), bodyAt);
        std::fill(bodyAt + static_cast<std::ptrdiff_t>(body.size()),
                  bodyAt + static_cast<std::ptrdiff_t>(entry.bodyLength()), 0);
    } else {
        // As reach() grows a held image, to the end of the body (or to where an empty one
        // stands).
        imageBytes_ = std::max(imageBytes_, entry.bodyStart() + entry.bodyLength());
        if (entry.fileLength > 0) {
            PlacedBody& placed = placed_.emplace_back(PlacedBody{
                entry.bodyStart(), ByteBuffer(static_cast<std::size_t>(entry.bodyLength()), 0)});
            std::copy(body.begin(), body.end(), placed.bytes.begin());
        }
    }
    writeEntry(*slot, entry);
    files_[*slot] = entry;
    if (names_) {
        (*names_)[std::string(trimmedName(entry.fileName))].insert(*slot);
    }
    occupancy_.occupy({entry.startRecord, entry.fileLength});
    return *slot;
}

void VolumeLayout::remove(std::uint64_t slot) {
    holdSlot(slot);
    files_.erase(slot);
    reindex();
    image_[static_cast<std::size_t>(slotOffset(slot) + entry::fileType)] = 0;
    image_[static_cast<std::size_t>(slotOffset(slot) + entry::fileType + 1)] = 0;
}

void VolumeLayout::rename(std::uint64_t slot, std::string_view name) {
    DirectoryEntry& entry = files_.at(slot);
    if (names_) {
        (*names_)[std::string(trimmedName(entry.fileName))].erase(slot);
    }
    entry.fileName = std::string(name);
    entry.fileName.resize(entry::fileNameWidth, ' ');
    writeEntry(slot, entry);
    if (names_) {
        (*names_)[std::string(trimmedName(entry.fileName))].insert(slot);
    }
}

void VolumeLayout::setLabel(std::string_view label) {
    header_.volumeLabel = std::string(label);
    writeHeader();
    header_ = parseVolumeHeader(image_).value_or(header_);
}

Result<bool, Refusal> VolumeLayout::compact() {
    if (!holdsBodies_) {
        return Refusal{"the bodies are not read: compacting moves them"};
    }
    std::uint64_t next = firstBodyBlock();
    for (const auto& [slot, entry] : files_) {
        // A body past the largest volume the suite edits (a header whose geometry claims more)
        // is no part of the image: moved, it would come back as zeros in place of its bytes.
        if (std::uint64_t{entry.startRecord} + entry.fileLength > totalBlocks_) {
            return Refusal{"the body of " + std::string(trimmedName(entry.fileName)) +
                           " lies past block " + std::to_string(totalBlocks_) +
                           ", where the volume ends"};
        }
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
    bool anyMoved = false;
    next = firstBodyBlock();
    for (const auto& [slot, entry] : files_) {
        DirectoryEntry placed = entry;
        placed.startRecord = static_cast<std::uint32_t>(next);
        anyMoved = anyMoved || placed.startRecord != entry.startRecord || slot != moved.size();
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
    endMarker_ = std::min<std::uint64_t>(files_.size(), slotCount_);
    reindex();
    return anyMoved;
}

}  // namespace lifcard::lif
