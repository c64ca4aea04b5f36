// Edits written in place: the plan (which blocks go first, which one makes them part of the
// volume), a run stopped after each write and flush and killed at random moments (the volume
// then holds the old files or the new ones, and passes the check), another program's rewrite
// of the volume during an edit, volumes reached through links, and volumes of several names.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "diskpack/run.hpp"
#include "lif/volume.hpp"
#include "lif/volume_check.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

using Files = std::map<std::string, std::string>;
using diskpack::InPlaceEdit;
using diskpack::inPlaceEdit;

constexpr std::uint64_t block = 256;

const std::map<std::string, std::string> fixedDate{{"SOURCE_DATE_EPOCH", "1700000000"}};

std::string diskpack() {
    return programUnderTest(DISKPACK_PROGRAM, "LIFCARD_DISKPACK");
}

std::string diskpeel() {
    return programUnderTest(DISKPEEL_PROGRAM, "LIFCARD_DISKPEEL");
}

RunResult pack(const ScratchDirectory& scratch, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = fixedDate) {
    return runProgram(diskpack(), arguments, scratch.path(), {.environment = environment});
}

// What the built diskpeel writes from the volume `name` (every entry, those behind the end
// marker too), after its check passed.
Files unpackedChecked(const std::filesystem::path& volume) {
    ScratchDirectory out;
    std::filesystem::copy_file(volume, out / "V.LIF");
    const RunResult checked = runProgram(diskpeel(), {"--check", "V.LIF"}, out.path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.error;
    const RunResult run = runProgram(diskpeel(), {"V.LIF"}, out.path());
    EXPECT_EQ(run.exitStatus, 0) << run.error;
    Files files = out.contents();
    files.erase("V.LIF");
    return files;
}

// The names and sizes of `files`, for a failure's message.
std::string summary(const Files& files) {
    std::string text;
    for (const auto& [name, bytes] : files) {
        text += name + " (" + std::to_string(bytes.size()) + ") ";
    }
    return text;
}

const Files& sampleFiles() {
    static const Files files = [] {
        ScratchDirectory sample;
        sample.write("V.LIF", sampleVolume());
        return unpackedChecked(sample / "V.LIF");
    }();
    return files;
}

// The sample volume: its directory in blocks 2 to 5 (6 files, the end marker in slot 6 of
// block 2, blocks 3 to 5 disk-format fill), bodies in blocks 6 to 13, blocks 14 on free.
ByteBuffer withBytes(ByteBuffer image, std::uint64_t offset, std::initializer_list<int> bytes) {
    for (const int value : bytes) {
        image.at(offset++) = static_cast<std::uint8_t>(value);
    }
    return image;
}

TEST(InPlacePlan, WritesFreeBlocksFirstAndOneVisibleBlockLast) {
    const ByteBuffer before = sampleVolume();
    // Slot 6 (offset 704) turned into a file of 1 block at 20, the slot after it the marker.
    const ByteBuffer added = withBytes(
        withBytes(withBytes(before, 704, {'N',  'E',  'W', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          0xE2, 0x14, 0,   0,   0,   20,  0,   0,   0,   1}),
                  736 + 10, {0xFF, 0xFF}),
        20 * block, {1, 2, 3});
    ByteBuffer filled = added;  // and the fill behind the marker made unused slots
    for (std::uint64_t offset = 3 * block; offset < 6 * block; offset += 32) {
        filled =
            withBytes(filled, offset,
                      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    ByteBuffer grown = added;  // a body past the end of the file
    grown.resize(before.size() + block, 7);
    ByteBuffer shrunk = before;
    shrunk.resize(before.size() - block);
    ByteBuffer behind = filled;  // a file behind the marker, which a reader finds
    behind = withBytes(behind, 4 * block, {'O',  'L',  'D', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                           0xE2, 0x14, 0,   0,   0,   30,  0,   0,   0,   1});
    struct Case {
        const char* what;
        ByteBuffer after;
        std::optional<InPlaceEdit> plan;
    };
    const std::vector<Case> cases{
        {"an add", added,
         InPlaceEdit{{{20 * block, 21 * block}}, {2 * block, 3 * block}, 6 * block}},
        {"an add and fill cleared", filled,
         InPlaceEdit{{{3 * block, 6 * block}, {20 * block, 21 * block}},
                     {2 * block, 3 * block},
                     6 * block}},
        {"a rename", withBytes(before, 512, {'X'}),
         InPlaceEdit{{}, {2 * block, 3 * block}, 6 * block}},
        {"a label", withBytes(before, 2, {'Q'}), InPlaceEdit{{}, {0, block}, 6 * block}},
        {"a label and fill cleared behind the marker in its block",
         withBytes(withBytes(before, 2, {'Q'}), 736 + 10, {0xFF, 0xFF}),
         InPlaceEdit{{{2 * block, 3 * block}}, {0, block}, 6 * block}},
        {"a body past the end", grown,
         InPlaceEdit{{{20 * block, 21 * block}, {before.size(), before.size() + block}},
                     {2 * block, 3 * block},
                     6 * block}},
        {"nothing changed", before, std::nullopt},
        {"a free block without the directory", withBytes(before, 30 * block, {1}), std::nullopt},
        {"a body of a file", withBytes(withBytes(before, 512, {'X'}), 12 * block + 5, {1}),
         std::nullopt},
        {"the header and a directory block", withBytes(withBytes(before, 2, {'Q'}), 512, {'X'}),
         std::nullopt},
        {"a file behind the end marker", behind, std::nullopt},
        {"the end marker purged and the label", withBytes(withBytes(before, 2, {'Q'}), 714, {0, 0}),
         std::nullopt},
        {"the volume shrunk", shrunk, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(inPlaceEdit(before, row.after), row.plan);
    }
    // An image that ends inside a block: that block's change is written too.
    ByteBuffer cut = before;
    cut.resize(before.size() - 100);
    const std::uint64_t lastBlock = cut.size() / block * block;
    EXPECT_EQ(inPlaceEdit(cut, withBytes(withBytes(cut, 512, {'X'}), lastBlock + 3, {9})),
              (InPlaceEdit{{{lastBlock, cut.size()}}, {2 * block, 3 * block}, 6 * block}));
}

// A volume of `files` one-block files in a directory of 6 blocks (48 slots), every slot after
// them unused (every byte 0xFF, as a new volume's), and 64 free blocks after the bodies.
ByteBuffer volumeOfFiles(std::size_t files) {
    VolumeAssembler assembler;
    assembler.directory(2, 6);
    for (std::size_t n = 0; n < files; ++n) {
        assembler.addFile("F" + std::to_string(n), 0xE214,
                          ByteBuffer(block, static_cast<std::uint8_t>(n + 1)));
    }
    assembler.minimumSize(static_cast<std::size_t>((8 + files + 64) * block));
    ByteBuffer image = assembler.build();
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(2 * block + files * 32),
              image.begin() + static_cast<std::ptrdiff_t>(8 * block), 0xFF);
    return image;
}

// An edit read up to the block of the end marker plans and writes exactly what it does read
// whole: the same slots, the same blocks first and the same block last, the same new image;
// only the bytes it rests on are fewer. The marker at the start, inside, at the end of a block
// (an add then reaches a block not read), at the last slot, and no marker at all.
TEST(InPlacePlan, ADirectoryReadUpToItsEndMarkerEditsAsTheWholeOne) {
    using lif::VolumeLayout;
    struct Change {
        const char* what;
        std::function<bool(VolumeLayout&)> make;  // false when refused
    };
    const auto add = [](VolumeLayout& volume, const char* name, std::size_t bytes) {
        return volume.add(makeEntry(name, 0xE214), ByteBuffer(bytes, 9)).ok();
    };
    const std::vector<Change> changes{
        {"one file added", [&](VolumeLayout& volume) { return add(volume, "NEW", 300); }},
        {"two files added",
         [&](VolumeLayout& volume) { return add(volume, "NEW", 300) && add(volume, "TWO", 10); }},
        {"the first file removed",
         [](VolumeLayout& volume) {
             if (volume.files().empty()) {
                 return false;
             }
             volume.remove(volume.files().begin()->first);
             return true;
         }},
        {"the last file renamed and the label set",
         [](VolumeLayout& volume) {
             if (volume.files().empty()) {
                 return false;
             }
             volume.rename(volume.files().rbegin()->first, "LAST");
             volume.setLabel("NEWLAB");
             return true;
         }},
    };
    // Up to the end of the marker's block (slot `files`), as diskpack reads it, or up to the
    // marker itself when it starts a block.
    struct Shape {
        std::size_t files;
        std::uint64_t headBytes;
    };
    std::vector<Shape> shapes;
    for (const std::size_t files : {0, 3, 7, 8, 15, 16, 47, 48}) {
        shapes.push_back({files, std::min<std::uint64_t>(
                                     8 * block, 2 * block + (files * 32 / block + 1) * block)});
        if (files % 8 == 0 && files < 48) {
            shapes.push_back({files, 2 * block + files * 32});
        }
    }
    for (const auto& [files, headBytes] : shapes) {
        const ByteBuffer before = volumeOfFiles(files);
        const ByteView wholeHead = ByteView(before).first(8 * block);
        const ByteView head = ByteView(before).first(static_cast<std::size_t>(headBytes));
        for (const Change& change : changes) {
            SCOPED_TRACE(std::to_string(files) + " files, " + std::to_string(headBytes) +
                         " bytes read, " + change.what);
            Result<VolumeLayout, Refusal> whole =
                VolumeLayout::open(ByteBuffer(wholeHead.begin(), wholeHead.end()), before.size());
            Result<VolumeLayout, Refusal> part =
                VolumeLayout::openUnusedRest(ByteBuffer(head.begin(), head.end()), before.size());
            ASSERT_TRUE(whole.ok() && part.ok());
            const bool made = change.make(whole.value());
            ASSERT_EQ(change.make(part.value()), made);
            EXPECT_EQ(part.value().endMarker(), whole.value().endMarker());
            EXPECT_EQ(part.value().files().size(), whole.value().files().size());
            const auto image = [&](const VolumeLayout& volume) {
                return diskpack::editedBytes({0, volume.imageBytes()}, diskpack::readFrom(before),
                                             before.size(), volume);
            };
            EXPECT_EQ(image(part.value()), image(whole.value()));
            EXPECT_EQ(lif::checkVolume(part.value().image(), part.value().imageBytes()).size(),
                      lif::checkVolume(whole.value().image(), whole.value().imageBytes()).size());
            std::optional<InPlaceEdit> wholePlan =
                inPlaceEdit(wholeHead, before.size(), whole.value());
            const std::optional<InPlaceEdit> partPlan =
                inPlaceEdit(head, before.size(), part.value());
            if (wholePlan) {
                wholePlan->read = head.size();  // what the edit rests on: the part read
            }
            EXPECT_EQ(partPlan, wholePlan);
            if (std::string_view(change.what) == "one file added" && files < 48) {
                EXPECT_TRUE(partPlan) << "an add of one file goes in place";
            }
        }
    }
}

// The runs of the built diskpack on a copy of the sample, each asked to stop after one step.
struct Edit {
    const char* what;
    std::vector<std::string> arguments;
    Files files;  // what the volume holds once the edit is done
    // After each step (a write or a flush, in order): whether the volume holds the new files.
    std::vector<bool> newAfterStep;
};

std::vector<Edit> edits() {
    Files added = sampleFiles();
    added["ADDED.TXT"] = "10 REM ADDED\r\n";
    Files removed = sampleFiles();
    removed.erase("HELLO.BAS");
    Files renamed = sampleFiles();
    renamed["GREET.BAS"] = "GREET     " + renamed["HELLO.BAS"].substr(10);
    renamed.erase("HELLO.BAS");
    return {
        // The fill behind the end marker and the body, a flush, the entry's block, a flush.
        {"an add", {"V.LIF", "ADDED.TXT"}, added, {false, false, false, true, true}},
        // The fill behind the end marker, a flush, the entry's block, a flush.
        {"a remove", {"--remove", "HELLO", "V.LIF"}, removed, {false, false, true, true}},
        {"a rename", {"--rename", "HELLO=GREET", "V.LIF"}, renamed, {false, false, true, true}},
        {"a label", {"--label", "NEWLAB", "V.LIF"}, sampleFiles(), {false, false, true, true}},
    };
}

TEST(InPlaceEdit, AStopAfterAnyStepLeavesTheOldFilesOrTheNew) {
    if (underLauncher()) {
        GTEST_SKIP() << "SIGKILL is a POSIX facility";
    }
#ifndef LIFCARD_EDIT_STOPS
    GTEST_SKIP() << "the programs are built without the edit stops";
#endif
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.what);
        for (std::size_t step = 1; step <= edit.newAfterStep.size() + 1; ++step) {
            SCOPED_TRACE(step);
            ScratchDirectory scratch;
            scratch.write("V.LIF", sampleVolume());
            scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
            std::map<std::string, std::string> environment = fixedDate;
            environment["LIFCARD_TEST_EDIT_STOP"] = std::to_string(step);
            const struct stat before = [&] {
                struct stat status {};
                ::stat((scratch / "V.LIF").c_str(), &status);
                return status;
            }();
            const RunResult run = pack(scratch, edit.arguments, environment);
            const bool last = step > edit.newAfterStep.size();
            EXPECT_EQ(run.signal, last ? 0 : SIGKILL) << "the edit takes other steps";
            const bool isNew = last || edit.newAfterStep[step - 1];
            const Files found = unpackedChecked(scratch / "V.LIF");
            const Files& wanted = isNew ? edit.files : sampleFiles();
            EXPECT_TRUE(found == wanted) << summary(found) << "instead of " << summary(wanted);
            struct stat after {};
            ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
            EXPECT_EQ(scratch.contents().size(), 2U) << "no file beside the volume";
        }
    }
}

// The edits that replace the volume whole, each stopped after one step: the new image
// written, flushed, exchanged for the volume (the old one's name removed), the directory
// flushed. Until the exchange the volume's name holds the old image, from it the new one; the
// new image is on the disk before it takes the name, and its name after.
TEST(WholeEdit, AStopAfterAnyStepLeavesTheOldFilesOrTheNew) {
    if (underLauncher()) {
        GTEST_SKIP() << "SIGKILL is a POSIX facility";
    }
#ifndef LIFCARD_EDIT_STOPS
    GTEST_SKIP() << "the programs are built without the edit stops";
#endif
    const std::vector<bool> newAfterStep{false, false, true, true};
    const Edit edits[] = {
        {"a label and a file", {"--label", "NEWLAB", "V.LIF", "ADDED.TXT"}, {}, newAfterStep},
        {"a removal compacted", {"--remove", "HELLO", "--compact", "V.LIF"}, {}, newAfterStep},
    };
    const auto prepared = [](const ScratchDirectory& scratch) {
        scratch.write("V.LIF", sampleVolume());
        scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    };
    int stops = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // The files of the new volume, as a run that is not stopped leaves it.
        ScratchDirectory done;
        prepared(done);
        ASSERT_EQ(pack(done, edit.arguments).exitStatus, 0);
        const Files newFiles = unpackedChecked(done / "V.LIF");
        ASSERT_FALSE(newFiles == sampleFiles());
        for (std::size_t step = 1; step <= edit.newAfterStep.size() + 1; ++step) {
            SCOPED_TRACE(step);
            ScratchDirectory scratch;
            prepared(scratch);
            std::map<std::string, std::string> environment = fixedDate;
            environment["LIFCARD_TEST_EDIT_STOP"] = std::to_string(step);
            const RunResult run = pack(scratch, edit.arguments, environment);
            const bool last = step > edit.newAfterStep.size();
            EXPECT_EQ(run.signal, last ? 0 : SIGKILL) << "the edit takes other steps";
            stops += run.signal == SIGKILL ? 1 : 0;
            const bool isNew = last || edit.newAfterStep[step - 1];
            const Files found = unpackedChecked(scratch / "V.LIF");
            const Files& wanted = isNew ? newFiles : sampleFiles();
            EXPECT_TRUE(found == wanted) << summary(found) << "instead of " << summary(wanted);
            EXPECT_EQ(scratch.contents().size(), 2U) << "no file beside the volume";
        }
    }
    RecordProperty("stops", stops);
}

