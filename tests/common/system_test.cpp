// The platform layer's outputs, inputs and signal handling, in-process: what a signal removes,
// what a file that appears at an output's name meanwhile does, what a run killed mid-write
// leaves, and how reads end. Steps that involve a signal run in a child process of their own,
// where the handling the platform sets up stays.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/system.hpp"
#include "common/system_shared.hpp"
#include "tests/support/program_runner.hpp"

namespace lifcard {
namespace {

namespace fs = std::filesystem;

// The outputs here are texts over texts, which the output policy lets replace one another.
const HeldForm textForm = heldFormOf(bytesOf("new"));
const OutputDirectory::Kept textOutput{{}, "", "", textForm};
using testing::asText;
using testing::ScratchDirectory;

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ChildEnd {
    std::string failure;  // what the child found wrong, empty when nothing
    int signal = 0;       // the signal that ended it, if one did
};

// Runs `body` in a child process; the body returns what it found wrong, empty when nothing.
ChildEnd inChildProcess(const std::function<std::string()>& body) {
    std::array<int, 2> channel{};
    if (::pipe(channel.data()) != 0) {
        return {"pipe failed"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string failure = body();
        static_cast<void>(::write(channel[1], failure.data(), failure.size()));
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(channel[1]);
    ChildEnd end;
    std::array<char, 512> buffer{};
    for (ssize_t got = 0; (got = ::read(channel[0], buffer.data(), buffer.size())) > 0;) {
        end.failure.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (end.failure.empty() && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        end.failure = "the child failed without a word";
    }
    return end;
}

// Every entry of a directory as a text: a file's mode and bytes, or what else it is.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : namesIn(directory)) {
        struct stat status {};
        ::lstat((directory / name).c_str(), &status);
        std::string& entry = entries[name];
        if (S_ISLNK(status.st_mode)) {
            entry = "link to " + fs::read_symlink(directory / name).string();
        } else if (S_ISREG(status.st_mode)) {
            std::ifstream file(directory / name, std::ios::binary);
            entry = std::to_string(status.st_mode & 0777U) + " " +
                    std::string(std::istreambuf_iterator<char>(file), {});
        } else {
            entry = S_ISDIR(status.st_mode) ? "directory" : "other";
        }
    }
    return entries;
}

std::vector<std::string> temporaryFilesIn(const fs::path& directory) {
    std::vector<std::string> names = namesIn(directory);
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".tmp"); });
    return names;
}

TEST(Outputs, AnInterruptionRemovesTheTemporaryFileAtOnce) {
    // The run would remove it at its next safe point anyway; the handler itself must too, so
    // that nothing is left when the run ends before that point.
    ScratchDirectory scratch;
    scratch.write("OLD.BAS", std::string_view("old"));
    const ChildEnd end = inChildProcess([&]() -> std::string {
        prepareSignals();
        std::string found = "the output never stood under a temporary name";
        outputStepHook = [&](OutputStep step) {
            if (step != OutputStep::temporaryNamed) {
                return;
            }
            if (temporaryFilesIn(scratch.path()).size() != 1) {
                found = "no temporary file to remove";
                return;
            }
            static_cast<void>(::raise(SIGTERM));
            found = temporaryFilesIn(scratch.path()).empty()
                        ? ""
                        : "the handler left the temporary file";
        };
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> file = directory.value().create("OLD.BAS", "OLD.BAS", &textOutput);
        file.value().write(bytesOf("new"));
        if (file.value().commit().ok()) {
            return "an interrupted output was put in place";
        }
        return found;
    });
    EXPECT_EQ(end.failure, "");
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"OLD.BAS"});
    EXPECT_EQ(asText(scratch.read("OLD.BAS").value()), "old");
}

