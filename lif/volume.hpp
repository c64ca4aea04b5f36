// A LIF volume as a program that writes one sees it: the media a new volume is made for, the
// header of a new volume, and the layout of an image being edited (which slots hold files,
// where the free blocks lie, where a new body goes, purged slots, the end of the directory and
// compacting).
//
// The layout keeps the rules lif/volume_check.hpp checks:
// - The directory ends at its first unused slot (type 0xFFFF), for the HP-71 and for every LIF
//   tool. A slot before it holds a file unless its type is 0 (a purged slot, which keeps its
//   other bytes). Slots behind it hold no file: an opened volume has every one of them made
//   unused (the files some of them still held were deleted files that no reader counts), and
//   blocks claimed only by them are free.
// - Directory order is block order: a new body goes into the first gap that holds it, and its
//   entry into the place in the directory that keeps StartRecord order, later entries moving
//   down one slot (or earlier ones up, over a purged slot, when nothing follows).
// - A purged slot stays purged until a new entry takes it; the end marker moves on only over
//   the slot a new entry takes at the end of the directory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "lif/creation_date.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

inline constexpr std::uint32_t entriesPerBlock = blockSize / entry::size;

// The fixed header fields of a volume the suite creates.
inline constexpr std::uint32_t firstDirectoryBlock = 2;  // block 0 the header, block 1 unused
inline constexpr std::uint16_t system3000IdOfLif = 0x1000;
inline constexpr std::uint16_t lifVersionNumber = 1;

// The largest volume the suite builds or edits: 262,144 KiB, past every HP-IL medium.
inline constexpr std::uint32_t largestVolumeBlocks = std::uint32_t{1} << 20U;

// A medium a new volume is made for.
struct Medium {
    std::string_view name;  // as the command line names it
    std::string_view description;
    std::uint32_t tracksPerSurface = 0;
    std::uint32_t numberOfSurfaces = 0;
    std::uint32_t blocksPerTrack = 0;
    // The directory blocks that real volumes of the medium hold; 0 for a medium of no
    // known practice, whose directory follows defaultDirectoryBlocks.
    std::uint32_t directoryBlocks = 0;

    [[nodiscard]] constexpr std::uint32_t blocks() const {
        return tracksPerSurface * numberOfSurfaces * blocksPerTrack;
    }
};

// The media HP-71 users meet, the default first:
// - the HP 9114 double-sided disk: 77 tracks of 16 blocks on 2 surfaces, 2,464 blocks; the
//   disks HP-71 users wrote hold a directory of 63 blocks (504 entries);
// - the HP 82161 digital cassette: 2 tracks of 256 blocks, 512 blocks;
// - the HDRIVE1 disk that HP-IL disk emulators offer as their general-purpose drive: 655,360
//   bytes, 2,560 blocks, laid out as 80 tracks of 16 blocks on 2 surfaces; its images hold a
//   directory of 63 blocks, as the 9114 disk's;
// - the larger disks the same emulators mount in their HDRIVE1 drive, of 2, 4, 8 and 16 MB:
//   125 tracks of 64 blocks on 1, 2, 4 and 8 surfaces (8,000 to 64,000 blocks). The emulators
//   initialise them with 1,000 directory entries (2 MB) and 2,000 (the others), as they do the
//   smaller disks with 500: here 125 and 250 blocks, as 63 blocks (504 entries) hold the 500.
inline constexpr std::array media{
    Medium{"9114", "HP 9114 disk, 2464 blocks (the default)", 77, 2, 16, 63},
    Medium{"82161", "HP 82161 cassette, 512 blocks", 2, 1, 256},
    Medium{"hdrive1", "HDRIVE1 of HP-IL disk emulators, 2560 blocks", 80, 2, 16, 63},
    Medium{"hdrive2", "2 MB disk of HP-IL disk emulators, 8000 blocks", 125, 1, 64, 125},
    Medium{"hdrive4", "4 MB disk of HP-IL disk emulators, 16000 blocks", 125, 2, 64, 250},
    Medium{"hdrive8", "8 MB disk of HP-IL disk emulators, 32000 blocks", 125, 4, 64, 250},
    Medium{"hdrive16", "16 MB disk of HP-IL disk emulators, 64000 blocks", 125, 8, 64, 250},
};

