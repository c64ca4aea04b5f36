#include "lif/archived_image.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "common/names.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

namespace {

constexpr std::uint8_t imageDiskHeaderEnd = 0x1A;

// The sector sizes both formats code as 128 << code.
constexpr std::uint32_t largestSizeCode = 6;
constexpr std::uint32_t lifSizeCode = 1;  // 256 bytes: one block
static_assert((std::uint64_t{128} << lifSizeCode) == blockSize);

constexpr std::uint64_t sectorBytes(std::uint32_t sizeCode) {
    return std::uint64_t{128} << sizeCode;
}

// Where a disk's sectors can stand: a byte numbers the cylinder and the sector, a bit the head.
constexpr std::uint32_t cylinderLimit = 256;
constexpr std::uint32_t headLimit = 2;
constexpr std::uint32_t sectorLimit = 256;

Refusal refusal(std::string message) {
    return Refusal{std::move(message)};
}

std::string where(std::uint32_t cylinder, std::uint32_t head) {
    return "cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

std::string where(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) {
    return where(cylinder, head) + ", sector " + std::to_string(sector);
}

// A sector as read from the archive, before it takes its place.
struct ReadSector {
    std::uint32_t cylinder = 0;  // as its address mark names them
    std::uint32_t head = 0;
    std::uint32_t number = 0;
    bool addressed = true;           // false: kept without its address mark
    std::optional<ByteBuffer> data;  // blockSize bytes; nothing when stored without data
    std::optional<SectorDamage> damage;
    std::uint32_t record = 0;    // which record of its track lists it
    std::uint32_t position = 0;  // its place in that record
};

// How much a copy of a sector is worth: sound data over damaged data over none.
int worth(const ReadSector& read) {
    if (!read.data) {
        return 0;
    }
    return read.damage ? 1 : 2;
}

// The sectors of one track as its records (usually one) list them.
struct StoredTrack {
    std::vector<ReadSector> sectors;
    std::uint32_t records = 0;
};

constexpr std::uint32_t trackKey(std::uint32_t cylinder, std::uint32_t head) {
    return cylinder * headLimit + head;
}

using SectorNumbers = std::bitset<sectorLimit>;

// Where a track's run of `perTrack` numbers starts: where it holds the most of `numbers`;
// `preferred` (where most tracks start) where another start holds as many, else the lowest.
std::uint32_t runStart(const SectorNumbers& numbers, std::uint32_t perTrack,
                       std::optional<std::uint32_t> preferred) {
    std::array<std::uint32_t, sectorLimit + 1> below{};  // numbers held below each number
    for (std::uint32_t n = 0; n < sectorLimit; ++n) {
        below[n + 1] = below[n] + (numbers[n] ? 1 : 0);
    }
    const auto held = [&](std::uint32_t first) {
        return below[std::min(first + perTrack, sectorLimit)] - below[first];
    };
    // From the lowest up, a start replaces the best so far only by holding more.
    std::uint32_t best = preferred.value_or(0);
    std::uint32_t most = preferred ? held(*preferred) : 0;
    for (std::uint32_t first = 0; first < sectorLimit; ++first) {
        if (numbers[first] && held(first) > most) {
            best = first;
            most = held(first);
        }
    }
    return best;
}

// The commonest of `values` (the larger, or with `lower` the lower, of two as common).
std::uint32_t commonest(const std::vector<std::uint32_t>& values, bool lower) {
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const std::uint32_t value : values) {
        ++counts[value];
    }
    std::uint32_t best = 0;
    std::uint64_t most = 0;
    for (const auto& [value, count] : counts) {
        if (count > most || (count == most && !lower)) {
            best = value;
            most = count;
        }
    }
    return best;
}

// The sectors read so far, track by track, and the volume they make once placed.
class SectorStore {
  public:
    // Opens a record of the track at `cylinder`, `head`: the sectors read next are its own.
    void openTrack(std::uint32_t cylinder, std::uint32_t head) {
        current_ = &tracks_[trackKey(cylinder, head)];
        ++current_->records;
        position_ = 0;
    }

    // The next sector of the open record, of 256 bytes.
    void put(ReadSector read) {
        read.record = current_->records;
        read.position = position_++;
        current_->sectors.push_back(std::move(read));
    }

    // The next sector of the open record is of another size: counted, never placed.
    void skip() {
        ++skipped_;
        ++position_;
    }

    Result<UnpackedArchive, Refusal> place(ArchiveKind kind, std::string comment) const;