// A failing disk at each step of an edit: the run ends with status 1 and says what the volume
// holds, which it does.
TEST(WholeEdit, AFailedFlushSaysWhatTheVolumeHolds) {
    if (underLauncher()) {
        GTEST_SKIP() << "the injected failures are built into the POSIX half";
    }
#ifndef LIFCARD_EDIT_STOPS
    GTEST_SKIP() << "the programs are built without the edit stops";
#endif
    Files added = sampleFiles();
    added["ADDED.TXT"] = "10 REM ADDED\r\n";
    const std::string asItWas = "; the volume is as it was\r\n";
    const std::string inPlace =
        "; the edit is in the volume, but the system did not confirm that it reached the "
        "disk\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int failingStep;
        std::string error;
        bool isNew;
    };
    const std::vector<std::string> whole{"--label", "NEWLAB", "V.LIF", "ADDED.TXT"};
    const std::vector<std::string> inPlaceAdd{"V.LIF", "ADDED.TXT"};
    const Case cases[] = {
        {"whole: the new image's flush", whole, 2,
         "diskpack: cannot write V.LIF: Input/output error" + asItWas, false},
        {"whole: the directory's flush", whole, 4,
         "diskpack: cannot write V.LIF: Input/output error" + inPlace, true},
        {"in place: the bodies' flush", inPlaceAdd, 3,
         "diskpack: cannot write V.LIF: Input/output error" + asItWas, false},
        {"in place: the last flush", inPlaceAdd, 5,
         "diskpack: cannot write V.LIF: Input/output error" + inPlace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        scratch.write("V.LIF", sampleVolume());
        scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
        std::map<std::string, std::string> environment = fixedDate;
        environment["LIFCARD_TEST_EDIT_FAIL"] = std::to_string(c.failingStep);
        const RunResult run = pack(scratch, c.arguments, environment);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.exitStatus, 1);
        const Files found = unpackedChecked(scratch / "V.LIF");
        const Files& wanted = c.isNew ? added : sampleFiles();
        EXPECT_TRUE(found == wanted) << summary(found) << "instead of " << summary(wanted);
        EXPECT_EQ(scratch.contents().size(), 2U) << "no file beside the volume";
    }
}