TEST(Outputs, AnInterruptionNeverRemovesAFileThisRunDidNotCreate) {
    // A user's file with the name of this run's first temporary file: the signal comes just as
    // the run finds that name taken.
    ScratchDirectory scratch;
    scratch.write("OLD.BAS", std::string_view("old"));
    const ChildEnd end = inChildProcess([&]() -> std::string {
        const std::string usersFile =
            temporaryFileName("", static_cast<unsigned long>(::getpid()), 0);
        scratch.write(usersFile, std::string_view("the user's"));
        prepareSignals();
        bool signalled = false;
        outputStepHook = [&](OutputStep step) {
            if (step == OutputStep::temporaryNameTaken && !signalled) {
                signalled = true;
                static_cast<void>(::raise(SIGTERM));
            }
        };
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> file = directory.value().create("OLD.BAS", "OLD.BAS", &textOutput);
        if (file.ok()) {
            file.value().write(bytesOf("new"));
            static_cast<void>(file.value().commit());
        }
        if (!signalled) {
            return "the temporary name was never found taken";
        }
        const auto kept = scratch.read(usersFile);
        return kept && asText(*kept) == "the user's" ? "" : "the signal removed the user's file";
    });
    EXPECT_EQ(end.failure, "");
    EXPECT_EQ(asText(scratch.read("OLD.BAS").value()), "old");
}

TEST(Outputs, ARunKilledWhileWritingANewFileLeavesNothing) {
    ScratchDirectory scratch;
    if (!testing::unnamedFilesIn(scratch.path())) {
        GTEST_SKIP() << "no files without a name here: a new output is a temporary file";
    }
    const ChildEnd end = inChildProcess([&]() -> std::string {
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> file = directory.value().create("NEW.BAS", "NEW.BAS", &textOutput);
        const ByteBuffer content(100000, 7);
        file.value().write(content);
        file.value().write(content);
        static_cast<void>(::raise(SIGKILL));
        return "not killed";
    });
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{});
}

