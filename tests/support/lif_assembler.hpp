// A small LIF volume assembler: builds volume images, LIF files and TEXT bodies for the tests,
// the fuzz seeds and the bundled sample, so that no fixture is an opaque blob.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "lif/formats.hpp"

namespace lifcard::testing {

// A TEXT body holding `lines` and the end marker, padded with zeros to whole blocks.
ByteBuffer textBody(const std::vector<std::string>& lines, bool wholeBlocks = true);

// `size` bytes counting up by 7 from 1: a body in which every byte tells where it stands.
ByteBuffer countingBytes(std::size_t size);

// A LIF file: the entry's 32 bytes followed by `body`.
ByteBuffer lifFile(const lif::DirectoryEntry& entry, ByteView body);

// A directory entry with the name padded with blanks to 10 characters.
lif::DirectoryEntry makeEntry(std::string_view name, std::uint16_t fileType,
                              std::array<std::uint8_t, 4> implementationBytes = {});

// The HP-71 memory `bytes` holds as a hex dump prints it: a digit per nibble in address order
// (the low half of each byte first), upper case, `perLine` digits a line ended by CR LF (0: one
// line, no line end).
std::string nibbleDump(ByteView bytes, std::size_t perLine = 64);

// An HP-71 file as it stands in memory, written a hexadecimal digit per nibble: the 37-nibble
// header (the name's 8 characters, each low nibble first; the type, 4 nibbles least significant
// first; the flags, 2 nibbles; the time "HHMM" and the date "YYMMDD", their digits last
// first; the length, 5 nibbles least significant first, counting the body and the length
// field itself), then `body`'s nibbles. `magic` puts the assembler-linker's 8 bytes first.
struct MemoryFile {
    std::string name;  // at most 8 characters, padded with blanks
    std::uint16_t type = 0;
    std::uint8_t flags = 0;
    std::string time = "0000";
    std::string date = "000000";
    std::vector<std::uint8_t> body;  // nibbles, 0 to 15
};
enum class AssemblerMagic { none, littleEndian, bigEndian };
std::string memoryFileDigits(const MemoryFile& file, AssemblerMagic magic, std::size_t perLine = 0);

// An input of the packing property (fuzzing::checkVolumePacking): the flags, the files as
// (kind, bytes), then the volume's bytes.
ByteBuffer packingRun(std::uint8_t flags,
                      const std::vector<std::pair<std::uint8_t, ByteBuffer>>& files,
                      ByteView volume = {});

class VolumeAssembler {
  public:
    VolumeAssembler();

    VolumeAssembler& label(std::string_view volumeLabel);
    // Places the directory; by default it starts at block 2 and holds as many blocks as the
    // entries need (at least one).
    VolumeAssembler& directory(std::uint32_t startBlock, std::optional<std::uint32_t> blocks = {});
    // The image is at least this many bytes (zeros after the last body); by default it ends
    // with the last body.
    VolumeAssembler& minimumSize(std::size_t bytes);

    // The references returned by addFile and addSlot stay valid until the next add.

    // A file whose body (padded to whole blocks) follows the directory and earlier bodies.
    // StartRecord and FileLength are filled in by `build`.
    lif::DirectoryEntry& addFile(std::string_view name, std::uint16_t fileType, ByteView body,
                                 std::array<std::uint8_t, 4> implementationBytes = {});
    // A slot exactly as given: no body is placed for it.
    lif::DirectoryEntry& addSlot(const lif::DirectoryEntry& slot);

    [[nodiscard]] ByteBuffer build() const;
    [[nodiscard]] lif::VolumeHeader& header() { return header_; }

  private:
    struct Slot {
        lif::DirectoryEntry entry;
        std::optional<ByteBuffer> body;  // placed by the assembler when present
    };
    lif::VolumeHeader header_;
    std::optional<std::uint32_t> directoryBlocks_;
    std::size_t minimumSize_ = 0;
    std::vector<Slot> slots_;
};

}  // namespace lifcard::testing