// The names of the media, the default first, as the command line takes them.
inline constexpr std::array<std::string_view, media.size()> mediumNames = [] {
    std::array<std::string_view, media.size()> names{};
    for (std::size_t i = 0; i < media.size(); ++i) {
        names[i] = media[i].name;
    }
    return names;
}();

// The medium of that name, or nothing.
const Medium* mediumNamed(std::string_view name);  // in any case: "HDRIVE1" is "hdrive1"

// A medium of exactly `blocks` blocks: 16 blocks a track on 2 surfaces when the count allows,
// else on 1 surface, else one block a track.
Medium mediumOfBlocks(std::uint32_t blocks);

// The directory blocks that hold `entries` entries (8 to a block).
constexpr std::uint64_t directoryBlocksFor(std::uint64_t entries) {
    return (entries + entriesPerBlock - 1) / entriesPerBlock;
}

// The directory of a new volume of `volumeBlocks` blocks on a medium of no known practice: one
// entry for every 8 blocks of the medium, in whole directory blocks (512 blocks: 64 entries,
// 8 blocks). A medium filled with files of 2 KiB, the common size of an HP-71 program or LEX
// file, fills its directory at the same time.
std::uint32_t defaultDirectoryBlocks(std::uint32_t volumeBlocks);

// The directory of a new volume on `medium`: what real volumes of it hold, else the rule above.
std::uint32_t defaultDirectoryBlocks(const Medium& medium);

// The header of a new volume on `medium`.
VolumeHeader newVolumeHeader(const Medium& medium, std::uint32_t directoryBlocks,
                             std::string_view label, const CreationDateBytes& initialised);

// What an unused slot holds: every byte 0xFF, so its type reads 0xFFFF.
inline constexpr std::uint8_t unusedSlotByte = 0xFF;
inline constexpr std::array<std::uint8_t, entry::size> unusedSlotBytes = [] {
    std::array<std::uint8_t, entry::size> bytes{};
    bytes.fill(unusedSlotByte);
    return bytes;
}();

// True when the slots of the directory `volume` describes that `image` holds from byte `from`
// on include the end marker (a slot of type 0xFFFF).
bool holdsEndMarker(ByteView image, const VolumeHeader& volume, std::uint64_t from);

// True when every byte of `bytes` is an unused slot's (0xFF), as a new volume's directory past
// its end marker.
bool unusedSlotsOnly(ByteView bytes);

// A run of blocks.
struct BlockRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    [[nodiscard]] std::uint64_t end() const { return start + length; }
};

// A body placed on a volume whose bodies the layout does not hold: its bytes, padded with zeros
// to whole blocks, and where they lie in the image.
struct PlacedBody {
    std::uint64_t offset = 0;
    ByteBuffer bytes;
};

// How full a volume is.
struct VolumeUsage {
    std::uint64_t files = 0;
    std::uint64_t usedBlocks = 0;      // blocks after the directory that hold a body
    std::uint64_t freeBlocks = 0;      // blocks after the directory that hold none
    std::uint64_t largestGap = 0;      // the longest run of free blocks
    std::uint64_t totalBlocks = 0;     // the volume's blocks, as the layout counts them
    std::vector<BlockRange> freeRuns;  // the runs of free blocks, in block order, each maximal
};

// The blocks between a volume's directory and its end that the files' bodies take, and the
// runs that none takes: where a body may go, and how full the volume is.
class BlockOccupancy {
  public:
    // The bodies of `bodies`, in any order, on a volume of `totalBlocks` blocks whose bodies
    // begin at `firstBodyBlock`.
    BlockOccupancy(std::uint64_t firstBodyBlock, std::uint64_t totalBlocks,
                   std::vector<BlockRange> bodies = {});

    // Adds a body's blocks to the ones taken. A body reaching past the volume or into the
    // directory counts only where it lies inside the body area; an empty body there takes no
    // block, but splits the gap it stands in, so that no body is placed around it.
    void occupy(BlockRange body);
    // The free runs of blocks between the directory and the end of the volume, in block order,
    // split where an empty body stands.
    [[nodiscard]] std::vector<BlockRange> freeGaps() const;
    // How full the volume of `files` files is.
    [[nodiscard]] VolumeUsage usage(std::uint64_t files) const;