TEST(Outputs, WhatAppearsAtTheNameDuringTheWriteIsCheckedAgain) {
    // Each thing is put at the name after the output began and before it is put in place.
    // Where a file holding the output's bytes stood there when it began (`standing`), the
    // output was being compared with it: a change to it, or another thing at the name, makes
    // the output take the name as usual, under the usual checks.
    struct Case {
        std::string_view name;
        std::function<void(const ScratchDirectory&)> appear;
        std::string error;  // empty: the output replaces it
        bool standing = false;
    };
    const auto file = [](unsigned mode) {
        return [mode](const ScratchDirectory& scratch) {
            scratch.write("OUT.BAS", std::string_view("appeared"));
            ::chmod((scratch / "OUT.BAS").c_str(), mode);
        };
    };
    const Case cases[] = {
        {"a file without any write bit", file(0444), "Permission denied"},
        {"a directory",
         [](const ScratchDirectory& scratch) { fs::create_directory(scratch / "OUT.BAS"); },
         "Is a directory"},
        {"a FIFO",
         [](const ScratchDirectory& scratch) { ::mkfifo((scratch / "OUT.BAS").c_str(), 0644); },
         "not a regular file"},
        {"a link to a directory",
         [](const ScratchDirectory& scratch) {
             fs::create_directory(scratch / "SUB");
             fs::create_symlink("SUB", scratch / "OUT.BAS");
         },
         "Is a directory"},
        {"the input, under a second name",
         [](const ScratchDirectory& scratch) {
             fs::create_hard_link(scratch / "IN.LIF", scratch / "OUT.BAS");
         },
         "it is the volume being read"},
        {"a file the user may write", file(0644), ""},
        {"a link to a file, replaced and not followed",
         [](const ScratchDirectory& scratch) {
             scratch.write("TARGET", std::string_view("target"));
             fs::create_symlink("TARGET", scratch / "OUT.BAS");
         },
         ""},
        {"the file compared is written to",
         [](const ScratchDirectory& scratch) {
             std::ofstream(scratch / "OUT.BAS", std::ios::binary | std::ios::app) << "more";
         },
         "", true},
        {"another file with the output's bytes takes the name of the one compared",
         [](const ScratchDirectory& scratch) {
             fs::remove(scratch / "OUT.BAS");
             scratch.write("OUT.BAS", std::string_view("new"));
         },
         "", true},
        {"the file compared loses its write bits",
         [](const ScratchDirectory& scratch) { ::chmod((scratch / "OUT.BAS").c_str(), 0444); },
         "Permission denied", true},
        {"a link to the file compared takes its name",
         [](const ScratchDirectory& scratch) {
             fs::rename(scratch / "OUT.BAS", scratch / "TARGET");
             fs::create_symlink("TARGET", scratch / "OUT.BAS");
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("IN.LIF", std::string_view("volume"));
        if (c.standing) {
            scratch.write("OUT.BAS", std::string_view("new"));
            ::chmod((scratch / "OUT.BAS").c_str(), 0644);
        }
        Result<InputFile> input = InputFile::open((scratch / "IN.LIF").string());
        const OutputDirectory::Kept kept{input.value().identity(), "it is the volume being read",
                                         "", textForm};
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> output = directory.value().create("OUT.BAS", "OUT.BAS", &kept);
        ASSERT_TRUE(output.ok());
        output.value().write(bytesOf("new"));
        const std::map<std::string, std::string> before = [&] {
            c.appear(scratch);
            return snapshot(scratch.path());
        }();
        const Status committed = output.value().commit();
        EXPECT_EQ(committed.ok() ? "" : committed.error().reason, c.error);
        std::map<std::string, std::string> after = snapshot(scratch.path());
        if (c.error.empty()) {
            EXPECT_EQ(after["OUT.BAS"], "420 new");
            after["OUT.BAS"] = before.at("OUT.BAS");
        }
        EXPECT_EQ(after, before) << "nothing else changes, and no other file is left";
    }
}

TEST(Outputs, WhatChangesBetweenTheCheckAndTheOutputIsCheckedAgain) {
    // check() admits the user's writable file at the name; then, before create(), the name or
    // that very file changes. The output must see the change, not the admitted file.
    struct Case {
        std::string_view name;
        std::function<void(const ScratchDirectory&)> change;
        std::string error;   // empty: the output replaces what stands there
        std::string mode{};  // the mode the output is written with, when it replaces
    };
    const auto chmodTo = [](unsigned mode) {
        return [mode](const ScratchDirectory& scratch) {
            ::chmod((scratch / "OUT.BAS").c_str(), mode);
        };
    };
    const Case cases[] = {
        {"the same file loses its write bits", chmodTo(0444), "Permission denied"},
        {"the same file's mode changes, which carries over", chmodTo(0600), "", "384"},
        {"another file without any write bit takes the name",
         [](const ScratchDirectory& scratch) {
             fs::remove(scratch / "OUT.BAS");
             scratch.write("OUT.BAS", std::string_view("other"));
             ::chmod((scratch / "OUT.BAS").c_str(), 0444);
         },
         "Permission denied"},
        {"the input takes the name, under a second name",
         [](const ScratchDirectory& scratch) {
             fs::remove(scratch / "OUT.BAS");
             fs::create_hard_link(scratch / "IN.LIF", scratch / "OUT.BAS");
         },
         "it is the volume being read"},
        {"a directory takes the name",
         [](const ScratchDirectory& scratch) {
             fs::remove(scratch / "OUT.BAS");
             fs::create_directory(scratch / "OUT.BAS");
         },
         "Is a directory"},
        {"nothing changes", [](const ScratchDirectory&) {}, "", "420"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("IN.LIF", std::string_view("volume"));
        scratch.write("OUT.BAS", std::string_view("the user's"));
        ::chmod((scratch / "OUT.BAS").c_str(), 0644);
        Result<InputFile> input = InputFile::open((scratch / "IN.LIF").string());
        const OutputDirectory::Kept kept{input.value().identity(), "it is the volume being read",
                                         "", textForm};
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        ASSERT_TRUE(directory.value().check("OUT.BAS", "OUT.BAS", &kept).ok());
        c.change(scratch);
        const std::map<std::string, std::string> before = snapshot(scratch.path());
        // A refusal comes when the output begins, before anything is written.
        Result<PendingFile> output = directory.value().create("OUT.BAS", "OUT.BAS", &kept);
        EXPECT_EQ(output.ok() ? "" : output.error().reason, c.error);
        if (output.ok()) {
            output.value().write(bytesOf("new"));
            EXPECT_TRUE(output.value().commit().ok());
        }
        std::map<std::string, std::string> after = snapshot(scratch.path());
        if (c.error.empty()) {
            EXPECT_EQ(after["OUT.BAS"], c.mode + " new");
            after["OUT.BAS"] = before.at("OUT.BAS");
        }
        EXPECT_EQ(after, before) << "nothing else changes, and no other file is left";
    }
}

TEST(Outputs, AFileThatAlreadyIsTheOutputStaysAsItStands) {
    // What stands at the name against the output's pieces: a regular file that holds exactly
    // the output's bytes is left untouched (the same file, its time); anything else is
    // replaced by the output. The pieces are written one by one, or made by a producer from
    // one buffer that each next piece overwrites (as a body read by pieces is): no piece may
    // be kept past its call.
    const std::string large(std::size_t{200} * 1024, 'L');  // more than one read of the file
    std::string largeEdited = large;
    largeEdited.back() = 'M';
    struct Case {
        std::string_view name;
        std::string standing;
        std::vector<std::string> pieces;
        bool stays;
    };
    const Case cases[] = {
        {"the same bytes", "same", {"same"}, true},
        {"the same bytes, in pieces", "same", {"sa", "", "me"}, true},
        {"both empty", "", {}, true},
        {"the same bytes, over more than one read",
         large,
         {large.substr(0, 70000), large.substr(70000)},
         true},
        {"the last byte differs", "same", {"samf"}, false},
        {"the last byte differs, after more than one read", large, {largeEdited}, false},
        {"the output is shorter", "same", {"sam"}, false},
        {"the output is longer", "same", {"same", "r"}, false},
        {"the output is empty", "same", {}, false},
        {"the file is empty", "", {"new"}, false},
    };
    const auto lastYear = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const Case& c : cases) {
        for (const bool produced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (produced ? ", produced" : ", written"));
            ScratchDirectory scratch;
            scratch.write("OUT.BAS", std::string_view(c.standing));
            fs::last_write_time(scratch / "OUT.BAS", lastYear);
            struct stat before {};
            ::stat((scratch / "OUT.BAS").c_str(), &before);
            Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
            Result<PendingFile> output =
                directory.value().create("OUT.BAS", "OUT.BAS", &textOutput);
            ASSERT_TRUE(output.ok());
            std::string expected;
            for (const std::string& piece : c.pieces) {
                expected += piece;
            }
            if (produced) {
                const Status committed = output.value().commitProduced(
                    [&](const std::function<bool(ByteView)>& take) -> Status {
                        std::string buffer;
                        for (const std::string& piece : c.pieces) {
                            buffer.assign(large.size() + 1, '?');  // what a kept view would show
                            buffer.replace(0, piece.size(), piece);
                            if (!take(bytesOf(buffer).first(piece.size()))) {
                                break;
                            }
                        }
                        buffer.assign(large.size() + 1, '?');
                        return {};
                    });
                ASSERT_TRUE(committed.ok());
            } else {
                for (const std::string& piece : c.pieces) {
                    output.value().write(bytesOf(piece));
                }
                ASSERT_TRUE(output.value().commit().ok());
            }
            EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"OUT.BAS"});
            EXPECT_EQ(asText(scratch.read("OUT.BAS").value()), expected);
            struct stat after {};
            ::stat((scratch / "OUT.BAS").c_str(), &after);
            EXPECT_EQ(after.st_ino == before.st_ino, c.stays);
            EXPECT_EQ(fs::last_write_time(scratch / "OUT.BAS") == lastYear, c.stays);
        }
    }
}

