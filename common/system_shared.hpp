// The pieces of the platform layer that every platform shares: naming the temporary file an
// output is written to before it is put in place, splitting a path the platform's way, and
// reading an input to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "common/system.hpp"

namespace lifcard {

// What an edit read at an output's name: the file, held open and locked (no handle where no
// file stood), and its stamp then.
struct EditExpectation {
    std::intptr_t held = -1;
    FileStamp stamp;
};

// Why an edit's output is refused when the file it read is no longer the one at the name.
inline constexpr std::string_view changedDuringEdit = "changed by another program during the edit";

// What a failed flush of an edit leaves, told after the system's reason: before the step that
// makes the edit part of the volume, the volume as it was; after it, the edit in place, which
// the system did not confirm on the disk.
inline constexpr std::string_view volumeAsItWas = "; the volume is as it was";
inline constexpr std::string_view editUnconfirmed =
    "; the edit is in the volume, but the system did not confirm that it reached the disk";

// Why an edit that replaces a file whole refuses a file of `links` names (hard links): the new
// file would take one name and leave the others on the old one.
std::string partedLinks(std::uint64_t links);

// Why the regular file at `name` in `directory` may not receive an output of `outputForm`: the
// output policy keeps what it holds (formKeeps), or its first bytes cannot be read to tell.
// Nothing when it may.
std::optional<std::string> heldFormObstacle(const OutputDirectory& directory,
                                            const std::string& name, const HeldForm& outputForm);

// How often an output tries another temporary name when one is taken.
inline constexpr int temporaryNameAttempts = 100;

// The temporary file beside an output: hidden, unique to the process and the attempt, and
// short, so that it fits where the output's own name fits.
std::string temporaryFileName(const std::string& directory, unsigned long processId, int attempt);

// Splits a path into the directory that holds it (as OutputDirectory::open takes it) and its
// last part, by the platform's separators.
std::pair<std::string, std::string> splitPath(const std::string& path);

// Fills `into` from an input until it is full or the input ends: the count, or the reason the
// read failed.
using FillFunction = std::function<Result<std::size_t, std::string>(std::span<std::uint8_t>)>;

// Fills from the input whose platform handle is `handle`: one call reads until the buffer is
// full or the input ends.
FillFunction fillFrom(std::intptr_t handle);

// Every byte of an input to its end: its first `knownSize` bytes (a regular file's size) into
// one buffer of that size, with room for `capacity`; whatever follows (a stream, or a file that
// grew) in pieces held apart and joined once at the end, each piece freed as soon as it is
// joined, so that the input is never held twice over. More than `limit` bytes, when a limit is
// given, are refused as soon as they are read.
Result<ByteBuffer, std::string> readToEnd(const FillFunction& fill, std::uint64_t knownSize,
                                          std::size_t capacity, std::optional<std::uint64_t> limit);

// An output compared, as its pieces come, with the regular file that already stands at its
// name, so that nothing is written while they agree. An output that turns out to be that very
// file, byte for byte and as long, leaves it as it stands (its times, owner, links and identity
// untouched), the way `install -C` leaves a file it would copy over itself: re-extracting
// files that did not change writes nothing. At the first difference the output is written
// after all, beginning with the pieces that agreed, which stay valid until the commit.
class StandingComparison {
  public:
    // `fill` reads the standing file from its start; `size` is its size when it was opened.
    StandingComparison(FillFunction fill, std::uint64_t size)
        : fill_(std::move(fill)), size_(size) {}

    // Compares the next piece of the output: false when it differs from the file, runs past
    // its end, or the file cannot be read (the comparison is then over; the piece is not kept).
    [[nodiscard]] bool agrees(ByteView piece);
    // Whether the pieces so far are the whole file.
    [[nodiscard]] bool whole() const { return compared_ == size_; }
    // The pieces that agreed, in order, handed over once the comparison is over.
    [[nodiscard]] std::vector<ByteView> takeAgreed() { return std::move(agreed_); }

  private:
    FillFunction fill_;
    std::uint64_t size_;
    std::uint64_t compared_ = 0;
    ByteBuffer window_;     // read from the file: its bytes from compared_ - used_ on
    std::size_t used_ = 0;  // how many of them were compared
    std::vector<ByteView> agreed_;
};

// The comparison's part of an output, the same on every platform, for a platform's output
// state that holds `comparison` and can `gather` a piece to write, `writeAfterAll` (end the
// comparison and write the pieces that agreed) and tell whether the file compared
// `standsAsOpened`.

// Adds the next piece of an output: compared while the output still agrees with the file at
// its name, else gathered to be written.
template <typename OutputState>
void compareOrGather(OutputState& state, ByteView piece) {
    if (state.comparison) {
        if (state.comparison->agrees(piece)) {
            return;
        }
        state.writeAfterAll();
    }
    state.gather(piece);
}

// At the commit: whether the file at the name is the output, byte for byte, and still stands
// there unchanged, so that it stays as it stands; otherwise the output is written after all.
template <typename OutputState>
bool standingFileIsTheOutput(OutputState& state) {
    if (!state.comparison) {
        return false;
    }
    if (interruption() == 0 && state.comparison->whole() && state.standsAsOpened()) {
        return true;
    }
    state.writeAfterAll();
    return false;
}

// The output `produce` makes, for PendingFile::commitProduced: compared while it agrees with
// the file at its name, keeping none of the pieces (each lasts only for its call); at the first
// difference the comparison ends and the output is made again, each piece written as it comes.
// True when the standing file is the output and stays as it stands.
template <typename OutputState>
Result<bool> produceOutput(OutputState& state, const PendingFile::Producer& produce) {
    if (state.comparison) {
        bool agreed = true;
        const Status compared = produce([&](ByteView piece) {
            agreed = state.comparison->agrees(piece);
            return agreed;
        });
        static_cast<void>(state.comparison->takeAgreed());  // views that no longer hold
        if (!compared.ok()) {
            return compared.error();
        }
        if (agreed && interruption() == 0 && state.comparison->whole() && state.standsAsOpened()) {
            return true;
        }
        state.writeAfterAll();  // from the start: no agreed piece is left to write
    }
    const Status written = produce([&](ByteView piece) {
        state.gather(piece);
        state.flush();
        return true;
    });
    if (!written.ok()) {
        return written.error();
    }
    return false;
}

// PendingFile::commitProduced's part that is the same on every platform: the output made (and
// compared), and the state let go when the standing file stays as it stands or the output
// fails, with what the commit comes to; nothing when the output is still to be committed.
template <typename OutputState>
std::optional<Status> endProducedOutput(std::unique_ptr<OutputState>& state,
                                        const PendingFile::Producer& produce) {
    const Result<bool> standing = produceOutput(*state, produce);
    if (standing.ok() && !standing.value()) {
        return std::nullopt;
    }
    const std::unique_ptr<OutputState> ended = std::move(state);
    ended->abandon();
    return standing.ok() ? Status() : Status(standing.error());
}

// The steps of an output at which a test may act (send a signal, put a file at the name), so
// that such an interleaving happens in the same order on every run. The programs set none.
enum class OutputStep {
    temporaryNameTaken,  // a temporary name was found taken by another file
    temporaryNamed,      // the output stands under its temporary name, which a signal removes
    exchanged,  // the output took the name by an exchange; what stood there has the temporary
                // name, until it is removed or swapped back
};
inline std::function<void(OutputStep)> outputStepHook;

inline void reachOutputStep(OutputStep step) {
    if (outputStepHook) {
        outputStepHook(step);
    }
}

}  // namespace lifcard
