// The volume check over images built by hand: every rule on a shape that breaks it alone, the
// shapes that keep them, and hostile header fields that must neither wrap nor reach past the
// image.
#include "lif/volume_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "tests/support/lif_assembler.hpp"

namespace lifcard::lif {
namespace {

// Bytes per block here: the patches below reach block n at n * blockBytes.
constexpr std::size_t blockBytes = 256;

using Found = std::vector<std::tuple<Severity, std::string_view, std::optional<std::uint64_t>>>;

// Keeps the severity, rule and slot of each finding, in order, and leaves out message and file
// name. A case's expected findings then compare by plain tuple equality.
Found found(const std::vector<Finding>& findings) {
    Found result;
    for (const Finding& finding : findings) {
        result.emplace_back(finding.severity, finding.rule, finding.slot);
    }
    return result;
}

void put(ByteBuffer& image, std::size_t offset, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        // A field wider than 4 bytes holds zeros before the value's own.
        const std::size_t shift = 8 * (width - 1 - i);
        // The guard keeps the shift of the 32-bit value below 32, where it would be undefined. For
        // example, put(image, 8, 4, 1) writes 00 00 00 01 at offset 8, high byte first.
        image[offset + i] = static_cast<std::uint8_t>(shift < 32 ? value >> shift : 0U);
    }
}

// A one-block directory at block 2 holding `slots` (name, type, StartRecord, FileLength), in a
// 16-block image of a 16-block medium; `patch` changes the bytes afterwards.
ByteBuffer volumeOf(
    const std::vector<std::tuple<std::string, std::uint16_t, std::uint32_t, std::uint32_t>>& slots,
    const std::function<void(ByteBuffer&)>& patch = {}) {
    testing::VolumeAssembler assembler;
    // One 256-byte directory block of 32-byte entries gives eight slots, the count the "filled to
    // its last slot" case uses. Bodies may start at block 3.
    assembler.directory(2, 1).minimumSize(16 * blockBytes);
    assembler.header().tracksPerSurface = 1;
    assembler.header().numberOfSurfaces = 1;
    for (const auto& [name, type, start, length] : slots) {
        // addSlot hands back the stored entry, so the start and length set here reach the built
        // image.
        lif::DirectoryEntry& entry = assembler.addSlot(testing::makeEntry(name, type));
        entry.startRecord = start;
        entry.fileLength = length;
    }
    // patch works on the finished bytes, so it can break fields that the assembler itself would
    // have set consistently.
    ByteBuffer image = assembler.build();
    if (patch) {
        patch(image);
    }
    return image;
}

// Offsets used by the patches: VolumeID at 0, DirectoryStart at 8, the directory's block count at
// 16, twelve geometry bytes at 24, and slot 0's date at 2 * blockBytes + 20. In the first case, A
// covers blocks 3 and 4, B is empty at 5, and C covers 5 to 15, ending at block 16, the medium's
// end. "Past the medium" ends at 15 + 2 = 17.
TEST(VolumeCheck, FindsEachBrokenRuleAndNothingElse) {
    using enum Severity;
    // One file type shared by every live file in these cases.
    constexpr std::uint16_t basic = 0xE214;
    // Type 0xFFFF marks an unused slot, which the check treats as the end marker, so slots behind
    // it only draw notes.
    constexpr std::uint16_t end = 0xFFFF;
    // The largest block numbers summed in 32 bits would give 0xFFFFFFFE, inside the medium, yet
    // the case expects a medium error. A body at block 2 sits on the directory block, so it
    // overlaps. With the image cut to 3 * 256 + 100 bytes, A at block 3 lacks the rest of its
    // block. An empty body at block 9 needs no bytes, so an image of 4 blocks is enough.
    const struct {
        std::string_view name;
        ByteBuffer image;
        Found want;
    } cases[] = {
        {"bodies in order, the last ending at the medium's end",
         volumeOf({{"A", basic, 3, 2}, {"B", basic, 5, 0}, {"C", basic, 5, 11}, {"", end, 0, 0}}),
         {}},
        {"purged slots between files and zeros behind the marker",
         volumeOf({{"A", basic, 3, 1}, {"GONE", 0, 3, 9}, {"B", basic, 4, 1}, {"", end, 0, 0}}),
         {}},
        {"a directory filled to its last slot",
         volumeOf({{"A", basic, 3, 1},
                   {"B", basic, 4, 1},
                   {"C", basic, 5, 1},
                   {"D", basic, 6, 1},
                   {"E", basic, 7, 1},
                   {"F", basic, 8, 1},
                   {"G", basic, 9, 1},
                   {"H", basic, 10, 1}}),
         {}},
        {"a directory at block 1, as HP-85 images have it",
         volumeOf({{"A", basic, 2, 1}},
                  [](ByteBuffer& image) {
                      // Moves the directory to block 1 and points DirectoryStart there, so A at
                      // block 2 follows the directory directly and nothing overlaps.
                      std::copy_n(image.begin() + 2 * blockBytes, blockBytes,
                                  image.begin() + blockBytes);
                      put(image, 8, 4, 1);
                  }),
         {}},
        {"a body before the previous one",
         volumeOf({{"A", basic, 5, 1}, {"B", basic, 3, 1}}),
         {{error, rule::order, 1}}},
        {"a body inside the previous one",
         volumeOf({{"A", basic, 3, 2}, {"B", basic, 4, 1}}),
         {{error, rule::overlap, 1}}},
        {"a body inside the directory",
         volumeOf({{"A", basic, 2, 1}}),
         {{error, rule::overlap, 0}}},
        {"a body past the medium", volumeOf({{"A", basic, 15, 2}}), {{error, rule::medium, 0}}},
        {"the largest block numbers do not wrap",
         volumeOf({{"A", basic, 0xFFFFFFFF, 0xFFFFFFFF}}),
         {{error, rule::medium, 0}}},
        {"geometry words of 0: the medium is the image",
         volumeOf({{"A", basic, 3, 13}, {"B", basic, 16, 1}},
                  [](ByteBuffer& image) { put(image, 24, 12, 0); }),
         {{error, rule::medium, 1}}},
        {"a body the image ends before: an image cut short",
         volumeOf({{"A", basic, 3, 1}},
                  [](ByteBuffer& image) { image.resize(3 * blockBytes + 100); }),
         {{error, rule::shortBody, 0}}},
        {"an empty body past the image's end holds nothing it lacks",
         volumeOf({{"A", basic, 3, 1}, {"B", basic, 9, 0}},
                  [](ByteBuffer& image) { image.resize(4 * blockBytes); }),
         {}},
        {"an image that ends where its last body does",
         volumeOf({{"A", basic, 3, 1}}, [](ByteBuffer& image) { image.resize(4 * blockBytes); }),
         {}},
        {"a deleted file behind the end marker; a zeroed slot is none",
         volumeOf({{"A", basic, 3, 1}, {"", end, 0, 0}, {"OLD", basic, 3, 1}, {"", 0, 0, 0}}),
         {{note, rule::endMarker, 2}}},
        {"bodies out of order behind the marker are no error",
         volumeOf({{"", end, 0, 0}, {"OLD", basic, 9, 1}, {"OLDER", basic, 3, 1}}),
         {{note, rule::endMarker, 1}, {note, rule::endMarker, 2}}},
        {"a date that is no date",
         volumeOf({{"A", basic, 3, 1}},
                  [](ByteBuffer& image) { put(image, 2 * blockBytes + 20, 2, 0x861A); }),
         {{note, rule::date, 0}}},
        {"DirectoryStart 0",
         volumeOf({{"A", basic, 3, 1}}, [](ByteBuffer& image) { put(image, 8, 4, 0); }),
         {{error, rule::directory, {}}}},
        {"a directory of no blocks",
         volumeOf({}, [](ByteBuffer& image) { put(image, 16, 4, 0); }),
         {{error, rule::directory, {}}}},
        {"a directory past the image",
         volumeOf({}, [](ByteBuffer& image) { put(image, 16, 4, 0xFFFFFFFF); }),
         {{error, rule::directory, {}}}},
        {"a directory starting past the image",
         volumeOf({}, [](ByteBuffer& image) { put(image, 8, 4, 0xFFFFFFFF); }),
         {{error, rule::directory, {}}}},
        {"an image shorter than a header",
         ByteBuffer{0x80, 0x00, 'A'},
         {{error, rule::header, {}}}},
        {"another VolumeID",
         volumeOf({}, [](ByteBuffer& image) { put(image, 0, 2, 0x8001); }),
         {{error, rule::header, {}}}},
    };
    // Comparing full message texts makes the two runs agree on wording and slot details, not only
    // on the rule.
    const auto messages = [](const std::vector<Finding>& findings) {
        std::vector<std::string> texts;
        texts.reserve(findings.size());
        for (const Finding& finding : findings) {
            texts.push_back(finding.message);
        }
        return texts;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(checkVolume(c.image)), c.want);
        // The same findings from the header and the directory alone.
        const std::optional<VolumeHeader> header = parseVolumeHeader(c.image);
        // held is the bytes up to the directory's end, at least one block and never more than the
        // image. When the header does not parse, this yields one block, cut to 3 bytes for the
        // 3-byte image.
        const std::uint64_t held = std::min<std::uint64_t>(
            c.image.size(),
            std::max<std::uint64_t>(header ? header->directoryEnd() : 0, blockSize));
        // The real image size goes in beside the prefix, so the medium, short-body and directory
        // rules still judge against the whole image.
        EXPECT_EQ(messages(checkVolume(ByteView(c.image).first(static_cast<std::size_t>(held)),
                                       c.image.size())),
                  messages(checkVolume(c.image)));
        // hasError must be true exactly when some expected finding is an error; notes alone leave
        // it false.
        EXPECT_EQ(hasError(checkVolume(c.image)),
                  std::any_of(c.want.begin(), c.want.end(),
                              [](const auto& finding) { return std::get<0>(finding) == error; }));
    }
}