  private:
    std::map<std::uint32_t, StoredTrack> tracks_;  // by trackKey: in block order
    StoredTrack* current_ = nullptr;
    std::uint32_t position_ = 0;
    std::uint64_t skipped_ = 0;
};

// Whether `read` carries the address of the track at `cylinder`, `head`.
bool agrees(const ReadSector& read, std::uint32_t cylinder, std::uint32_t head) {
    return read.addressed && read.cylinder == cylinder && read.head == head;
}

// The offsets in their track's run (from `first`, `perTrack` long) that the sectors of one
// track record (`record`, in the order stored) kept without an address mark take by their
// positions, in that order: the record's addressed sectors must step evenly from one position
// to the next, and then each such sector takes the number its position gives. Nothing for a
// sector whose position leaves its number open.
std::vector<std::optional<std::uint32_t>> offsetsByPosition(
    const std::vector<const ReadSector*>& record, std::uint32_t cylinder, std::uint32_t head,
    std::uint32_t first, std::uint32_t perTrack) {
    std::vector<std::pair<std::int64_t, std::int64_t>> known;  // position, offset
    std::vector<std::int64_t> unknown;                         // positions
    for (const ReadSector* read : record) {
        if (!read->addressed) {
            unknown.push_back(read->position);
        } else if (agrees(*read, cylinder, head) && read->number >= first &&
                   read->number - first < perTrack) {
            known.emplace_back(read->position, read->number - first);
        }
    }
    std::vector<std::optional<std::uint32_t>> offsets(unknown.size());
    const std::int64_t length = perTrack;
    std::optional<std::int64_t> step;
    for (std::size_t n = 0; n + 1 < known.size() && !step; ++n) {
        if (known[n + 1].first == known[n].first + 1) {
            step = ((known[n + 1].second - known[n].second) % length + length) % length;
        }
    }
    if (!step || (*step == 0 && length > 1)) {
        return offsets;
    }
    const auto offsetAt = [&](std::int64_t position) {
        const std::int64_t apart = ((position - known[0].first) % length + length) % length;
        return (known[0].second + apart * *step) % length;
    };
    for (const auto& [position, offset] : known) {
        if (offsetAt(position) != offset) {
            return offsets;  // the numbers do not step evenly: no position is sure
        }
    }
    for (std::size_t n = 0; n < unknown.size(); ++n) {
        offsets[n] = static_cast<std::uint32_t>(offsetAt(unknown[n]));
    }
    return offsets;
}

Result<UnpackedArchive, Refusal> SectorStore::place(ArchiveKind kind, std::string comment) const {
    // The numbers each track holds, and how many: most tracks hold the sectors per track.
    std::map<std::uint32_t, SectorNumbers> numbers;
    std::vector<std::uint32_t> counts;
    for (const auto& [key, track] : tracks_) {
        SectorNumbers& held = numbers[key];
        for (const ReadSector& read : track.sectors) {
            if (agrees(read, key / headLimit, key % headLimit)) {
                held.set(read.number);
            }
        }
        if (held.any()) {
            counts.push_back(static_cast<std::uint32_t>(held.count()));
        }
    }
    if (counts.empty()) {
        return refusal("holds no sector of 256 bytes, as a LIF disk has");
    }
    UnpackedArchive unpacked;
    unpacked.kind = kind;
    unpacked.comment = std::move(comment);
    unpacked.skippedSectors = skipped_;
    const std::uint32_t perTrack = commonest(counts, false);
    std::vector<std::uint32_t> starts;
    for (const auto& [key, held] : numbers) {
        if (held.any()) {
            starts.push_back(runStart(held, perTrack, std::nullopt));
        }
    }
    const std::uint32_t usualStart = commonest(starts, true);
    std::map<std::uint32_t, std::uint32_t> firstOf;  // each track's run start
    std::uint32_t heads = 0;
    std::uint32_t cylinders = 0;
    for (const auto& [key, held] : numbers) {
        firstOf[key] = runStart(held, perTrack, usualStart);
        if (held.any()) {
            heads = std::max(heads, key % headLimit + 1);
            cylinders = std::max(cylinders, key / headLimit + 1);
        }
    }
    unpacked.sectorsPerTrack = perTrack;
    unpacked.firstSector = usualStart;

    // The medium the volume's header declares, where it fits the tracks: its first sector is
    // the first of the run of cylinder 0, head 0.
    std::optional<VolumeHeader> header;
    if (const auto first = tracks_.find(trackKey(0, 0)); first != tracks_.end()) {
        for (const ReadSector& read : first->second.sectors) {
            if (agrees(read, 0, 0) && read.number == firstOf[trackKey(0, 0)] && read.data) {
                header = parseVolumeHeader(*read.data);
                break;
            }
        }
    }
    // A medium of one or two surfaces lays them out as heads; one of more (a hard disk's)
    // lays its blocks over the heads the tracks show. Either way it fits a disk's cylinders.
    if (header && header->volumeId == lifVolumeId && header->blocksPerTrack == perTrack) {
        const std::uint32_t surfaces = header->numberOfSurfaces;
        const std::uint32_t mediumHeads = surfaces <= headLimit ? std::max(heads, surfaces) : heads;
        const std::uint64_t declared =
            std::uint64_t{header->tracksPerSurface} * surfaces * perTrack;
        if (declared > 0 && declared <= std::uint64_t{cylinderLimit} * mediumHeads * perTrack) {
            unpacked.declared = true;
            unpacked.blocks = declared;
            heads = mediumHeads;
        }
    }
    const std::uint64_t cylinderBlocks = std::uint64_t{heads} * perTrack;
    if (!unpacked.declared) {
        unpacked.blocks = cylinders * cylinderBlocks;
    }
    unpacked.heads = heads;
    unpacked.cylinders =
        static_cast<std::uint32_t>((unpacked.blocks + cylinderBlocks - 1) / cylinderBlocks);

    // Each track's sectors in their places, by number, or by position without an address.
    std::map<std::uint32_t, std::vector<const ReadSector*>> placed;
    for (const auto& [key, track] : tracks_) {
        const std::uint32_t cylinder = key / headLimit;
        const std::uint32_t head = key % headLimit;
        const std::uint32_t first = firstOf[key];
        const std::uint64_t trackBlock = (std::uint64_t{cylinder} * heads + head) * perTrack;
        std::vector<const ReadSector*>& slots = placed[key];
        slots.assign(perTrack, nullptr);
        SetAsideSectors aside{cylinder, head, first, first + perTrack - 1};
        // Sound copies of one sector counted by its offset, where any two differ.
        std::map<std::uint32_t, std::uint32_t> soundCopies;
        std::set<std::uint32_t> differing;
        const auto take = [&](const ReadSector& read, std::uint32_t offset) {
            if (trackBlock + offset >= unpacked.blocks) {
                ++aside.pastVolume;
                return;
            }
            if (worth(read) == 2) {
                ++soundCopies[offset];
            }
            if (slots[offset] == nullptr || worth(read) > worth(*slots[offset])) {
                slots[offset] = &read;
            } else if (worth(read) == 2 && worth(*slots[offset]) == 2 &&
                       *read.data != *slots[offset]->data) {
                differing.insert(offset);
            }
        };
        for (const ReadSector& read : track.sectors) {
            if (!read.addressed) {
                continue;
            }
            if (!agrees(read, cylinder, head)) {
                ++aside.otherAddress;
            } else if (read.number < first || read.number - first >= perTrack) {
                ++aside.outsideRun;
            } else {
                take(read, read.number - first);
            }
        }
        for (const std::uint32_t offset : differing) {
            unpacked.differingCopies.push_back(
                {cylinder, head, first + offset, trackBlock + offset, soundCopies[offset]});
        }
        // The records that hold sectors without an address mark, each sector in its order.
        std::map<std::uint32_t, std::vector<const ReadSector*>> records;
        for (const ReadSector& read : track.sectors) {
            if (!read.addressed) {
                records[read.record];
            }
        }
        for (const ReadSector& read : track.sectors) {
            if (const auto record = records.find(read.record); record != records.end()) {
                record->second.push_back(&read);
            }
        }
        for (const auto& [record, stored] : records) {
            const std::vector<std::optional<std::uint32_t>> offsets =
                offsetsByPosition(stored, cylinder, head, first, perTrack);
            std::size_t n = 0;
            for (const ReadSector* read : stored) {
                if (read->addressed) {
                    continue;
                }
                const std::optional<std::uint32_t> offset = offsets[n++];
                if (!offset || (slots[*offset] != nullptr && worth(*slots[*offset]) > 0)) {
                    ++aside.unplacedNoId;
                } else if (trackBlock + *offset >= unpacked.blocks) {
                    ++aside.pastVolume;
                } else if (read->data) {
                    slots[*offset] = read;
                    unpacked.placedByPosition.push_back(
                        {cylinder, head, first + *offset, trackBlock + *offset});
                }
            }
        }
        if (aside.total() > 0) {
            unpacked.setAside.push_back(aside);
        }
    }
    std::sort(
        unpacked.placedByPosition.begin(), unpacked.placedByPosition.end(),
        [](const PlacedByPosition& a, const PlacedByPosition& b) { return a.block < b.block; });
    std::sort(unpacked.differingCopies.begin(), unpacked.differingCopies.end(),
              [](const DifferingCopies& a, const DifferingCopies& b) { return a.block < b.block; });

    // The image, block by block; a block no sound sector fills is damage.
    unpacked.image.assign(static_cast<std::size_t>(unpacked.blocks * blockSize), 0);
    for (std::uint64_t block = 0; block < unpacked.blocks; ++block) {
        const auto track = static_cast<std::uint32_t>(block / perTrack);
        const std::uint32_t cylinder = track / heads;
        const std::uint32_t head = track % heads;
        const auto offset = static_cast<std::uint32_t>(block % perTrack);
        const auto slots = placed.find(trackKey(cylinder, head));
        const ReadSector* read = slots == placed.end() ? nullptr : slots->second[offset];
        const auto found = firstOf.find(trackKey(cylinder, head));
        const std::uint32_t number = (found == firstOf.end() ? usualStart : found->second) + offset;
        std::optional<SectorDamage> damage = SectorDamage::missing;
        if (read != nullptr && read->data) {
            std::copy(read->data->begin(), read->data->end(),
                      unpacked.image.begin() + static_cast<std::ptrdiff_t>(block * blockSize));
            damage = read->damage;
        }
        if (damage) {
            unpacked.damage.push_back(DamagedSector{cylinder, head, number, *damage, block, 1});
        }
    }
    return unpacked;
}

// ---- ImageDisk ----

// A cursor over the archive's bytes whose every read is checked against the end.
class Cursor {
  public:
    explicit Cursor(ByteView bytes) : bytes_(bytes) {}
    std::optional<std::uint8_t> byte() {
        if (offset_ >= bytes_.size()) {
            return std::nullopt;
        }
        return bytes_[offset_++];
    }
    std::optional<ByteView> take(std::uint64_t length) {
        const std::optional<ByteView> slice = sliceOf(bytes_, offset_, length);
        if (slice) {
            offset_ += length;
        }
        return slice;
    }
    [[nodiscard]] bool atEnd() const { return offset_ >= bytes_.size(); }

