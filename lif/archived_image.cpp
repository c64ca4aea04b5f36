#include "lif/archived_image.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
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
    ByteBuffer data;  // blockSize bytes
    std::optional<SectorDamage> damage;
};

// The sectors read so far, by cylinder, head and number. A sector stored twice keeps its first
// copy unless only a later one is sound.
class SectorStore {
  public:
    void put(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector, ReadSector read) {
        const std::uint32_t key = (cylinder * headLimit + head) * sectorLimit + sector;
        auto [place, added] = sectors_.try_emplace(key, std::move(read));
        if (!added && place->second.damage && !read.damage) {
            place->second = std::move(read);
        }
    }

    void skip() { ++skipped_; }

    // The volume image with every sector in its place, and the damage.
    Result<UnpackedArchive, Refusal> place(ArchiveKind kind, std::string comment) const {
        if (sectors_.empty()) {
            return refusal("holds no sector of 256 bytes, as a LIF disk has");
        }
        std::uint32_t cylinders = 0;
        std::uint32_t heads = 0;
        std::uint32_t first = sectorLimit;
        std::uint32_t last = 0;
        for (const auto& [key, read] : sectors_) {
            cylinders = std::max(cylinders, key / (headLimit * sectorLimit) + 1);
            heads = std::max(heads, key / sectorLimit % headLimit + 1);
            first = std::min(first, key % sectorLimit);
            last = std::max(last, key % sectorLimit);
        }
        UnpackedArchive unpacked;
        unpacked.kind = kind;
        unpacked.comment = std::move(comment);
        unpacked.cylinders = cylinders;
        unpacked.heads = heads;
        unpacked.firstSector = first;
        unpacked.sectorsPerTrack = last - first + 1;
        unpacked.skippedSectors = skipped_;
        const std::uint64_t blocks = std::uint64_t{cylinders} * heads * unpacked.sectorsPerTrack;
        unpacked.image.assign(blocks * blockSize, 0);
        std::uint64_t block = 0;
        for (std::uint32_t cylinder = 0; cylinder < cylinders; ++cylinder) {
            for (std::uint32_t head = 0; head < heads; ++head) {
                for (std::uint32_t sector = first; sector <= last; ++sector, ++block) {
                    const auto found =
                        sectors_.find((cylinder * headLimit + head) * sectorLimit + sector);
                    std::optional<SectorDamage> damage = SectorDamage::missing;
                    if (found != sectors_.end()) {
                        std::copy(found->second.data.begin(), found->second.data.end(),
                                  unpacked.image.begin() +
                                      static_cast<std::ptrdiff_t>(block * blockSize));
                        damage = found->second.damage;
                    }
                    if (damage) {
                        unpacked.damage.push_back(
                            DamagedSector{cylinder, head, sector, *damage, block, 1});
                    }
                }
            }
        }
        return unpacked;
    }

  private:
    std::map<std::uint32_t, ReadSector> sectors_;
    std::uint64_t skipped_ = 0;
};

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
        const std::optional<ByteView> numbers = cursor.take(count);
        const bool cylinderMap = (headByte & imd::cylinderMapFlag) != 0;
        const bool headMap = (headByte & imd::headMapFlag) != 0;
        if (!numbers || (cylinderMap && !cursor.take(count)) || (headMap && !cursor.take(count))) {
            return cutShort(cylinder, head);
        }
        const std::uint64_t size = count > 0 ? sectorBytes(sizeCode) : 0;  // checked above
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t sector = (*numbers)[n];
            const std::optional<std::uint8_t> type = cursor.byte();
            if (!type) {
                return cutShort(cylinder, head);
            }
            if (*type > imd::largestRecordType) {
                return refusal("sector record type " + std::to_string(*type) + " at " +
                               where(cylinder, head, sector) + " is none of 0 to 8");
            }
            ReadSector read;
            if (*type == 0) {
                continue;  // no data: the sector stays missing
            }
            const bool filled = *type % 2 == 0;
            const std::optional<ByteView> data = cursor.take(filled ? 1 : size);
            if (!data) {
                return cutShort(cylinder, head);
            }
            if (sizeCode != lifSizeCode) {
                store.skip();
                continue;
            }
            if (filled) {
                read.data.assign(blockSize, (*data)[0]);
            } else {
                read.data.assign(data->begin(), data->end());
            }
            if (*type >= 5) {
                read.damage = SectorDamage::markedBad;
            }
            store.put(cylinder, head, sector, std::move(read));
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
        for (std::uint32_t n = 0; n < *count; ++n) {
            const std::optional<ByteBuffer> sectorHeader = stream.take(6);
            if (!sectorHeader) {
                return cutShort("the track at " + where(cylinder, head));
            }
            const std::uint32_t sector = (*sectorHeader)[2];
            const std::uint32_t sizeCode = (*sectorHeader)[3];
            const std::uint8_t flags = (*sectorHeader)[4];
            const std::string at = where(cylinder, head, sector);
            ReadSector read;
            const bool hasData = (flags & (td0::skippedByDos | td0::noData)) == 0;
            if (hasData) {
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
                if (sizeCode != lifSizeCode || (flags & td0::noAddressMark) != 0) {
                    store.skip();
                    continue;
                }
                Result<ByteBuffer, Refusal> data =
                    decodeSectorData((*block)[0], ByteView(*block).subspan(1), blockSize, at);
                if (!data.ok()) {
                    return data.error();
                }
                read.data = std::move(data.value());
                if ((teleDiskCrc(read.data) & 0xFFU) != (*sectorHeader)[5]) {
                    read.damage = SectorDamage::crcFailed;
                } else if ((flags & td0::readWithError) != 0) {
                    read.damage = SectorDamage::markedBad;
                }
            } else if (sizeCode != lifSizeCode || (flags & td0::noAddressMark) != 0) {
                store.skip();
                continue;
            } else {
                continue;  // no data: the sector stays missing
            }
            if (!trackSound) {
                read.damage = SectorDamage::crcFailed;
            }
            store.put(cylinder, head, sector, std::move(read));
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

BlockHolders holdersOf(ByteView image, std::uint64_t block) {
    BlockHolders holders;
    holders.volumeHeader = block == 0;
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image);
    if (!volume || volume->volumeId != lifVolumeId) {
        return holders;
    }
    holders.directory =
        block >= volume->directoryStart && block - volume->directoryStart < volume->directoryBlocks;
    for (const DirectorySlot& slot : DirectoryWalk(image, *volume)) {
        if (block >= slot.entry.startRecord &&
            block - slot.entry.startRecord < slot.entry.fileLength) {
            holders.files.emplace_back(trimControls(slot.entry.fileName));
        }
    }
    return holders;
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
