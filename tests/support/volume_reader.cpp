// Reading a volume image from the format alone.
#include "tests/support/volume_reader.hpp"

#include <algorithm>

namespace lifcard::testing {

namespace {

// Bytes per LIF block; every block number and count below is multiplied by it.
constexpr std::uint64_t block = 256;

// Reads `width` bytes at `offset` as one big-endian number, with bytes past the image's end read
// as zero: bytes 0x80 0x00 read with width 2 give 0x8000.
std::uint64_t field(ByteView bytes, std::uint64_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8U | (offset + i < bytes.size() ? bytes[offset + i] : 0U);
    }
    return value;
}

}  // namespace

std::optional<VolumeReading> readVolume(ByteView image) {
    // The 36 bytes hold the header fields read below; the last one, at offset 32, is 4 bytes wide.
    if (image.size() < 36 || field(image, 0, 2) != 0x8000) {
        return std::nullopt;
    }
    const std::uint64_t directoryStart = field(image, 8, 4);
    const std::uint64_t directoryBlocks = field(image, 16, 4);
    // The directory must begin after block 0 and its last block must lie wholly inside the image.
    if (directoryStart == 0 || (directoryStart + directoryBlocks) * block > image.size()) {
        return std::nullopt;
    }
    VolumeReading volume;
    volume.firstBody = directoryStart + directoryBlocks;
    // The geometry (tracks × surfaces × blocks per track) or the image's size rounded up to whole
    // blocks, whichever is larger: 77 × 2 × 16 = 2464.
    volume.medium = std::max(field(image, 24, 4) * field(image, 28, 4) * field(image, 32, 4),
                             (image.size() + block - 1) / block);
    // Eight 32-byte entries fit in a block, so 4 directory blocks give 32 slots.
    volume.slots = directoryBlocks * (block / 32);
    volume.endMarker = volume.slots;
    for (std::uint64_t slot = 0; slot < volume.slots; ++slot) {
        const std::uint64_t at = directoryStart * block + slot * 32;
        const std::uint64_t type = field(image, at + 10, 2);
        if (type == 0xFFFF) {
            volume.endMarker = slot;
            break;
        }
        if (type == 0) {
            ++volume.purged;
            continue;
        }
        LiveFile file;
        file.slot = slot;
        file.entry.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                          image.begin() + static_cast<std::ptrdiff_t>(at + 32));
        file.start = field(image, at + 12, 4);
        file.length = field(image, at + 16, 4);
        // Both ends are clamped to the image, and `std::max` keeps the range from running
        // backwards, so a body placed past the image comes out empty.
        const std::uint64_t from = std::min<std::uint64_t>(file.start * block, image.size());
        const std::uint64_t to =
            std::min<std::uint64_t>((file.start + file.length) * block, image.size());
        file.body.assign(image.begin() + static_cast<std::ptrdiff_t>(from),
                         image.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
        volume.files.push_back(std::move(file));
    }
    return volume;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> freeRuns(const VolumeReading& volume,
                                                              const std::vector<bool>& skip) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bodies;  // start, end
    for (std::size_t i = 0; i < volume.files.size(); ++i) {
        // Files past the end of `skip` are kept.
        if (i >= skip.size() || !skip[i]) {
            bodies.emplace_back(volume.files[i].start,
                                volume.files[i].start + volume.files[i].length);
        }
    }
    // Sorted by start, so the gaps can be found in one pass; `position` only grows, so overlapping
    // bodies leave no gap.
    std::sort(bodies.begin(), bodies.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t position = volume.firstBody;
    const auto run = [&](std::uint64_t to) {
        if (to > position) {
            runs.emplace_back(position, to - position);
        }
    };
    for (const auto& [start, end] : bodies) {
        // The start is clamped to the medium, so no run reaches past it. With firstBody 6, bodies
        // (6,8) and an empty (10,10), and medium 20, the runs are (8,2) and (10,10).
        run(std::min(start, volume.medium));
        position = std::max(position, end);
    }
    run(volume.medium);
    return runs;
}

std::string brokenVolumeRule(ByteView image) {
    const std::optional<VolumeReading> volume = readVolume(image);
    if (!volume) {
        return "not a LIF volume with its directory inside the image";
    }
    const std::uint64_t directory = field(image, 8, 4) * block;
    // The check starts at the marker itself, which is type FFFF by construction.
    for (std::uint64_t slot = volume->endMarker; slot < volume->slots; ++slot) {
        if (field(image, directory + slot * 32 + 10, 2) != 0xFFFF) {
            return "slot " + std::to_string(slot) + " behind the end marker is not unused";
        }
    }
    std::uint64_t end = volume->firstBody;
    for (const LiveFile& file : volume->files) {
        const std::string where = "the body of slot " + std::to_string(file.slot);
        // Purged slots are not in `files`, so only live bodies must follow one another in
        // directory order.
        if (file.start < end) {
            return where + " starts before the end of the directory or of the body before it";
        }
        end = file.start + file.length;
        if (end > volume->medium || end * block > image.size()) {
            return where + " ends past the medium or the image";
        }
    }
    return "";
}

ByteBuffer entryWithoutPlace(ByteView entry) {
    ByteBuffer bytes(entry.begin(), entry.end());
    // Offsets 12 to 19 are StartRecord and FileLength, 4 bytes each.
    std::fill_n(bytes.begin() + 12, 8, 0);
    return bytes;
}

}  // namespace lifcard::testing