  private:
    ByteView bytes_;
    std::uint64_t offset_ = 0;
};

namespace imd {
constexpr std::uint8_t largestMode = 5;
constexpr std::uint8_t cylinderMapFlag = 0x80;
constexpr std::uint8_t headMapFlag = 0x40;
constexpr std::uint8_t headBits = 0x01;
// Sector record types: 0 no data; then in pairs, the data as read and one byte filling the
// sector: 1 and 2, 3 and 4 with a deleted-data mark, 5 to 8 the same read with a data error.
constexpr std::uint8_t noData = 0;
constexpr std::uint8_t firstReadWithError = 5;
constexpr std::uint8_t largestRecordType = 8;
}  // namespace imd

Result<UnpackedArchive, Refusal> unpackImageDisk(ByteView bytes) {
    const auto headerEnd = std::find(bytes.begin(), bytes.end(), imageDiskHeaderEnd);
    if (headerEnd == bytes.end()) {
        return refusal("ImageDisk header not closed by its end byte 0x1A");
    }
    const auto headerLength = static_cast<std::size_t>(headerEnd - bytes.begin());
    std::string comment = charactersOf(bytes.first(headerLength));
    Cursor cursor(bytes.subspan(headerLength + 1));
    SectorStore store;
    const auto cutShort = [&](std::uint32_t cylinder, std::uint32_t head) {
        return refusal("ImageDisk image ends inside the track at " + where(cylinder, head));
    };
    while (!cursor.atEnd()) {
        const std::optional<ByteView> fields = cursor.take(5);
        if (!fields) {
            return refusal("ImageDisk image ends inside a track header");
        }
        const std::uint8_t mode = (*fields)[0];
        const std::uint32_t cylinder = (*fields)[1];
        const std::uint8_t headByte = (*fields)[2];
        const std::uint32_t head = headByte & imd::headBits;
        const std::uint32_t count = (*fields)[3];
        const std::uint32_t sizeCode = (*fields)[4];
        if (mode > imd::largestMode ||
            (headByte & ~(imd::cylinderMapFlag | imd::headMapFlag | imd::headBits)) != 0) {
            return refusal("the track header at " + where(cylinder, head) + " holds mode " +
                           std::to_string(mode) + " and head byte " + std::to_string(headByte) +
                           ", which ImageDisk does not write");
        }
        if (count > 0 && sizeCode > largestSizeCode) {
            return refusal("sector size code " + std::to_string(sizeCode) + " at " +
                           where(cylinder, head) + " is none of 128 to 8192 bytes");
        }
        // The sector numbers, then the cylinder and the head each address mark names, where
        // they are not the track's own.
        const std::optional<ByteView> numbers = cursor.take(count);
        const std::optional<ByteView> cylinders =
            (headByte & imd::cylinderMapFlag) != 0 ? cursor.take(count) : std::nullopt;
        const std::optional<ByteView> heads =
            (headByte & imd::headMapFlag) != 0 ? cursor.take(count) : std::nullopt;
        if (!numbers || (!cylinders && (headByte & imd::cylinderMapFlag) != 0) ||
            (!heads && (headByte & imd::headMapFlag) != 0)) {
            return cutShort(cylinder, head);
        }
        store.openTrack(cylinder, head);
        const std::uint64_t size = count > 0 ? sectorBytes(sizeCode) : 0;  // checked above
        for (std::uint32_t n = 0; n < count; ++n) {
            ReadSector read;
            read.cylinder = cylinders ? (*cylinders)[n] : cylinder;
            read.head = heads ? (*heads)[n] : head;
            read.number = (*numbers)[n];
            const std::optional<std::uint8_t> type = cursor.byte();
            if (!type) {
                return cutShort(cylinder, head);
            }
            if (*type > imd::largestRecordType) {
                return refusal("sector record type " + std::to_string(*type) + " at " +
                               where(cylinder, head, read.number) + " is none of 0 to 8");
            }
            if (*type != imd::noData) {
                const bool filled = *type % 2 == 0;
                const std::optional<ByteView> data = cursor.take(filled ? 1 : size);
                if (!data) {
                    return cutShort(cylinder, head);
                }
                read.data = filled ? ByteBuffer(blockSize, (*data)[0])
                                   : ByteBuffer(data->begin(), data->end());
                if (*type >= imd::firstReadWithError) {
                    read.damage = SectorDamage::markedBad;
                }
            }
            if (sizeCode != lifSizeCode) {
                store.skip();
            } else {
                store.put(std::move(read));
            }
        }
    }
    return store.place(ArchiveKind::imageDisk, std::move(comment));
}

// ---- TeleDisk ----

namespace td0 {
constexpr std::size_t headerSize = 12;
constexpr std::size_t commentHeaderSize = 10;
constexpr std::uint8_t commentFlag = 0x80;  // in the stepping byte
constexpr std::uint8_t endOfTracks = 0xFF;  // as a track's sector count
constexpr std::uint8_t headBit = 0x01;      // the rest of the head byte marks FM recording
// The version byte is the TeleDisk version times ten (21 for 2.1); before 2.0 the advanced
// compression was another (LZW) scheme.
constexpr std::uint8_t firstLzhufVersion = 20;
// Sector flags.
constexpr std::uint8_t readWithError = 0x02;
constexpr std::uint8_t skippedByDos = 0x10;
constexpr std::uint8_t noData = 0x20;
constexpr std::uint8_t noAddressMark = 0x40;
// Sector data encodings.
constexpr std::uint8_t rawData = 0;
constexpr std::uint8_t repeatedPattern = 1;
constexpr std::uint8_t runLength = 2;
// The longest data block a 256-byte sector takes: run-length literals of one byte each.
constexpr std::uint64_t longestDataBlock = 1 + 3 * blockSize;
// What a disk can hold at most, decoded: the comment, and on every track of every cylinder
// 255 sectors, each a header, a data header and its longest data block.
constexpr std::uint64_t longestTrack = 4 + 255 * (6 + 2 + longestDataBlock);
constexpr std::uint64_t longestDecoded =
    commentHeaderSize + 0xFFFF + std::uint64_t{cylinderLimit} * headLimit * longestTrack + 1;
}  // namespace td0

// The LZSS decoder with adaptive Huffman coding of TeleDisk's advanced compression: a window of
// 4096 bytes preset to blanks, matches of 3 to 60 bytes, the characters and match lengths in an
// adaptive Huffman tree of 314 leaves, a match's distance as a 6-bit high part in a fixed prefix
// code and 6 plain low bits. Bits are read most significant first; past the last byte the
// stream ends.
class LzhufDecoder {
  public:
    explicit LzhufDecoder(ByteView input) : input_(input) {
        window_.fill(' ');
        for (std::uint32_t leaf = 0; leaf < leaves; ++leaf) {
            frequency_[leaf] = 1;
            child_[leaf] = leaf + nodes;
            parent_[leaf + nodes] = leaf;
        }
        for (std::uint32_t node = leaves, pair = 0; node <= root; ++node, pair += 2) {
            frequency_[node] = frequency_[pair] + frequency_[pair + 1];
            child_[node] = pair;
            parent_[pair] = parent_[pair + 1] = node;
        }
        frequency_[nodes] = 0xFFFF;  // the sentinel that stops every climb
        parent_[root] = 0;
        // The fixed code of a distance's high 6 bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6,
        // 24 of 7 and 16 of 8, assigned in order; indexed by the next 8 bits of the stream.
        constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> lengths{
            {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}}};
        std::uint32_t code = 0;
        std::uint32_t high = 0;
        for (const auto& [length, count] : lengths) {
            for (std::uint32_t n = 0; n < count; ++n, ++high, ++code) {
                const std::uint32_t span = 1U << (8 - length);
                for (std::uint32_t low = 0; low < span; ++low) {
                    distanceHigh_[(code << (8 - length)) + low] = static_cast<std::uint8_t>(high);
                    distanceLength_[(code << (8 - length)) + low] =
                        static_cast<std::uint8_t>(length);
                }
            }
            code <<= 1;
        }
    }