TEST(VolumeCheck, NamesTheSlotAndSaysWhy) {
    const std::vector<Finding> findings =
        checkVolume(volumeOf({{"A", 0xE214, 5, 2}, {"B", 0xE214, 6, 1}}));
    ASSERT_EQ(findings.size(), 1U);
    // The name comes back padded with spaces to ten characters.
    EXPECT_EQ(findings[0].fileName, "B         ");
    EXPECT_EQ(findings[0].message,
              "its body starts at block 6, inside the body of slot 0 (blocks 5 to 6)");
}

TEST(VolumeCheck, NamesTheFirstUnusedSlotAsTheEndMarker) {
    // Two unused slots, each followed by a deleted file: both notes name the first.
    const std::vector<Finding> findings = checkVolume(volumeOf({{"A", 0xE214, 3, 1},
                                                                {"", 0xFFFF, 0, 0},
                                                                {"B", 0xE214, 4, 1},
                                                                {"", 0xFFFF, 0, 0},
                                                                {"C", 0xE214, 5, 1}}));
    // B in slot 2 and C in slot 4 each lie behind an unused slot. The first unused one is slot 1,
    // so both messages name it.
    ASSERT_EQ(findings.size(), 2U);
    for (const Finding& finding : findings) {
        EXPECT_EQ(finding.message,
                  "holds a file behind the end marker (slot 1): a deleted file that a reader "
                  "ignores");
    }
}