  private:
    std::uint64_t firstBodyBlock_;
    std::uint64_t totalBlocks_;
    std::vector<BlockRange> occupied_;     // sorted, disjoint, merged
    std::set<std::uint64_t> emptyBodies_;  // where the empty bodies stand
};

// How full the volume is whose image of `imageBytes` bytes `beginning` begins, holding at least
// its header and directory: what VolumeLayout::open(beginning, imageBytes) finds, and refused
// as it refuses, read from the directory's slots without making the layout.
Result<VolumeUsage, Refusal> volumeUsage(ByteView beginning, std::uint64_t imageBytes);

// An image being edited. Every operation either does what it says or refuses and changes
// nothing.
class VolumeLayout {
  public:
    // A new volume of `totalBlocks` blocks under `volume`, every slot unused.
    static VolumeLayout create(const VolumeHeader& volume, std::uint32_t totalBlocks);
    // An existing image: refused unless its VolumeID is 8000 and its directory lies after the
    // header and inside the image. Its size in blocks is what its geometry says, or what the
    // image holds when that is more. Every slot behind the end marker is made unused.
    static Result<VolumeLayout, Refusal> open(ByteBuffer image);
    // The same, for an image of `imageBytes` bytes of which `beginning` holds the first ones, at
    // least the header and the directory: its entries and usage as open() finds them. When
    // `beginning` is not the whole image, the layout holds its header and directory alone: every
    // edit but compact() works on it, each body added is kept apart (placedBodies()), and the
    // bodies already there are never needed.
    static Result<VolumeLayout, Refusal> open(ByteBuffer beginning, std::uint64_t imageBytes);
    // The same, for a `beginning` that may end inside the directory, at a block boundary after
    // its end marker: every byte of the directory past it is 0xFF (unused slots), as its caller
    // has read, so that an edit need neither read nor compare them. The layout holds the
    // directory that far, and fills in such blocks of unused slots where an entry reaches them.
    static Result<VolumeLayout, Refusal> openUnusedRest(ByteBuffer beginning,
                                                        std::uint64_t imageBytes);

    [[nodiscard]] const VolumeHeader& header() const { return header_; }
    // The image as it stands: at least up to the end of the directory and, when the layout holds
    // the bodies, of every body placed.
    [[nodiscard]] ByteView image() const { return image_; }
    // True when image() is the whole image; else it is the header and directory alone, or the
    // part of the directory that holds anything but unused slots (openUnusedRest): the blocks
    // of the directory past image() hold unused slots, every byte 0xFF.
    [[nodiscard]] bool holdsBodies() const { return holdsBodies_; }
    // True when opened by openUnusedRest: the directory past the part opened held unused slots.
    [[nodiscard]] bool openedWithUnusedRest() const { return unusedRest_; }
    // The size of the image as it stands, in bytes: image()'s size when the layout holds the
    // bodies, else the size opened, grown to the end of every body placed since.
    [[nodiscard]] std::uint64_t imageBytes() const {
        return holdsBodies_ ? image_.size() : imageBytes_;
    }
    // The bodies added since a layout that does not hold the bodies was opened, in the order
    // added: a later one lies over an earlier one where they meet (a file added, then replaced).
    [[nodiscard]] const std::vector<PlacedBody>& placedBodies() const { return placed_; }
    [[nodiscard]] std::uint64_t totalBlocks() const { return totalBlocks_; }
    [[nodiscard]] std::uint64_t slotCount() const { return slotCount_; }
    // The first unused slot, which ends the directory; slotCount() when every slot is in use.
    [[nodiscard]] std::uint64_t endMarker() const { return endMarker_; }
    // The slots behind the end marker that held a file when the volume was opened (deleted
    // files, which a walk over the whole directory still shows) and are now unused.
    [[nodiscard]] std::uint64_t clearedSlots() const { return clearedSlots_; }