    // The next decoded byte, or nothing at the end of the stream.
    std::optional<std::uint8_t> next() {
        if (copyLeft_ == 0) {
            if (bitsRead_ >= input_.size() * 8) {
                return std::nullopt;
            }
            const std::uint32_t symbol = decodeSymbol();
            if (symbol < 256) {
                return put(static_cast<std::uint8_t>(symbol));
            }
            copyFrom_ = (position_ - decodeDistance() - 1) & windowMask;
            copyLeft_ = symbol - 256 + 3;
        }
        --copyLeft_;
        const std::uint8_t byte = window_[copyFrom_];
        copyFrom_ = (copyFrom_ + 1) & windowMask;
        return put(byte);
    }

  private:
    static constexpr std::uint32_t windowSize = 4096;
    static constexpr std::uint32_t windowMask = windowSize - 1;
    static constexpr std::uint32_t longestMatch = 60;
    static constexpr std::uint32_t leaves = 256 + longestMatch - 2;  // 314
    static constexpr std::uint32_t nodes = 2 * leaves - 1;           // 627
    static constexpr std::uint32_t root = nodes - 1;
    static constexpr std::uint32_t rebuildAt = 0x8000;

    std::uint8_t put(std::uint8_t byte) {
        window_[position_] = byte;
        position_ = (position_ + 1) & windowMask;
        return byte;
    }