// An edit that changes two blocks of the header and directory (a label and a file) cannot go in
// place: the volume is replaced whole by a new file, which holds every file the old one held,
// read from it, and the new ones.
TEST(InPlaceEdit, AnEditOfTwoVisibleBlocksReplacesTheVolumeWhole) {
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    struct stat before {};
    ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &before), 0);
    const RunResult run = pack(scratch, {"-q", "--label", "NEWLAB", "V.LIF", "ADDED.TXT"});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    Files files = sampleFiles();
    files["ADDED.TXT"] = "10 REM ADDED\r\n";
    const Files found = unpackedChecked(scratch / "V.LIF");
    EXPECT_TRUE(found == files) << summary(found);
    const ByteBuffer volume = *scratch.read("V.LIF");
    EXPECT_EQ(std::string(volume.begin() + 2, volume.begin() + 8), "NEWLAB");
    EXPECT_EQ(volume.size(), sampleVolume().size());
    if (!underLauncher()) {
        struct stat after {};
        ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced whole";
    }
}

// A large directory read in pieces up to its end marker (here in its 13th block, past the first
// piece), and its rest behind the marker a piece at a time: an add goes in place when the rest
// of the directory is unused slots; a deleted file far behind the marker, in the first piece of
// the rest or in its last, partial one, is seen all the same, cleared, and its blocks are never
// written before the edit commits, so that the volume is replaced whole.
TEST(InPlaceEdit, ALargeDirectoryIsReadAsFarAsTheEditNeeds) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> deletedFileSlot;
        bool inPlace;
        std::string report;
    };
    const std::vector<Case> cases{
        {"the rest unused", std::nullopt, true, "101 files"},
        {"a deleted file far behind the marker", 300, false,
         "1 slot behind the end marker cleared (deleted files)"},
        {"a deleted file in the directory's last block", 4799, false,
         "1 slot behind the end marker cleared (deleted files)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        constexpr std::size_t files = 100;
        constexpr std::uint64_t directoryBlocks = 600;
        VolumeAssembler assembler;
        assembler.directory(2, directoryBlocks);
        for (std::size_t n = 0; n < files; ++n) {
            assembler.addFile("F" + std::to_string(n), 0xE214,
                              ByteBuffer(block, static_cast<std::uint8_t>(n + 1)));
        }
        const std::uint64_t firstFree = 2 + directoryBlocks + files;
        assembler.minimumSize(static_cast<std::size_t>((firstFree + 32) * block));
        ByteBuffer image = assembler.build();
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(2 * block + files * 32),
                  image.begin() + static_cast<std::ptrdiff_t>((2 + directoryBlocks) * block), 0xFF);
        if (row.deletedFileSlot) {
            // A file of the first free block.
            const auto entry = lif::encodeDirectoryEntry(makeEntry("OLD", 0xE214));
            const std::uint64_t slot = 2 * block + *row.deletedFileSlot * 32;
            std::copy(entry.begin(), entry.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(slot));
            image[slot + 15] = static_cast<std::uint8_t>(firstFree);
            image[slot + 19] = 1;
        }
        ScratchDirectory scratch;
        scratch.write("V.LIF", image);
        scratch.write("NEW.BIN", ByteBuffer(block, 0x8A));
        Files wanted = unpackedChecked(scratch / "V.LIF");
        ASSERT_EQ(wanted.count("OLD.BAS"), row.deletedFileSlot ? 1U : 0U);
        wanted.erase("OLD.BAS");
        struct stat before {};
        ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &before), 0);
        const RunResult run =
            pack(scratch, {"--type", "E214", "--name", "NEW", "V.LIF", "NEW.BIN"});
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find(row.report), std::string::npos) << run.output;
        const Files found = unpackedChecked(scratch / "V.LIF");
        ASSERT_EQ(found.count("NEW.BAS"), 1U) << summary(found);
        EXPECT_EQ(found.at("NEW.BAS").substr(32), std::string(block, '\x8A'));
        wanted["NEW.BAS"] = found.at("NEW.BAS");
        EXPECT_TRUE(found == wanted) << summary(found);
        if (!underLauncher()) {
            struct stat after {};
            ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino == before.st_ino, row.inPlace);
        }
    }
}