TEST(Outputs, AnOutputWhoseProducerFailsLeavesTheNameAsItStood) {
    // A body that cannot be read ends the output: the producer's error, after some pieces were
    // written or while they were compared, and the file at the name (or none) as it was.
    for (const std::string_view standing : {"", "OLD BYTES", "NEW"}) {
        SCOPED_TRACE(standing);
        ScratchDirectory scratch;
        if (!standing.empty()) {
            scratch.write("OUT.BAS", standing);
        }
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> output = directory.value().create("OUT.BAS", "OUT.BAS", &textOutput);
        ASSERT_TRUE(output.ok());
        const Status committed =
            output.value().commitProduced([&](const std::function<bool(ByteView)>& take) -> Status {
                static_cast<void>(take(bytesOf(std::string_view("NEW"))));
                return SystemError{"read", "V.LIF", "the file shrank while it was read"};
            });
        ASSERT_FALSE(committed.ok());
        EXPECT_EQ(committed.error().reason, "the file shrank while it was read");
        EXPECT_EQ(namesIn(scratch.path()), standing.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"OUT.BAS"});
        if (!standing.empty()) {
            EXPECT_EQ(asText(scratch.read("OUT.BAS").value()), standing);
        }
    }
}

TEST(Outputs, ASignalAfterTheExchangeNeverRemovesWhatStoodAtTheName) {
    // A file without any write bit appears at the name while the output is written: the
    // exchange puts it under the temporary name, and a signal lands before it is swapped back.
    // The handler must no longer remove that name: it holds the user's file now.
    ScratchDirectory scratch;
    const ChildEnd end = inChildProcess([&]() -> std::string {
        prepareSignals();
        bool exchanged = false;
        outputStepHook = [&](OutputStep step) {
            if (step == OutputStep::exchanged) {
                exchanged = true;
                static_cast<void>(::raise(SIGTERM));
            }
        };
        Result<OutputDirectory> directory = OutputDirectory::open(scratch.path().string());
        Result<PendingFile> file = directory.value().create("OUT.BAS", "OUT.BAS", &textOutput);
        file.value().write(bytesOf("new"));
        scratch.write("OUT.BAS", std::string_view("the user's"));
        ::chmod((scratch / "OUT.BAS").c_str(), 0444);
        const Status committed = file.value().commit();
        if (!exchanged) {
            return "no exchange here";
        }
        return committed.ok() ? "the output replaced a file without any write bit" : "";
    });
    if (end.failure == "no exchange here") {
        GTEST_SKIP() << "the file system swaps no names: the output is renamed after a check";
    }
    EXPECT_EQ(end.failure, "");
    EXPECT_EQ(snapshot(scratch.path()),
              (std::map<std::string, std::string>{{"OUT.BAS", "292 the user's"}}));
}