    std::uint32_t bit() {
        const std::uint64_t at = bitsRead_++;
        if (at / 8 >= input_.size()) {
            return 0;
        }
        return (input_[at / 8] >> (7 - at % 8)) & 1U;
    }

    std::uint32_t decodeSymbol() {
        std::uint32_t node = child_[root];
        while (node < nodes) {
            node = child_[node + bit()];
        }
        const std::uint32_t symbol = node - nodes;
        update(symbol);
        return symbol;
    }

    std::uint32_t decodeDistance() {
        std::uint32_t head = 0;
        for (int n = 0; n < 8; ++n) {
            head = (head << 1) | bit();
        }
        std::uint32_t low = head;
        for (std::uint32_t n = 2; n < distanceLength_[head]; ++n) {
            low = (low << 1) | bit();
        }
        return (std::uint32_t{distanceHigh_[head]} << 6) | (low & 0x3F);
    }

    // Halves every leaf's count and builds the tree again from them, when the root's count
    // reaches its limit.
    void rebuild() {
        std::uint32_t kept = 0;
        for (std::uint32_t node = 0; node < nodes; ++node) {
            if (child_[node] >= nodes) {
                frequency_[kept] = (frequency_[node] + 1) / 2;
                child_[kept] = child_[node];
                ++kept;
            }
        }
        for (std::uint32_t pair = 0, node = leaves; node < nodes; pair += 2, ++node) {
            const std::uint32_t sum = frequency_[pair] + frequency_[pair + 1];
            std::uint32_t at = node;
            while (at > 0 && sum < frequency_[at - 1]) {
                --at;
            }
            std::copy_backward(frequency_.begin() + at, frequency_.begin() + node,
                               frequency_.begin() + node + 1);
            std::copy_backward(child_.begin() + at, child_.begin() + node,
                               child_.begin() + node + 1);
            frequency_[at] = sum;
            child_[at] = pair;
        }
        for (std::uint32_t node = 0; node < nodes; ++node) {
            const std::uint32_t below = child_[node];
            parent_[below] = node;
            if (below < nodes) {
                parent_[below + 1] = node;
            }
        }
    }

