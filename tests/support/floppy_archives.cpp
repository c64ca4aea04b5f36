// The test writer of ImageDisk and TeleDisk files. Every layout and code below is written out
// from the formats' public descriptions (Dunfield's ImageDisk and TeleDisk notes, Okumura's
// LZHUF) and shares nothing with the reader in lif/.
#include "tests/support/floppy_archives.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lifcard::testing {

namespace {

// Every sector these writers build, or split an image into, is 256 bytes. Size code 1 is the value
// both formats store for that size.
constexpr std::size_t sectorSize = 256;
constexpr std::uint8_t sizeCode256 = 1;

// Low byte first, as both formats store their 16-bit fields.
void putLittle16(ByteBuffer& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    out.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

// Compares every byte with the first one. imageDiskFile uses the result to choose its one-byte
// fill record.
bool allAlike(const ByteBuffer& data) {
    return std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == data[0]; });
}

// ---- TeleDisk sector encodings ----

ByteBuffer patternEncoding(const ByteBuffer& data) {
    ByteBuffer out;
    std::size_t at = 0;
    while (at < data.size()) {
        // Counts how often the two-byte word at `at` repeats back to back, then writes the count
        // as 16 bits followed by the word. For example, 256 bytes of E5 give one record: 128, then
        // E5 E5.
        std::size_t words = 1;
        while (at + 2 * words + 1 < data.size() && data[at + 2 * words] == data[at] &&
               data[at + 2 * words + 1] == data[at + 1]) {
            ++words;
        }
        putLittle16(out, static_cast<std::uint32_t>(words));
        out.push_back(data[at]);
        out.push_back(data[at + 1]);
        at += 2 * words;
    }
    return out;
}

// How often the `width` bytes at `at` repeat back to back from there, at most 255 times.
std::size_t repeatsAt(const ByteBuffer& data, std::size_t at, std::size_t width) {
    // Starts at one copy and stops at 255 so the count fits the record's count byte. The caller
    // makes sure one whole block fits at `at`.
    std::size_t count = 1;
    while (count < 255 && at + (count + 1) * width <= data.size() &&
           std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + width),
                      data.begin() + static_cast<std::ptrdiff_t>(at + count * width))) {
        ++count;
    }
    return count;
}

ByteBuffer runLengthEncoding(const ByteBuffer& data) {
    ByteBuffer out;
    ByteBuffer literal;
    // A literal record is 0, its length, then the bytes. It is written when a repeat record or the
    // end of the data interrupts the run, or at 255 bytes, the most a length byte holds.
    const auto flush = [&] {
        if (!literal.empty()) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(literal.size()));
            out.insert(out.end(), literal.begin(), literal.end());
            literal.clear();
        }
    };
    std::size_t at = 0;
    while (at < data.size()) {
        // A block of 2 bytes (code 1) or 4 bytes (code 2) repeated at least three times.
        bool repeated = false;
        // Width 2 is tried first, so 256 zero bytes become the single record 1, 128, 00 00. Fewer
        // than three repeats stay in the literal run.
        for (const std::size_t width : {std::size_t{2}, std::size_t{4}}) {
            const std::size_t count = at + width <= data.size() ? repeatsAt(data, at, width) : 0;
            if (count >= 3) {
                flush();
                out.push_back(static_cast<std::uint8_t>(width / 2));
                out.push_back(static_cast<std::uint8_t>(count));
                out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + width));
                // Skips every repeated copy, not just the first block.
                at += count * width;
                repeated = true;
                break;
            }
        }
        if (!repeated) {
            literal.push_back(data[at++]);
            if (literal.size() == 255) {
                flush();
            }
        }
    }
    flush();
    return out;
}

// ---- LZHUF ----