TEST(Edits, ReplaceOnlyTheFileTheyReadAndOnlyWhenItChanges) {
    // Each thing happens after the edit read the file (or found no file) and before it puts
    // the new content in place.
    struct Case {
        std::string_view name;
        bool existing;  // V.LIF holds "volume" when the edit begins
        std::function<void(const ScratchDirectory&)> meanwhile;
        std::string content;    // what the edit puts in place
        std::string error;      // empty: the edit is put in place
        std::string after;      // V.LIF then
        bool sameFile = false;  // V.LIF is still the file that stood there
    };
    const auto nothing = [](const ScratchDirectory&) {};
    const auto rewritten = [](const ScratchDirectory& scratch) {
        std::ofstream(scratch / "V.LIF", std::ios::binary | std::ios::app) << " and more";
    };
    const auto replaced = [](const ScratchDirectory& scratch) {
        scratch.write("OTHER", std::string_view("volume"));
        fs::rename(scratch / "OTHER", scratch / "V.LIF");
    };
    const auto removed = [](const ScratchDirectory& scratch) { fs::remove(scratch / "V.LIF"); };
    const auto appeared = [](const ScratchDirectory& scratch) {
        scratch.write("V.LIF", std::string_view("another"));
    };
    const std::string changed = "changed by another program during the edit";
    const Case cases[] = {
        {"nothing happens", true, nothing, "edited", "", "edited"},
        {"nothing to change: the file stays as it is", true, nothing, "volume", "", "volume", true},
        {"another program writes the file", true, rewritten, "edited", changed, "volume and more",
         true},
        {"another program puts another file at the name", true, replaced, "edited", changed,
         "volume"},
        {"another program removes the file", true, removed, "edited", changed, ""},
        {"a new file, the name still free", false, nothing, "edited", "", "edited"},
        {"a new file, another one appears at the name", false, appeared, "edited", changed,
         "another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        if (c.existing) {
            scratch.write("V.LIF", std::string_view("volume"));
        }
        struct stat before {};
        ::stat((scratch / "V.LIF").c_str(), &before);
        Result<EditedFile> edit = EditedFile::open((scratch / "V.LIF").string());
        ASSERT_TRUE(edit.ok());
        ASSERT_EQ(edit.value().input() != nullptr, c.existing);
        if (c.existing) {
            EXPECT_EQ(asText(edit.value().input()->readAll().value()), "volume");
        }
        c.meanwhile(scratch);
        const Status replaced = edit.value().replace(bytesOf(c.content));
        EXPECT_EQ(replaced.ok() ? "" : replaced.error().reason, c.error);
        EXPECT_EQ(asText(scratch.read("V.LIF").value_or(ByteBuffer{})), c.after);
        struct stat after {};
        ::stat((scratch / "V.LIF").c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
        EXPECT_EQ(temporaryFilesIn(scratch.path()), std::vector<std::string>{});
    }
}

// An edit in place rests on the bytes it read (the header and directory): another program that
// rewrote them since, within one tick of the file system's clock (2 seconds on FAT, where the
// stamp stays as it was), is told, and nothing is written.
TEST(Edits, AnEditInPlaceRestsOnTheBytesItRead) {
    struct Case {
        std::string_view name;
        std::string_view read;  // what the edit read at offset 0
        std::string error;
        std::string after;
    };
    const Case cases[] = {
        {"the bytes read still stand", "HEAD", "", "HEAD-body-COMMIT"},
        {"another program changed them", "HEAX", "changed by another program during the edit",
         "HEAD-body-XXXXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.write("V.LIF", std::string_view("HEAD-body-XXXXXX"));
        Result<EditedFile> edit = EditedFile::open((scratch / "V.LIF").string());
        ASSERT_TRUE(edit.ok());
        const std::array<EditedFile::Piece, 1> bodies{EditedFile::Piece{5, bytesOf("body")}};
        const Status written =
            edit.value().writeInOrder(bodies, EditedFile::Piece{10, bytesOf("COMMIT")},
                                      EditedFile::Piece{0, bytesOf(c.read)}, {});
        EXPECT_EQ(written.ok() ? "" : written.error().reason, c.error);
        EXPECT_EQ(asText(scratch.read("V.LIF").value_or(ByteBuffer{})), c.after);
    }
}

TEST(Signals, ASettledRunIsNoLongerEndedByOne) {
    const ChildEnd end = inChildProcess([]() -> std::string {
        prepareSignals();
        static_cast<void>(::raise(SIGTERM));  // came while the output took its name
        settleInterruptions();
        static_cast<void>(::raise(SIGTERM));  // comes while the report is printed
        if (interruption() != 0) {
            return "the settled run still counts itself interrupted";
        }
        endIfInterrupted();
        return "";
    });
    EXPECT_EQ(end.failure, "");
    EXPECT_EQ(end.signal, 0);
}

TEST(Inputs, AReadStopsAtAnInterruption) {
    // Pieces that come without waiting must not keep a run going that was asked to end.
    ScratchDirectory scratch;
    scratch.write("LONG.TXT", ByteBuffer(std::size_t{1} << 20U, '\r'));
    const ChildEnd end = inChildProcess([&]() -> std::string {
        prepareSignals();
        Result<InputFile> input = InputFile::open((scratch / "LONG.TXT").string());
        int pieces = 0;
        const Status read = input.value().readPieces([&](ByteView /*piece*/) {
            ++pieces;
            static_cast<void>(::raise(SIGTERM));
            return true;
        });
        if (read.ok()) {
            return "the read ended as if complete after " + std::to_string(pieces) + " pieces";
        }
        return pieces == 1 ? "" : "the read went on for " + std::to_string(pieces) + " pieces";
    });
    EXPECT_EQ(end.failure, "");
}

TEST(Inputs, AFileIsReadAtAnOffsetAsItWasWhenOpened) {
    // Pieces from an offset leave the position of the reads from the start where it was; past
    // the size the file had when opened come zeros, and a file cut shorter since is told.
    ScratchDirectory scratch;
    scratch.write("V.LIF", std::string_view("0123456789"));
    Result<InputFile> input = InputFile::open((scratch / "V.LIF").string());
    ASSERT_TRUE(input.ok());
    EXPECT_EQ(asText(input.value().readAt(3, 4).value()), "3456");
    EXPECT_EQ(asText(input.value().readAt(8, 4).value()), "89");
    EXPECT_EQ(asText(input.value().readHeldAt(8, 4).value()), std::string("89\0\0", 4));
    EXPECT_EQ(asText(input.value().readHeldAt(12, 2).value()), std::string(2, '\0'));
    EXPECT_EQ(asText(input.value().readAtMost(4).value()), "0123");
    fs::resize_file(scratch / "V.LIF", 5);
    EXPECT_EQ(asText(input.value().readHeldAt(0, 5).value()), "01234");
    const Result<ByteBuffer> cut = input.value().readHeldAt(2, 6);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().action, "read");
    EXPECT_EQ(cut.error().reason, "the file shrank while it was read");
}

TEST(Inputs, AStreamIsJoinedWholeAndRefusedJustPastItsLimit) {
    // An endless source of numbered bytes, handed out in the sizes asked for.
    std::uint64_t delivered = 0;
    const FillFunction endless = [&](std::span<std::uint8_t> into) {
        for (std::uint8_t& byte : into) {
            byte = static_cast<std::uint8_t>(delivered++ % 251);
        }
        return Result<std::size_t, std::string>(into.size());
    };
    const Result<ByteBuffer, std::string> refused = readToEnd(endless, 0, 0, 1000000);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "a pipe or FIFO longer than 1 GiB");
    EXPECT_EQ(delivered, 1000001U) << "read no further than the first byte past the limit";

    // A stream that ends: whole and in order across pieces, in a buffer with the room asked
    // for; and a file of known size that grew while it was read.
    for (const std::uint64_t known : {std::uint64_t{0}, std::uint64_t{70000}}) {
        SCOPED_TRACE(known);
        delivered = 0;
        const std::uint64_t total = 3000001;
        const FillFunction ending = [&](std::span<std::uint8_t> into) {
            const auto size = static_cast<std::size_t>(
                std::min<std::uint64_t>(into.size(), total - std::min(total, delivered)));
            static_cast<void>(endless(into.first(size)));
            return Result<std::size_t, std::string>(size);
        };
        const Result<ByteBuffer, std::string> whole = readToEnd(ending, known, 4000000, 1U << 30U);
        ASSERT_TRUE(whole.ok());
        ASSERT_EQ(whole.value().size(), total);
        EXPECT_GE(whole.value().capacity(), 4000000U);
        for (std::size_t i = 0; i < total; i += 4099) {
            ASSERT_EQ(whole.value()[i], i % 251) << i;
        }
    }
}

}  // namespace
}  // namespace lifcard