    // Counts one more of `symbol` and keeps the tree ordered by count.
    void update(std::uint32_t symbol) {
        if (frequency_[root] == rebuildAt) {
            rebuild();
        }
        std::uint32_t node = parent_[symbol + nodes];
        do {
            const std::uint32_t count = ++frequency_[node];
            std::uint32_t swap = node + 1;
            if (count > frequency_[swap]) {
                while (count > frequency_[swap + 1]) {
                    ++swap;
                }
                frequency_[node] = frequency_[swap];
                frequency_[swap] = count;
                const std::uint32_t moved = child_[node];
                parent_[moved] = swap;
                if (moved < nodes) {
                    parent_[moved + 1] = swap;
                }
                const std::uint32_t other = child_[swap];
                child_[swap] = moved;
                parent_[other] = node;
                if (other < nodes) {
                    parent_[other + 1] = node;
                }
                child_[node] = other;
                node = swap;
            }
            node = parent_[node];
        } while (node != 0);
    }

    ByteView input_;
    std::uint64_t bitsRead_ = 0;
    std::array<std::uint8_t, windowSize> window_{};
    std::uint32_t position_ = windowSize - longestMatch;
    std::uint32_t copyFrom_ = 0;
    std::uint32_t copyLeft_ = 0;
    std::array<std::uint32_t, nodes + 1> frequency_{};
    std::array<std::uint32_t, nodes> child_{};
    std::array<std::uint32_t, nodes + leaves> parent_{};
    std::array<std::uint8_t, 256> distanceHigh_{};
    std::array<std::uint8_t, 256> distanceLength_{};
};

// The bytes after a TeleDisk header: as they stand, or decompressed, never more than a disk
// can hold.
class TeleDiskStream {
  public:
    TeleDiskStream(ByteView rest, bool compressed) : plain_(rest) {
        if (compressed) {
            decoder_ = std::make_unique<LzhufDecoder>(rest);
        }
    }

    // The next `length` bytes, or nothing when the stream ends first (or would decompress past
    // what a disk holds: overran() then tells).
    std::optional<ByteBuffer> take(std::uint64_t length) {
        if (!decoder_) {
            const std::optional<ByteView> slice = plain_.take(length);
            return slice ? std::optional(ByteBuffer(slice->begin(), slice->end())) : std::nullopt;
        }
        ByteBuffer bytes;
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, 0x10000)));
        for (std::uint64_t n = 0; n < length; ++n) {
            if (decoded_ >= td0::longestDecoded) {
                overran_ = true;
                return std::nullopt;
            }
            const std::optional<std::uint8_t> byte = decoder_->next();
            if (!byte) {
                return std::nullopt;
            }
            ++decoded_;
            bytes.push_back(*byte);
        }
        return bytes;
    }
    std::optional<std::uint8_t> byte() {
        const std::optional<ByteBuffer> one = take(1);
        return one ? std::optional((*one)[0]) : std::nullopt;
    }
    [[nodiscard]] bool overran() const { return overran_; }

  private:
    Cursor plain_;
    std::unique_ptr<LzhufDecoder> decoder_;
    std::uint64_t decoded_ = 0;
    bool overran_ = false;
};