class BitWriter {
  public:
    void put(std::uint32_t code, std::uint32_t length) {  // the top `length` of 16 bits
        for (std::uint32_t n = 0; n < length; ++n) {
            // Bits go out most significant first: put(0xE000, 3) writes 1, 1, 1.
            putBit((code >> (15 - n)) & 1U);
        }
    }
    void putBit(std::uint32_t bit) {
        // Shifts each bit into the current byte from the right, so the first bit of each byte ends
        // up in its top bit.
        current_ = static_cast<std::uint8_t>((current_ << 1U) | bit);
        if (++filled_ == 8) {
            out_.push_back(current_);
            current_ = 0;
            filled_ = 0;
        }
    }
    // Pads the last partial byte with zero bits; a writer that got no bits returns an empty
    // buffer.
    ByteBuffer finish() {
        while (filled_ != 0) {
            putBit(0);
        }
        return out_;
    }

  private:
    ByteBuffer out_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// Okumura's adaptive Huffman tree: 314 leaves (256 characters and match lengths 3 to 60), the
// nodes kept in order of count, siblings side by side.
class AdaptiveTree {
  public:
    // symbols is the number of leaves, size the number of nodes in all, and top the slot of the
    // root.
    static constexpr int symbols = 314;
    static constexpr int size = 2 * symbols - 1;
    static constexpr int top = size - 1;

    // Every count starts at 1. Leaves fill slots 0 to 313, and each internal node from slot 314 on
    // joins the next two unpaired slots, so counts rise along the slots. The son_ of a leaf slot
    // holds its symbol plus size, and parent_ at that value points back to the slot.
    AdaptiveTree() {
        for (int s = 0; s < symbols; ++s) {
            count_[s] = 1;
            son_[s] = s + size;
            parent_[s + size] = s;
        }
        int child = 0;
        for (int n = symbols; n <= top; ++n) {
            count_[n] = count_[child] + count_[child + 1];
            son_[n] = child;
            parent_[child] = n;
            parent_[child + 1] = n;
            child += 2;
        }
        // This sentinel is above any real count, so the search in bump stops at the end of the
        // array.
        count_[size] = 0xFFFF;
        // The root's parent is 0, which ends the climb in bump.
        parent_[top] = 0;
    }

    void encode(int symbol, BitWriter& out) {
        path_.clear();  // leaf to root; kept between symbols, as millions may be coded
        // Each bit is the parity of a slot on the way up, since siblings sit at an even slot and
        // the next odd one. The root is left out, and the bits are sent starting from the root
        // side.
        for (int node = parent_[symbol + size]; node != top; node = parent_[node]) {
            path_.push_back(static_cast<std::uint32_t>(node & 1));
        }
        for (auto bit = path_.rbegin(); bit != path_.rend(); ++bit) {
            out.putBit(*bit);
        }
        // Counts change only after the symbol's code has been sent.
        bump(symbol);
    }

  private:
    void bump(int symbol) {
        // Counts are halved once the root reaches 0x8000, which keeps them within 16 bits.
        if (count_[top] == 0x8000) {
            rebuild();
        }
        // Climbs from the symbol's leaf to the root, raising each count on the way. When a raised
        // count exceeds its right neighbour, the node swaps places with the farthest slot whose
        // count is still below it, so the slots stay sorted.
        int node = parent_[symbol + size];
        while (true) {
            const std::uint32_t raised = ++count_[node];
            int higher = node + 1;
            if (raised > count_[higher]) {
                while (raised > count_[higher + 1]) {
                    ++higher;
                }
                // Swaps the counts and the children, then points the moved children back at their
                // new slots.
                count_[node] = count_[higher];
                count_[higher] = raised;
                const int a = son_[node];
                const int b = son_[higher];
                son_[higher] = a;
                son_[node] = b;
                relink(a, higher);
                relink(b, node);
                node = higher;
            }
            node = parent_[node];
            // Stops after handling the root, whose parent_ is 0.
            if (node == 0) {
                break;
            }
        }
    }

    // For an internal node (`child` below size), both siblings get the parent. A leaf's son value
    // has only one parent_ entry.
    void relink(int child, int parent) {
        parent_[child] = parent;
        if (child < size) {
            parent_[child + 1] = parent;
        }
    }