// Starts the built diskpack in `directory` and kills it after `delay`; true when it ended by
// the kill.
bool killedAfter(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                 std::chrono::microseconds delay) {
    const std::string program = diskpack();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

TEST(InPlaceEdit, AKillAtARandomMomentLeavesTheOldFilesOrTheNew) {
    if (underLauncher()) {
        GTEST_SKIP() << "SIGKILL is a POSIX facility";
    }
    // A body of 96 KiB, so that the kill finds the run reading, writing and flushing alike.
    const ByteBuffer body(std::size_t{96} * 1024, 0x8F);
    // The kills fall over the whole of a run as long as the quickest of three, and a little past
    // it.
    ScratchDirectory done;
    auto runTime = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
        done.write("V.LIF", sampleVolume());
        done.write("BIG.ROM", body);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(pack(done, {"-q", "V.LIF", "BIG.ROM"}).exitStatus, 0);
        runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    Files added = sampleFiles();
    added["BIG.ROM"] = std::string(body.size(), '\x8F');
    ASSERT_TRUE(unpackedChecked(done / "V.LIF") == added);

    std::mt19937 random(20261213U);  // one seed: every run of a build meets the same moments
    std::uniform_int_distribution<std::int64_t> microseconds(0, runTime.count() * 3 / 2);
    int killed = 0;
    int left = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ScratchDirectory scratch;
        scratch.write("V.LIF", sampleVolume());
        scratch.write("BIG.ROM", body);
        killed += killedAfter(scratch.path(), {"-q", "V.LIF", "BIG.ROM"},
                              std::chrono::microseconds(microseconds(random)))
                      ? 1
                      : 0;
        const Files found = unpackedChecked(scratch / "V.LIF");
        EXPECT_TRUE(found == sampleFiles() || found == added) << summary(found);
        left += found == sampleFiles() ? 1 : 0;
        EXPECT_EQ(scratch.contents().size(), 2U) << "no file beside the volume";
    }
    RecordProperty("killed", killed);
    RecordProperty("oldFilesLeft", left);
}

