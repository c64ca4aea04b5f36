// Builds the bundled sample volume with the LIF volume assembler.
#include "tests/support/sample_volume.hpp"

#include "tests/support/lif_assembler.hpp"

namespace lifcard::testing {

namespace {

// A body of `size` bytes whose content counts up from `seed`, so every file is recognisable.
ByteBuffer countingBody(std::size_t size, std::uint8_t seed) {
    ByteBuffer body(size);
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<std::uint8_t>(seed + i);
    }
    return body;
}

using CreationDate = std::array<std::uint8_t, lif::entry::creationDateWidth>;

// Stamps an entry as an HP-71 writes it: the creation date in BCD (YY MM DD hh mm ss) and the
// volume number 1 with the last-volume flag.
void stamp(lif::DirectoryEntry& entry, const CreationDate& creationDate) {
    entry.creationDate = creationDate;
    entry.volumeNumber = 0x8001;
}

}  // namespace

ByteBuffer sampleVolume() {
    VolumeAssembler volume;
    // A 3.5-inch HP-71 disk: 77 tracks per surface, 2 surfaces, 16 blocks per track (2464
    // blocks, 630,784 bytes), the directory at block 2 with room for 32 entries. The header
    // fields are spelled out here, so the sample does not change with the assembler's defaults.
    volume.label("SAMPLE").directory(2, 4).minimumSize(630784);
    lif::VolumeHeader& header = volume.header();
    header.volumeId = 0x8000;
    header.system3000Id = 0x1000;
    header.versionNumber = 1;
    header.tracksPerSurface = 77;
    header.numberOfSurfaces = 2;
    header.blocksPerTrack = 16;

    // The files one after another from the first block after the directory.
    stamp(volume.addFile("NOTES", 0x0001,
                         textBody({"HP-71 NOTES", "10 DISP \"HELLO\"", "", "THE END"})),
          {0x86, 0x03, 0x14, 0x09, 0x30, 0x00});
    // 200 bytes of program: 400 nibbles, carried in ImplementationBytes.
    stamp(volume.addFile("HELLO", 0xE214, countingBody(200, 0x10), {0x90, 0x01, 0x00, 0x00}),
          {0x86, 0x03, 0x14, 0x10, 0x05, 0x42});
    stamp(volume.addFile("MY FILE", 0xE214, countingBody(64, 0x80), {0x80, 0x00, 0x00, 0x00}),
          {0x86, 0x04, 0x02, 0x18, 0x47, 0x13});
    stamp(volume.addFile("KEYWORDS", 0xE208, countingBody(300, 0x33), {0x58, 0x02, 0x00, 0x00}),
          {0x87, 0x11, 0x23, 0x21, 0x12, 0x09});
    // No creation date (all zeros), as a tool that keeps no clock writes it.
    volume.addFile("SYSROM", 0xE21C, countingBody(512, 0x00), {0x00, 0x04, 0x00, 0x00})
        .volumeNumber = 0x8001;
    // Five records of 8 bytes each.
    stamp(volume.addFile("SCORES", 0xE0F0, countingBody(40, 0x01), {0x05, 0x00, 0x08, 0x00}),
          {0x88, 0x01, 0x30, 0x07, 0x59, 0x58});
    // The end-of-directory entry right after the last file; the slots after it stay empty.
    volume.addSlot(makeEntry("", 0xFFFF));
    return volume.build();
}

}  // namespace lifcard::testing