// The sector that a TeleDisk data block of `encoding` encodes, or why it does not.
Result<ByteBuffer, Refusal> decodeSectorData(std::uint8_t encoding, ByteView data,
                                             std::uint64_t size, const std::string& at) {
    ByteBuffer sector;
    const auto overrun = [&] {
        return refusal("the data of " + at + " runs past its " + std::to_string(size) + " bytes");
    };
    if (encoding == td0::rawData) {
        if (data.size() != size) {
            return refusal("the data of " + at + " holds " + std::to_string(data.size()) +
                           " bytes, not " + std::to_string(size));
        }
        return ByteBuffer(data.begin(), data.end());
    }
    if (encoding == td0::repeatedPattern) {
        for (std::uint64_t at4 = 0; at4 < data.size(); at4 += 4) {
            if (!rangeInside(data, at4, 4)) {
                return refusal("the pattern data of " + at + " ends inside an entry");
            }
            const std::uint64_t count = data[at4] | (std::uint32_t{data[at4 + 1]} << 8U);
            if (count * 2 > size - sector.size()) {
                return overrun();
            }
            for (std::uint64_t n = 0; n < count; ++n) {
                sector.push_back(data[at4 + 2]);
                sector.push_back(data[at4 + 3]);
            }
        }
    } else if (encoding == td0::runLength) {
        Cursor cursor(data);
        while (!cursor.atEnd()) {
            const std::uint8_t kind = *cursor.byte();
            const std::optional<std::uint8_t> count = cursor.byte();
            const std::optional<ByteView> block =
                count ? cursor.take(kind == 0 ? *count : 2U * kind) : std::nullopt;
            if (!block) {
                return refusal("the run-length data of " + at + " ends inside a block");
            }
            const std::uint64_t repeats = kind == 0 ? 1 : *count;
            if (block->size() * repeats > size - sector.size()) {
                return overrun();
            }
            for (std::uint64_t n = 0; n < repeats; ++n) {
                sector.insert(sector.end(), block->begin(), block->end());
            }
        }
    } else {
        return refusal("sector data encoding " + std::to_string(encoding) + " at " + at +
                       " is none of 0 (raw), 1 (pattern) and 2 (run-length)");
    }
    if (sector.size() != size) {
        return refusal("the data of " + at + " ends after " + std::to_string(sector.size()) +
                       " of its " + std::to_string(size) + " bytes");
    }
    return sector;
}

Result<UnpackedArchive, Refusal> unpackTeleDisk(ByteView bytes) {
    if (bytes.size() < td0::headerSize) {
        return refusal("TeleDisk header cut short");
    }
    const bool compressed = bytes[0] == 't';
    if (compressed && bytes[4] < td0::firstLzhufVersion) {
        return refusal("compressed by TeleDisk before version 2.0, which is not read");
    }
    TeleDiskStream stream(bytes.subspan(td0::headerSize), compressed);
    const auto cutShort = [&](const std::string& what) {
        return refusal(stream.overran()
                           ? std::string("decompresses past what the largest disk holds")
                           : "TeleDisk image ends inside " + what);
    };
    std::string comment;
    if ((bytes[7] & td0::commentFlag) != 0) {
        const std::optional<ByteBuffer> head = stream.take(td0::commentHeaderSize);
        if (!head) {
            return cutShort("the comment header");
        }
        const std::uint32_t length = (*head)[2] | (std::uint32_t{(*head)[3]} << 8U);
        const std::optional<ByteBuffer> text = stream.take(length);
        if (!text) {
            return cutShort("the comment");
        }
        const std::uint16_t crc = teleDiskCrc(*text, teleDiskCrc(ByteView(*head).subspan(2)));
        if (crc != ((*head)[0] | ((*head)[1] << 8U))) {
            return refusal("the comment block fails its CRC");
        }
        comment = charactersOf(*text);
        std::replace(comment.begin(), comment.end(), '\0', '\n');
    }
    SectorStore store;
    std::uint32_t tracks = 0;
    for (;;) {
        const std::optional<std::uint8_t> count = stream.byte();
        if (!count) {
            return cutShort("the track list (no end marker)");
        }
        if (*count == td0::endOfTracks) {
            break;
        }
        const std::optional<ByteBuffer> rest = stream.take(3);
        if (!rest) {
            return cutShort("a track header");
        }
        if (++tracks > cylinderLimit * headLimit) {
            return refusal("holds more tracks than a disk has");
        }
        const std::uint32_t cylinder = (*rest)[0];
        const std::uint32_t head = (*rest)[1] & td0::headBit;
        const std::array<std::uint8_t, 3> header{*count, (*rest)[0], (*rest)[1]};
        const bool trackSound = (teleDiskCrc(header) & 0xFFU) == (*rest)[2];
        store.openTrack(cylinder, head);
        for (std::uint32_t n = 0; n < *count; ++n) {
            const std::optional<ByteBuffer> sectorHeader = stream.take(6);
            if (!sectorHeader) {
                return cutShort("the track at " + where(cylinder, head));
            }
            ReadSector read;
            read.cylinder = (*sectorHeader)[0];
            read.head = (*sectorHeader)[1];
            read.number = (*sectorHeader)[2];
            const std::uint32_t sizeCode = (*sectorHeader)[3];
            const std::uint8_t flags = (*sectorHeader)[4];
            read.addressed = (flags & td0::noAddressMark) == 0;
            const std::string at = where(cylinder, head, read.number);
            if ((flags & (td0::skippedByDos | td0::noData)) == 0) {
                const std::optional<ByteBuffer> size = stream.take(2);
                if (!size) {
                    return cutShort("the sector at " + at);
                }
                const std::uint32_t length = (*size)[0] | (std::uint32_t{(*size)[1]} << 8U);
                if (length == 0 || (sizeCode == lifSizeCode && length > td0::longestDataBlock)) {
                    return refusal("the data block of " + at + " is " + std::to_string(length) +
                                   " bytes long, which no encoding of its sector takes");
                }
                const std::optional<ByteBuffer> block = stream.take(length);
                if (!block) {
                    return cutShort("the sector at " + at);
                }
                if (sizeCode == lifSizeCode) {
                    Result<ByteBuffer, Refusal> data =
                        decodeSectorData((*block)[0], ByteView(*block).subspan(1), blockSize, at);
                    if (!data.ok()) {
                        return data.error();
                    }
                    read.data = std::move(data.value());
                    if ((teleDiskCrc(*read.data) & 0xFFU) != (*sectorHeader)[5] || !trackSound) {
                        read.damage = SectorDamage::crcFailed;
                    } else if ((flags & td0::readWithError) != 0) {
                        read.damage = SectorDamage::markedBad;
                    }
                }
            }
            if (sizeCode != lifSizeCode) {
                store.skip();
            } else {
                store.put(std::move(read));
            }
        }
    }
    return store.place(ArchiveKind::teleDisk, std::move(comment));
}

}  // namespace