// Another program (an emulator writing its disk) rewrites the volume while diskpack reads a
// FILE through a FIFO: same size, other bytes, and the modification time put back.
TEST(InPlaceEdit, AVolumeRewrittenDuringTheEditIsRefusedNotOverwritten) {
    if (underLauncher()) {
        GTEST_SKIP() << "FIFOs and file times are POSIX facilities here";
    }
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool keepTime;
    };
    const std::vector<Case> cases{
        {"in place", {"-q", "V.LIF", "F.TXT"}, false},
        {"in place, time put back", {"-q", "V.LIF", "F.TXT"}, true},
        {"replaced whole, time put back", {"-q", "--label", "X", "V.LIF", "F.TXT"}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ScratchDirectory scratch;
        scratch.write("V.LIF", sampleVolume());
        ASSERT_EQ(::mkfifo((scratch / "F.TXT").c_str(), 0600), 0);
        struct stat read {};
        ASSERT_EQ(::stat((scratch / "V.LIF").c_str(), &read), 0);
        RunResult run;
        std::thread edit([&] { run = pack(scratch, row.arguments); });
        // The FIFO opens once diskpack has read the volume and waits for its FILE.
        const int fifo = ::open((scratch / "F.TXT").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        ByteBuffer rewritten = sampleVolume();
        rewritten.at(6 * block) ^= 0x01U;  // a byte of the first file's body
        {
            const int volume = ::open((scratch / "V.LIF").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(volume, 0);
            ASSERT_EQ(::pwrite(volume, rewritten.data() + 6 * block, block,
                               static_cast<off_t>(6 * block)),
                      static_cast<ssize_t>(block));
            if (row.keepTime) {
                const std::array<timespec, 2> times{read.st_atim, read.st_mtim};
                ASSERT_EQ(::futimens(volume, times.data()), 0);
            }
            ::close(volume);
        }
        ASSERT_EQ(::write(fifo, "10 REM\n", 7), 7);
        ::close(fifo);
        edit.join();
        EXPECT_EQ(run.error,
                  "diskpack: cannot write V.LIF: changed by another program during "
                  "the edit\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(*scratch.read("V.LIF"), rewritten);
    }
}

// A volume read through a FIFO is not written in place: told as a note, then refused as
// every edit of a FIFO is.
TEST(InPlaceEdit, AVolumeThatIsNoRegularFileIsToldWhy) {
    if (underLauncher()) {
        GTEST_SKIP() << "FIFOs are a POSIX facility here";
    }
    ScratchDirectory scratch;
    ASSERT_EQ(::mkfifo((scratch / "V.LIF").c_str(), 0600), 0);
    scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    RunResult run;
    std::thread edit([&] { run = pack(scratch, {"-q", "V.LIF", "ADDED.TXT"}); });
    {
        const int fifo = ::open((scratch / "V.LIF").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        const ByteBuffer volume = sampleVolume();
        ASSERT_EQ(::write(fifo, volume.data(), volume.size()), static_cast<ssize_t>(volume.size()));
        ::close(fifo);
    }
    edit.join();
    EXPECT_TRUE(run.error.starts_with(
        "diskpack: note: V.LIF: not a regular file, so it is not changed in place\r\n"
        "diskpack: cannot write V.LIF: "))
        << run.error;
    EXPECT_EQ(run.exitStatus, 1);
}

// A link in another directory names its target from its own directory, not the current one.
TEST(InPlaceEdit, ALinksRelativeTargetIsFoundFromTheLinksDirectory) {
    if (underLauncher()) {
        GTEST_SKIP() << "symbolic links are a POSIX facility here";
    }
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch / "DISKS");
    scratch.write("DISKS/V.LIF", sampleVolume());
    scratch.write("V.LIF", sampleVolume());  // what the link's text names from here
    std::filesystem::create_symlink("V.LIF", scratch / "DISKS/LINK.LIF");
    scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    const RunResult run = pack(scratch, {"-q", "DISKS/LINK.LIF", "ADDED.TXT"});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    Files added = sampleFiles();
    added["ADDED.TXT"] = "10 REM ADDED\r\n";
    EXPECT_TRUE(unpackedChecked(scratch / "DISKS/V.LIF") == added);
    EXPECT_EQ(*scratch.read("V.LIF"), sampleVolume());
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "DISKS/LINK.LIF"));
}

// Another edit holding the volume for a second is waited for, not refused at once.
TEST(InPlaceEdit, AnEditWaitsSecondsForTheLock) {
    if (underLauncher()) {
        GTEST_SKIP() << "flock is a POSIX facility";
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    // Closed on exec: a lock the run inherited would be its own to wait for.
    const int held = ::open((scratch / "V.LIF").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread holder([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::close(held);
    });
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = pack(scratch, {"-q", "V.LIF", "ADDED.TXT"});
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.join();
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_EQ(unpackedChecked(scratch / "V.LIF").count("ADDED.TXT"), 1U);
}

std::uint64_t linksOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_nlink;
}

// A volume of two names stays one file: edited in place through either, or refused with the
// reason when the edit rewrites the whole volume.
TEST(InPlaceEdit, AVolumeOfSeveralNamesStaysOneFile) {
    if (underLauncher()) {
        GTEST_SKIP() << "hard links are a POSIX facility here";
    }
    ScratchDirectory scratch;
    scratch.write("V.LIF", sampleVolume());
    std::filesystem::create_hard_link(scratch / "V.LIF", scratch / "W.LIF");
    scratch.write("ADDED.TXT", std::string_view("10 REM ADDED\n"));
    const RunResult added = pack(scratch, {"-q", "W.LIF", "ADDED.TXT"});
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.exitStatus, 0);
    EXPECT_EQ(linksOf(scratch / "V.LIF"), 2U);
    Files files = sampleFiles();
    files["ADDED.TXT"] = "10 REM ADDED\r\n";
    EXPECT_TRUE(unpackedChecked(scratch / "V.LIF") == files);

    // A label and a file change two blocks: only a new volume takes both at once.
    const ByteBuffer standing = *scratch.read("V.LIF");
    scratch.write("MORE.TXT", std::string_view("20 REM\n"));
    const RunResult whole = pack(scratch, {"-q", "--label", "TWO", "V.LIF", "MORE.TXT"});
    EXPECT_EQ(whole.error,
              "diskpack: cannot write V.LIF: it has 2 names (hard links), which a new file in its "
              "place would part: this edit rewrites the whole volume; edit a copy, then copy it "
              "over the file\r\n");
    EXPECT_EQ(whole.exitStatus, 1);
    EXPECT_EQ(linksOf(scratch / "W.LIF"), 2U);
    EXPECT_EQ(*scratch.read("W.LIF"), standing);
}

TEST(InPlaceEdit, TwoEditsThroughTwoNamesEndInOneFile) {
    if (underLauncher()) {
        GTEST_SKIP() << "hard links are a POSIX facility here";
    }
    ScratchDirectory scratch;
    ASSERT_EQ(pack(scratch, {"-q", "--blocks", "4096", "V.LIF"}).exitStatus, 0);
    std::filesystem::create_hard_link(scratch / "V.LIF", scratch / "W.LIF");
    std::set<std::string> expected;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::array<std::string, 2> volumes{"V.LIF", "W.LIF"};
        const std::array<std::string, 2> names{"A" + std::to_string(round),
                                               "B" + std::to_string(round)};
        std::array<RunResult, 2> runs;
        std::array<std::thread, 2> threads;
        for (std::size_t i = 0; i < 2; ++i) {
            scratch.write(names[i] + ".TXT", std::string_view("10 REM\n"));
            threads[i] = std::thread([&, i] {
                runs[i] = pack(scratch, {"-q", volumes[i], names[i] + ".TXT"});
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(runs[i].error, "");
            EXPECT_EQ(runs[i].exitStatus, 0);
            expected.insert(names[i] + ".TXT");
        }
        EXPECT_EQ(linksOf(scratch / "V.LIF"), 2U);
        EXPECT_EQ(*scratch.read("V.LIF"), *scratch.read("W.LIF"));
        std::set<std::string> onVolume;
        for (const auto& [name, bytes] : unpackedChecked(scratch / "W.LIF")) {
            onVolume.insert(name);
        }
        EXPECT_EQ(onVolume, expected);
    }
}

}  // namespace
}  // namespace lifcard::testing