    // Keeps only the leaves, halving each count rounded up so none falls to 0, and packs them into
    // the lowest slots. It then rebuilds the internal nodes by inserting each sum of the next two
    // slots in sorted position. The last pass rewires every parent_.
    void rebuild() {
        int leaves = 0;
        for (int n = 0; n < size; ++n) {
            if (son_[n] >= size) {
                count_[leaves] = (count_[n] + 1) / 2;
                son_[leaves] = son_[n];
                ++leaves;
            }
        }
        int child = 0;
        for (int n = symbols; n < size; ++n, child += 2) {
            const std::uint32_t sum = count_[child] + count_[child + 1];
            int place = n;
            // Walks down from the new slot to the first place whose left neighbour is not greater
            // than the sum. The entries from there up shift one slot right.
            while (place > 0 && count_[place - 1] > sum) {
                --place;
            }
            for (int m = n; m > place; --m) {
                count_[m] = count_[m - 1];
                son_[m] = son_[m - 1];
            }
            count_[place] = sum;
            son_[place] = child;
        }
        for (int n = 0; n < size; ++n) {
            relink(son_[n], n);
        }
    }

    // The extra entry holds the sentinel at index size.
    std::array<std::uint32_t, size + 1> count_{};
    std::array<int, size> son_{};
    // Indexed by slot for nodes and by symbol plus size for leaves.
    std::array<int, size + symbols> parent_{};
    std::vector<std::uint32_t> path_;
};

// The fixed code of a match position's upper 6 bits, as Okumura's table lists it.
constexpr std::array<std::uint8_t, 64> positionCodeLength{
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr std::array<std::uint8_t, 64> positionCode{
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// A match of `length` bytes (3 to 60) that starts `distance` bytes back (1 to 4096).
void putMatch(AdaptiveTree& tree, BitWriter& out, std::size_t length, std::size_t distance) {
    // Match lengths 3 to 60 are symbols 256 to 313, after the 256 byte values.
    tree.encode(static_cast<int>(255 - 2 + length), out);
    const std::size_t position = distance - 1;
    // The upper 6 bits of position pick a fixed code from the two tables, sent as the top of a
    // 16-bit value; the lower 6 bits follow as they are. Distance 1 gives position 0, whose upper
    // bits select the tables' first entries.
    out.put(std::uint32_t{positionCode[position >> 6U]} << 8U, positionCodeLength[position >> 6U]);
    out.put(static_cast<std::uint32_t>((position & 0x3FU) << 10U), 6);
}

}  // namespace

ByteBuffer lzhufCompressPieces(const std::vector<LzhufPiece>& pieces) {
    constexpr std::uint64_t longest = 60;
    AdaptiveTree tree;
    BitWriter out;
    // Each piece's literal bytes are written first. Its run of zeros follows as one literal zero
    // and then distance-1 matches that copy it.
    for (const LzhufPiece& piece : pieces) {
        for (const std::uint8_t byte : piece.literal) {
            tree.encode(byte, out);
        }
        if (piece.zeros == 0) {
            continue;
        }
        tree.encode(0, out);  // the zero each match copies from, one byte back
        // For example, 65 zeros become the literal zero, a match of 60 and a match of 4. Three
        // zeros become three literal zeros, since a leftover of 1 or 2 is too short for a match.
        std::uint64_t left = piece.zeros - 1;
        while (left >= 3) {
            const std::uint64_t length = std::min(left, longest);
            putMatch(tree, out, static_cast<std::size_t>(length), 1);
            left -= length;
        }
        for (; left > 0; --left) {
            tree.encode(0, out);
        }
    }
    return out.finish();
}

ByteBuffer lzhufCompress(ByteView bytes) {
    constexpr std::size_t shortest = 3;
    constexpr std::size_t longest = 60;
    constexpr std::size_t farthest = 4095;  // back from the present byte
    AdaptiveTree tree;
    BitWriter out;
    // Every position where three bytes can still be read is appended, in ascending order, to the
    // list for its three-byte value.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> seen;  // 3 bytes -> where
    const auto key = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 16U) | (std::uint32_t{bytes[at + 1]} << 8U) |
               bytes[at + 2];
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t bestLength = 0;
        std::size_t bestFrom = 0;
        if (at + shortest <= bytes.size()) {
            const auto found = seen.find(key(at));
            if (found != seen.end()) {
                const std::vector<std::size_t>& places = found->second;
                // The nearest match of the longest length is the one taken, so the search
                // stops there: a long run of one byte would otherwise compare every earlier
                // place in the window.
                for (auto from = places.rbegin();
                     from != places.rend() && at - *from <= farthest && bestLength < longest;
                     ++from) {
                    // Places are walked newest first, so the first one more than 4095 back ends
                    // the search. A match may overlap the present byte, because the comparison
                    // reads the input itself.
                    std::size_t length = 0;
                    while (length < longest && at + length < bytes.size() &&
                           bytes[*from + length] == bytes[at + length]) {
                        ++length;
                    }
                    if (length > bestLength) {
                        bestLength = length;
                        bestFrom = *from;
                    }
                }
            }
        }
        // A match shorter than 3 is not coded, and the present byte goes out as a literal instead.
        const std::size_t step = bestLength >= shortest ? bestLength : 1;
        if (step == 1) {
            tree.encode(bytes[at], out);
        } else {
            putMatch(tree, out, bestLength, at - bestFrom);
        }
        // Every byte the step covers is recorded, including those inside a match, so later
        // searches can start there.
        for (std::size_t n = 0; n < step; ++n, ++at) {
            if (at + shortest <= bytes.size()) {
                seen[key(at)].push_back(at);
            }
        }
    }
    return out.finish();
}

