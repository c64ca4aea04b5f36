// The bundled sample as any LIF tool reads it: a tool that stops at the end-of-directory entry
// (type FFFF) and expects files one after another must find the six files diskpeel writes.
// The volume is read here through literal offsets, independently of lif/.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Volume {
    std::vector<std::uint8_t> bytes;

    [[nodiscard]] std::uint64_t bigEndian(std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8U) | bytes.at(offset + i);
        }
        return value;
    }
    [[nodiscard]] std::string text(std::size_t offset, std::size_t width) const {
        return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + width)};
    }
};

Volume bundledSample() {
    std::ifstream file(SAMPLE_VOLUME, std::ios::binary);
    return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};
}

TEST(SampleVolume, HeaderOfAnHp71Disk) {
    const Volume volume = bundledSample();
    ASSERT_EQ(volume.bytes.size(), 630784U);
    EXPECT_EQ(volume.bigEndian(0, 2), 0x8000U);  // VolumeID
    EXPECT_EQ(volume.text(2, 6), "SAMPLE");
    EXPECT_EQ(volume.bigEndian(8, 4), 2U);        // DirectoryStart
    EXPECT_EQ(volume.bigEndian(12, 2), 0x1000U);  // System3000ID
    EXPECT_EQ(volume.bigEndian(16, 4), 4U);       // DirectoryBlocks
    EXPECT_EQ(volume.bigEndian(20, 2), 1U);       // VersionNumber
    // TracksPerSurface x NumberOfSurfaces x BlocksPerTrack blocks of 256 bytes: the image.
    EXPECT_EQ(volume.bigEndian(24, 4), 77U);
    EXPECT_EQ(volume.bigEndian(28, 4), 2U);
    EXPECT_EQ(volume.bigEndian(32, 4), 16U);
    EXPECT_EQ(77U * 2U * 16U * 256U, volume.bytes.size());
}

TEST(SampleVolume, FilesFollowTheDirectoryUpToItsEndEntry) {
    const Volume volume = bundledSample();
    ASSERT_EQ(volume.bytes.size(), 630784U);
    const std::uint64_t directoryStart = volume.bigEndian(8, 4);
    const std::uint64_t directoryBlocks = volume.bigEndian(16, 4);

    std::vector<std::string> names;
    std::uint64_t nextBlock = directoryStart + directoryBlocks;
    bool ended = false;
    for (std::uint64_t slot = 0; slot < directoryBlocks * 8 && !ended; ++slot) {
        const std::size_t entry = directoryStart * 256 + slot * 32;
        const std::uint64_t fileType = volume.bigEndian(entry + 10, 2);
        if (fileType == 0xFFFF) {
            ended = true;
            continue;
        }
        const std::string name = volume.text(entry, 10);
        ASSERT_NE(fileType, 0U) << "a purged slot before the end of the directory";
        EXPECT_EQ(volume.bigEndian(entry + 12, 4), nextBlock) << name << " does not follow";
        EXPECT_GT(volume.bigEndian(entry + 16, 4), 0U) << name;
        EXPECT_EQ(volume.bigEndian(entry + 26, 2), 0x8001U) << name << ": VolumeNumber";
        nextBlock += volume.bigEndian(entry + 16, 4);
        names.push_back(name);
    }
    EXPECT_TRUE(ended) << "no end-of-directory entry";
    EXPECT_LE(nextBlock * 256, volume.bytes.size());
    // The names diskpeel prints for the sample, in the same order.
    EXPECT_EQ(names, (std::vector<std::string>{"NOTES     ", "HELLO     ", "MY FILE   ",
                                               "KEYWORDS  ", "SYSROM    ", "SCORES    "}));
}

}  // namespace