TEST(VolumeCheck, ChecksALoneLifFile) {
    // The implementation bytes 0x90,0x01 read low byte first as 0x190, which is 400 nibbles or 200
    // bytes, inside the one block of fileLength 1. A body of 200 bytes is therefore whole, and 199
    // bytes is short.
    DirectoryEntry game = testing::makeEntry("GAME", 0xE214, {0x90, 0x01, 0x00, 0x00});
    game.fileLength = 1;
    DirectoryEntry undated = game;
    undated.creationDate = {0x86, 0x02, 0x30, 0x00, 0x00, 0x00};
    DirectoryEntry purged = game;
    // File type 0 is the purged type, as with "GONE" above, so the lone entry holds no file and
    // the header check fails.
    purged.fileType = 0;
    // ImplementationBytes of 2000 nibbles (1000 bytes) in one block: the block bounds the body.
    DirectoryEntry overAnnounced = game;
    overAnnounced.implementationBytes.bytes = {0xD0, 0x07, 0x00, 0x00};
    using enum Severity;
    const struct {
        std::string_view name;
        ByteBuffer file;
        Found want;
    } cases[] = {
        {"whole blocks", testing::lifFile(game, ByteBuffer(256, 1)), {}},
        {"cut at its announced body", testing::lifFile(game, ByteBuffer(200, 1)), {}},
        {"shorter than that",
         testing::lifFile(game, ByteBuffer(199, 1)),
         {{note, rule::shortBody, 0}}},
        {"30 February", testing::lifFile(undated, ByteBuffer(256, 1)), {{note, rule::date, 0}}},
        {"announcing more than its blocks, which it holds whole",
         testing::lifFile(overAnnounced, ByteBuffer(256, 1)),
         {}},
        {"an entry that holds no file", testing::lifFile(purged, {}), {{error, rule::header, {}}}},
        {"shorter than an entry", ByteBuffer(31, 0xE2), {{error, rule::header, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(checkLoneLifFile(c.file)), c.want);
    }
}

}  // namespace
}  // namespace lifcard::lif