std::uint16_t teleDiskCheck(ByteView bytes) {
    // Builds, once on first use, the table of a CRC-16 that shifts most significant bit first,
    // XORing in the polynomial the inner loop shows.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> entries{};
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t value = byte << 8U;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 0x8000U) != 0 ? (value << 1U) ^ 0xA097U : value << 1U;
            }
            entries[byte] = static_cast<std::uint16_t>(value);
        }
        return entries;
    }();
    // The check starts at 0 and folds in each byte at the top.
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc << 8U) ^ table[((crc >> 8U) ^ byte) & 0xFFU]);
    }
    return crc;
}

ArchivedSector sectorNumbered(std::uint8_t number, ByteBuffer data, SectorState state) {
    ArchivedSector sector;
    sector.number = number;
    sector.data = std::move(data);
    sector.state = state;
    return sector;
}

ArchivedTrack trackOf(std::uint8_t cylinder, std::uint8_t head,
                      std::vector<ArchivedSector> sectors) {
    ArchivedTrack track;
    track.cylinder = cylinder;
    track.head = head;
    track.sectors = std::move(sectors);
    return track;
}

// Splits a flat image into tracks of sectorsPerTrack 256-byte sectors, with cylinder t / heads and
// head t % heads, and zero-pads the last track. Neither heads nor sectorsPerTrack may be 0.
std::vector<ArchivedTrack> tracksOf(ByteView image, std::uint8_t heads,
                                    std::uint8_t sectorsPerTrack, std::uint8_t firstSector,
                                    std::uint8_t interleave) {
    std::vector<ArchivedTrack> tracks;
    const std::size_t trackBytes = std::size_t{sectorsPerTrack} * sectorSize;
    const std::size_t count = (image.size() + trackBytes - 1) / trackBytes;
    for (std::size_t t = 0; t < count; ++t) {
        ArchivedTrack track;
        track.cylinder = static_cast<std::uint8_t>(t / heads);
        track.head = static_cast<std::uint8_t>(t % heads);
        track.sectors.resize(sectorsPerTrack);
        for (std::size_t n = 0; n < sectorsPerTrack; ++n) {
            // Logical sector n, numbered firstSector + n, goes to slot n * interleave modulo the
            // sector count. For example, 9 sectors with interleave 2 fill slots 0, 2, 4, 6, 8, 1,
            // 3, 5, 7. Every slot is filled only when interleave and sectorsPerTrack share no
            // factor.
            ArchivedSector& sector = track.sectors[(n * interleave) % sectorsPerTrack];
            sector.number = static_cast<std::uint8_t>(firstSector + n);
            sector.data.assign(sectorSize, 0);
            // The data follows logical order, not slot order.
            const std::size_t from = t * trackBytes + n * sectorSize;
            for (std::size_t b = 0; b < sectorSize && from + b < image.size(); ++b) {
                sector.data[b] = image[from + b];
            }
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

ByteBuffer imageDiskFile(const std::vector<ArchivedTrack>& tracks, const std::string& comment) {
    // The file starts with a text line and the comment, then 0x1A ends the text part.
    const std::string head = "IMD 1.18: 13/12/2026 18:00:00\r\n" + comment;
    ByteBuffer out(head.begin(), head.end());
    out.push_back(0x1A);
    for (const ArchivedTrack& track : tracks) {
        std::vector<const ArchivedSector*> stored;  // ImageDisk keeps no sector without an ID
        for (const ArchivedSector& sector : track.sectors) {
            if (!sector.noAddressMark) {
                stored.push_back(&sector);
            }
        }
        const bool cylinderMap = std::any_of(stored.begin(), stored.end(), [](const auto* s) {
            return s->addressCylinder.has_value();
        });
        // A track's headMap forces the head map even when no sector overrides its head.
        const bool headMap =
            track.headMap || std::any_of(stored.begin(), stored.end(),
                                         [](const auto* s) { return s->addressHead.has_value(); });
        out.push_back(track.frequencyModulation ? 2 : 5);  // 250 kbps, FM or MFM
        out.push_back(track.cylinder);
        // The head byte carries flag 0x80 for a cylinder map and 0x40 for a head map; both maps
        // follow the sector numbers.
        out.push_back(static_cast<std::uint8_t>(track.head | (cylinderMap ? 0x80U : 0U) |
                                                (headMap ? 0x40U : 0U)));
        out.push_back(static_cast<std::uint8_t>(stored.size()));
        // The size code is stored once per track and taken from the first stored sector.
        out.push_back(stored.empty() ? sizeCode256 : stored.front()->sizeCode);
        for (const ArchivedSector* sector : stored) {
            out.push_back(sector->number);
        }
        if (cylinderMap) {
            for (const ArchivedSector* sector : stored) {
                // Sectors without their own address value repeat the track's value.
                out.push_back(sector->addressCylinder.value_or(track.cylinder));
            }
        }
        if (headMap) {
            for (const ArchivedSector* sector : stored) {
                out.push_back(sector->addressHead.value_or(track.head));
            }
        }
        for (const ArchivedSector* sector : stored) {
            // Record 0 has no data bytes after it.
            if (sector->state == SectorState::missing || sector->state == SectorState::skipped) {
                out.push_back(0x00);
                continue;
            }
            // 1 the data, 2 filled with one byte; 2 more with a deleted-data mark, 4 more read
            // with an error.
            const bool alike = allAlike(sector->data);
            out.push_back(
                static_cast<std::uint8_t>((alike ? 2 : 1) + (sector->deletedData ? 2 : 0) +
                                          (sector->state == SectorState::markedBad ? 4 : 0)));
            if (alike) {
                out.push_back(sector->data[0]);
            } else {
                out.insert(out.end(), sector->data.begin(), sector->data.end());
            }
        }
    }
    return out;
}

ByteBuffer teleDiskFile(const std::vector<ArchivedTrack>& tracks, const TeleDiskOptions& options) {
    // The signature 'td' instead of 'TD' marks a body compressed with LZHUF further down. The ten
    // header bytes stay uncompressed and carry their own check.
    ByteBuffer header{static_cast<std::uint8_t>(options.advanced ? 't' : 'T'),
                      static_cast<std::uint8_t>(options.advanced ? 'd' : 'D'),
                      0x00,  // first volume of its set
                      0x00,
                      21,    // Teledisk 2.1: the version times ten
                      0x00,  // 250 kbps
                      0x03,  // 3.5-inch drive
                      static_cast<std::uint8_t>(options.comment.empty() ? 0x00 : 0x80),
                      0x00,
                      0x02};  // two sides
    // The check covers the ten bytes just built, signature included.
    putLittle16(header, teleDiskCheck(header));

    ByteBuffer body;
    if (!options.comment.empty()) {
        ByteBuffer block;
        // The length counts the comment text plus its closing 0, not the six date bytes.
        putLittle16(block, static_cast<std::uint32_t>(options.comment.size() + 1));
        for (const std::uint8_t field : {126, 11, 13, 18, 0, 0}) {  // 13 December 2026, 18:00
            block.push_back(field);
        }
        for (const char c : options.comment) {
            // Lines of the comment are separated by zero bytes.
            block.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
        }
        block.push_back(0);
        // The check covers the length, date and text but is written before them. badCommentCheck
        // spoils it so that a reader sees a mismatch.
        putLittle16(body, teleDiskCheck(block) ^ (options.badCommentCheck ? 0x1234U : 0U));
        body.insert(body.end(), block.begin(), block.end());
    }
    for (const ArchivedTrack& track : tracks) {
        const ByteBuffer trackHeader{
            static_cast<std::uint8_t>(track.sectors.size()), track.cylinder,
            static_cast<std::uint8_t>(track.head | (track.frequencyModulation ? 0x80U : 0U))};
        body.insert(body.end(), trackHeader.begin(), trackHeader.end());
        // Only the low byte of the check over the three track header bytes is stored, and
        // badHeaderCheck spoils it.
        body.push_back(static_cast<std::uint8_t>((teleDiskCheck(trackHeader) & 0xFFU) ^
                                                 (track.badHeaderCheck ? 0x5AU : 0U)));
        for (const ArchivedSector& sector : track.sectors) {
            // The missing, skipped and marked-bad states each set one flag bit; the deleted-data
            // and no-address-mark bits are added on top.
            std::uint8_t flags = 0;
            if (sector.state == SectorState::missing) {
                flags = 0x20;
            } else if (sector.state == SectorState::skipped) {
                flags = 0x10;
            } else if (sector.state == SectorState::markedBad) {
                flags = 0x02;
            }
            flags |= sector.deletedData ? 0x04 : 0x00;
            flags |= sector.noAddressMark ? 0x40 : 0x00;
            // The check covers the raw sector data, whatever encoding follows, and the badCrc
            // state spoils it.
            std::uint8_t check = static_cast<std::uint8_t>(teleDiskCheck(sector.data) & 0xFFU);
            if (sector.state == SectorState::badCrc) {
                check = static_cast<std::uint8_t>(check ^ 0x5AU);
            }
            for (const std::uint8_t field : {sector.addressCylinder.value_or(track.cylinder),
                                             sector.addressHead.value_or(track.head), sector.number,
                                             sector.sizeCode, flags, check}) {
                body.push_back(field);
            }
            // Missing and skipped sectors get a sector header but no data block.
            if (sector.state == SectorState::missing || sector.state == SectorState::skipped) {
                continue;
            }
            ByteBuffer encoded;
            std::uint8_t method = 0;
            switch (options.encoding) {
                case TeleDiskEncoding::raw:
                    encoded = sector.data;
                    break;
                case TeleDiskEncoding::pattern:
                    method = 1;
                    encoded = patternEncoding(sector.data);
                    break;
                case TeleDiskEncoding::runLength:
                    method = 2;
                    encoded = runLengthEncoding(sector.data);
                    break;
            }
            // The length counts the method byte plus the encoded data.
            putLittle16(body, static_cast<std::uint32_t>(encoded.size() + 1));
            body.push_back(method);
            body.insert(body.end(), encoded.begin(), encoded.end());
        }
    }
    // A 0xFF where a track header would start ends the track list.
    body.push_back(0xFF);
    if (options.advanced) {
        // The whole body, comment included, is compressed only once it is complete.
        body = lzhufCompress(body);
    }
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

}  // namespace lifcard::testing
