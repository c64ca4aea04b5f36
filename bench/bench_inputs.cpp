// Builds the benchmark inputs with the LIF volume assembler.
#include "bench/bench_inputs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/support/lex_assembler.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::bench {

namespace {

constexpr std::size_t volumeBytes = 630784;
constexpr std::size_t blockBytes = 256;
constexpr int slotCount = 300;
constexpr std::size_t largestBody = 65532;

// Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17, ...; a different seed changes every
// byte but not the size.
ByteBuffer patternBody(std::size_t size, std::uint8_t seed) {
    ByteBuffer body(size);
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return body;
}

// Numbered BASIC-like lines that fill a TEXT body of `blocks` blocks, end marker included.
std::vector<std::string> textLines(std::size_t blocks, int seed) {
    std::vector<std::string> lines;
    // The 2 bytes reserved here let the caller's end marker still fit after the last line.
    std::size_t used = 2;  // the end marker
    for (int number = 10;; number += 10) {
        std::string line = std::to_string(number) + " DISP \"LINE " + std::to_string(seed) + "/" +
                           std::to_string(number) + "\"";
        const std::size_t record = 2 + line.size() + (line.size() & 1U);
        // The first line that would overflow the body is dropped, and the loop ends on it.
        if (used + record > blocks * blockBytes) {
            return lines;
        }
        used += record;
        lines.push_back(std::move(line));
    }
}

// Least significant byte first: 0x00000C00 gives 00 0C 00 00.
std::array<std::uint8_t, 4> littleEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8U),
            static_cast<std::uint8_t>(value >> 16U), static_cast<std::uint8_t>(value >> 24U)};
}

}  // namespace

ByteBuffer fullVolume(int edition) {
    testing::VolumeAssembler volume;
    volume.label("BENCH").minimumSize(volumeBytes);
    for (int i = 0; i < slotCount; ++i) {
        const std::string name = "FILE" + std::to_string(1000 + i);
        // Slots 12, 37, ..., 287 (twelve of them) get an entry of type 0xFFFF through addSlot,
        // with no body.
        if (i % 25 == 12) {
            volume.addSlot(testing::makeEntry(name, 0xFFFF));
            continue;
        }
        // Takes only the values 1, 6 and 11, because 5i mod 15 is 0, 5 or 10; for example i = 1
        // gives 6 blocks (1,536 bytes), i = 2 gives 11 and i = 3 gives 1.
        const std::size_t blocks = 1 + static_cast<std::size_t>(i * 5 % 15);
        const std::size_t bytes = blocks * blockBytes;
        // The cast keeps the low 8 bits, so a different edition shifts every pattern byte while
        // names, types and sizes stay the same.
        const auto seed = static_cast<std::uint8_t>(i + edition);
        switch (i % 8) {
            case 0:
                volume.addFile(name, 0x0001,
                               testing::textBody(textLines(blocks, i + 1000 * edition)));
                break;
            case 1:
            case 5:
                // Passes the body length in nibbles: 1,536 bytes announce 3,072, stored as 00 0C
                // 00 00.
                volume.addFile(name, 0xE214, patternBody(bytes, seed), littleEndian(2 * bytes));
                break;
            case 2:
                volume.addFile(name, 0xE208, patternBody(bytes, seed), littleEndian(2 * bytes));
                break;
            case 3:
                volume.addFile(name, 0xE21C, patternBody(bytes, seed), littleEndian(2 * bytes));
                break;
            case 4:  // records of 16 bytes
                // Gives a 16-bit record count, least significant byte first, then the record
                // length 16 and a zero byte; 1,536 bytes make 96 records.
                volume.addFile(name, 0xE0F0, patternBody(bytes, seed),
                               {static_cast<std::uint8_t>(bytes / 16),
                                static_cast<std::uint8_t>(bytes / 16 >> 8U), 16, 0});
                break;
            case 6:
                volume.addFile(name, 0xE20C, patternBody(bytes, seed), littleEndian(2 * bytes));
                break;
            default:
                // Reached for i % 8 == 7, so i % 16 is 7 (type 0xE204) or 15 (type 0xE300).
                volume.addFile(name, i % 16 == 7 ? 0xE204 : 0xE300, patternBody(bytes, seed),
                               littleEndian(2 * bytes));
                break;
        }
    }
    ByteBuffer image = volume.build();
    if (image.size() != volumeBytes) {
        throw std::logic_error("the benchmark volume does not fill one disk exactly");
    }
    return image;
}

ByteBuffer largestLifFile() {
    // F8 FF 01 00 read least significant first is 0x1FFF8, which is 131,064 nibbles, twice
    // largestBody.
    const lif::DirectoryEntry entry =
        testing::makeEntry("BIGPROG", 0xE214, {0xF8, 0xFF, 0x01, 0x00});
    return testing::lifFile(entry, patternBody(largestBody, 0x21));
}

std::string largestTextFile() {
    // 255 records of 254 characters (256 bytes each) and one of 248 (250 bytes): 65,530
    // bytes of records and the 2-byte end marker.
    std::string text;
    for (int i = 0; i < 256; ++i) {
        const std::size_t length = i < 255 ? 254 : 248;
        std::string line = std::to_string(10 * (i + 1)) + " REM ";
        // Appends letters that advance with the line and the position until the line reaches its
        // length.
        for (std::size_t k = 0; line.size() < length; ++k) {
            line += static_cast<char>('A' + (i + k) % 26);
        }
        // The CR LF here is not counted in the 254 or 248 characters of the line.
        text += line + "\r\n";
    }
    return text;
}

ByteBuffer hostileLexBody() {
    // 256 tables of 25 nibbles, then 1,280 keywords of 5 nibbles and the closing 1FF: 12,803
    // nibbles.
    return testing::tablesOverOneTextTable(256, 0x5E, 1280);
}

ByteBuffer hostileLexVolume(std::size_t entries, bool sharedBody) {
    const ByteBuffer body = hostileLexBody();
    const std::array<std::uint8_t, 4> nibbles =
        littleEndian(static_cast<std::uint32_t>(2 * body.size()));
    const auto name = [](std::size_t n) {
        const std::string number = std::to_string(n + 1);
        // Pads the count to five digits: n = 0 gives LEX00001 and n = 12 gives LEX00013.
        return "LEX" + std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number;
    };
    testing::VolumeAssembler volume;
    volume.label("HOSTIL");
    // The directory holds exactly the entries, so that a shared body's blocks follow it.
    const auto directoryBlocks =
        static_cast<std::uint32_t>(lif::blocksFor(entries * lif::entry::size));
    // The directory starts at block 2, so the first body begins at block 2 + directoryBlocks.
    volume.directory(2, directoryBlocks);
    // The first file always gets its own copy of the body, which the shared entries then point
    // into.
    volume.addFile(name(0), 0xE208, body, nibbles);
    for (std::size_t n = 1; n < entries; ++n) {
        if (!sharedBody) {
            volume.addFile(name(n), 0xE208, body, nibbles);
            continue;
        }
        lif::DirectoryEntry entry = testing::makeEntry(name(n), 0xE208, nibbles);
        entry.startRecord = 2 + directoryBlocks;
        // The length is in blocks: the 6,402-byte body takes 26.
        entry.fileLength = static_cast<std::uint32_t>(lif::blocksFor(body.size()));
        volume.addSlot(entry);
    }
    return volume.build();
}

}  // namespace lifcard::bench