std::optional<ArchiveKind> archiveKindOf(ByteView bytes) {
    const Signature* signature = signatureOf(bytes);
    if (signature == nullptr || !holdsVolume(signature->form) ||
        signature->form == SignatureForm::lifVolume) {
        return std::nullopt;
    }
    return signature->form == SignatureForm::imageDisk ? ArchiveKind::imageDisk
                                                       : ArchiveKind::teleDisk;
}

VolumeUse::VolumeUse(ByteView image) {
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image);
    used_.emplace_back(0, 1);  // the volume header's place, volume or not
    if (!volume || volume->volumeId != lifVolumeId) {
        return;
    }
    directory_.emplace(volume->directoryStart, volume->directoryBlocks);
    used_.emplace_back(volume->directoryStart,
                       std::uint64_t{volume->directoryStart} + volume->directoryBlocks);
    for (const DirectorySlot& slot : DirectoryWalk(image, *volume)) {
        files_.push_back({slot.entry.startRecord, slot.entry.fileLength,
                          std::string(trimControls(slot.entry.fileName))});
        used_.emplace_back(slot.entry.startRecord,
                           std::uint64_t{slot.entry.startRecord} + slot.entry.fileLength);
    }
    std::sort(used_.begin(), used_.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& run : used_) {
        if (run.second <= run.first) {
            continue;
        }
        if (!merged.empty() && run.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, run.second);
        } else {
            merged.push_back(run);
        }
    }
    used_ = std::move(merged);
}

BlockHolders VolumeUse::holdersOf(std::uint64_t first, std::uint64_t count) const {
    const auto overlaps = [&](std::uint64_t start, std::uint64_t length) {
        return start < first + count && first < start + length;
    };
    BlockHolders holders;
    holders.volumeHeader = overlaps(0, 1);
    holders.directory = directory_ && overlaps(directory_->first, directory_->second);
    for (const File& file : files_) {
        if (overlaps(file.first, file.count) &&
            std::find(holders.files.begin(), holders.files.end(), file.name) ==
                holders.files.end()) {
            holders.files.push_back(file.name);
        }
    }
    return holders;
}

bool VolumeUse::holdsAny(std::uint64_t first, std::uint64_t count) const {
    // The first merged run that ends past `first` is the only one that may reach into them.
    const auto run =
        std::upper_bound(used_.begin(), used_.end(), first,
                         [](std::uint64_t block, const auto& used) { return block < used.second; });
    return run != used_.end() && run->first < first + count;
}

BlockHolders holdersOf(ByteView image, std::uint64_t block) {
    return VolumeUse(image).holdersOf(block);
}

std::string_view archiveKindName(ArchiveKind kind) {
    return kind == ArchiveKind::imageDisk ? "ImageDisk" : "TeleDisk";
}

Result<UnpackedArchive, Refusal> unpackArchive(ByteView bytes) {
    const std::optional<ArchiveKind> kind = archiveKindOf(bytes);
    if (!kind) {
        return refusal("neither an ImageDisk nor a TeleDisk image");
    }
    return *kind == ArchiveKind::imageDisk ? unpackImageDisk(bytes) : unpackTeleDisk(bytes);
}

}  // namespace lifcard::lif