    // The slots that hold files, in directory order, with their entries.
    [[nodiscard]] const std::map<std::uint64_t, DirectoryEntry>& files() const { return files_; }
    // The first slot holding a file whose trimmed FileName is `name`.
    [[nodiscard]] std::optional<std::uint64_t> findFile(std::string_view name) const;
    // Every slot holding a file whose trimmed FileName is `name`, in directory order.
    [[nodiscard]] std::vector<std::uint64_t> filesNamed(std::string_view name) const;
    // The 32 bytes of a slot as they stand (a slot past image() is unused: 32 bytes of 0xFF).
    [[nodiscard]] ByteView slotBytes(std::uint64_t slot) const;

    [[nodiscard]] VolumeUsage usage() const;

    // Puts a file on the volume: `entry` with StartRecord and FileLength set to where `body`
    // (padded with zeros to whole blocks) now lies. The body goes at `wantedStart` when that
    // place is free and holds it, else into the first free gap after the directory that holds
    // it; an empty body onto a volume without a gap goes where the bodies begin. The entry
    // goes into the place that keeps the directory in block order. Returns the slot.
    // Blocks in `reserved` (kept for other files still to come) are taken only as the wanted
    // place itself, never as a gap.
    Result<std::uint64_t, Refusal> add(DirectoryEntry entry, ByteView body,
                                       std::optional<std::uint32_t> wantedStart = {},
                                       const std::vector<BlockRange>& reserved = {});
    // True when every block of `range` lies in one free gap after the directory.
    [[nodiscard]] bool isFree(const BlockRange& range) const;
    // The slot becomes a purged slot (type 0); its blocks are free.
    void remove(std::uint64_t slot);
    // The slot's FileName becomes `name`, padded with blanks.
    void rename(std::uint64_t slot, std::string_view name);
    void setLabel(std::string_view label);
    // Moves the bodies down, in directory order, so that the free space is one piece after the
    // last file, and drops the purged slots: the files fill the first slots, every other slot
    // is unused. True when a body or an entry moved; refused when the bodies do not fit one
    // after another, and on a layout that does not hold the bodies.
    Result<bool, Refusal> compact();

  private:
    VolumeLayout(VolumeHeader header, ByteBuffer image, std::uint64_t totalBlocks);
    static Result<VolumeLayout, Refusal> openHead(ByteBuffer image, std::uint64_t imageBytes,
                                                  bool unusedRest);
    [[nodiscard]] std::uint64_t slotOffset(std::uint64_t slot) const;
    [[nodiscard]] std::uint64_t firstBodyBlock() const;
    [[nodiscard]] std::optional<std::uint64_t> slotFor(std::uint64_t start);
    void reindex();                     // the occupied blocks and the names, from the files
    void reach(std::uint64_t bytes);    // grows the image to at least `bytes`
    void holdSlot(std::uint64_t slot);  // grows a directory held in part over the slot's block
    void moveSlot(std::uint64_t from, std::uint64_t to);  // the entry and its bytes
    void markUnused(std::uint64_t slot);
    void writeEntry(std::uint64_t slot, const DirectoryEntry& entry);
    void writeHeader();

    VolumeHeader header_;
    ByteBuffer image_;
    bool holdsBodies_ = true;
    bool unusedRest_ = false;
    std::uint64_t imageBytes_ = 0;    // when the bodies are not held
    std::vector<PlacedBody> placed_;  // when the bodies are not held
    std::uint64_t totalBlocks_;
    std::uint64_t slotCount_;
    std::uint64_t endMarker_ = 0;
    std::uint64_t clearedSlots_ = 0;
    std::map<std::uint64_t, DirectoryEntry> files_;  // slot -> entry, every slot before the end
    // What the files say, kept for quick answers as files are added one by one: the blocks
    // their bodies take, and the slots of each trimmed name, made from the files when first
    // asked and kept up to date from then on.
    using NameIndex = std::map<std::string, std::set<std::uint64_t>, std::less<>>;
    [[nodiscard]] const NameIndex& nameIndex() const;
    BlockOccupancy occupancy_;
    mutable std::optional<NameIndex> names_;
};

}  // namespace lifcard::lif
