// The volume's own report lines, which every program that shows a volume prints alike.
#include "lif/header_report.hpp"

#include <gtest/gtest.h>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

using testing::VolumeAssembler;

TEST(HeaderReport, PrintsNineLabelledLines) {
    VolumeAssembler volume;
    volume.label("DEMO01").header().tracksPerSurface = 0x12345;
    EXPECT_EQ(
        report::headerLines(parseVolumeHeader(volume.build()).value()),
        (std::vector<std::string>{
            "VolumeID         = 8000", "VolumeLabel      = DEMO01", "DirectoryStart   = 0002",
            "System3000ID     = 1000", "DirectoryBlocks  = 0001", "VersionNumber    = 0001",
            "TracksPerSurface = 12345", "NumberOfSurfaces = 0002", "BlocksPerTrack   = 0010"}));
}

TEST(HeaderReport, NamesAnEntryAndAVolumeItDoesNotTake) {
    EXPECT_EQ(report::entryLine(testing::makeEntry("NOTES", 0xE0D5)), "NOTES      (E0D5)");
    VolumeHeader other;
    other.volumeId = 0x0A1B;
    EXPECT_EQ(report::notLifVolume(other), "not a LIF volume (VolumeID 0A1B, expected 8000)");
}

}  // namespace
}  // namespace lifcard::lif
