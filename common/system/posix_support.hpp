// What the POSIX halves of the platform layer share: the error numbers the system gives and the
// reasons they are told with, descriptors owned, the read and write loops, file identities and
// stamps, link texts, and the run's interruption (which every loop stops on).
#pragma once

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "common/system.hpp"

namespace lifcard::posix {

// The largest piece moved by one read or write call.
inline constexpr std::size_t largestTransfer = std::size_t{1} << 24U;
// How many pieces one vectored write takes at most (the smallest IOV_MAX POSIX allows is 16;
// Linux and the BSDs take 1024).
inline constexpr std::size_t piecesPerWrite = 1024;
// The piece a stream is read in.
inline constexpr std::size_t streamPiece = std::size_t{64} * 1024;

// An error number the system gave, before it is told as a SystemError.
struct Errno {
    int code;
};

inline std::string reasonOf(int error) {
    if (error == ENOMEM) {
        return "not enough memory";
    }
    return std::strerror(error);
}

inline SystemError errorOf(std::string_view action, const std::string& name, int error) {
    return {std::string(action), name, reasonOf(error)};
}

// The signal that asked the run to end, or 0 (set by the handler, signals_posix.cpp).
extern volatile std::sig_atomic_t caughtSignal;

// Names the temporary file the interruption handler removes, before the file is created.
bool armPending(int directory, const std::string& name);
void disarmPending();

// Owns one file descriptor and closes it on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&&) = delete;
    // Takes over `other`'s descriptor, closing the one held before.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            static_cast<void>(close());
            descriptor_ = other.release();
        }
        return *this;
    }
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool valid() const { return descriptor_ >= 0; }
    // Gives up ownership without closing.
    int release() { return std::exchange(descriptor_, -1); }

    // Closes now; the error number of a failed close (delayed write errors show up here), or 0.
    int close() {
        const int descriptor = std::exchange(descriptor_, -1);
        return descriptor >= 0 && ::close(descriptor) != 0 ? errno : 0;
    }

  private:
    int descriptor_;
};

// The one read loop: repeats `transfer(done)`, a read of what remains after the first `done`
// bytes, until `size` bytes have moved or a call moves none. An interrupted call is repeated,
// unless the run was asked to end: then the loop stops at its next turn, as an interrupted
// call, whether or not a call was waiting when the signal came.
template <typename Transfer>
inline Result<std::size_t, Errno> transferAll(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        if (caughtSignal != 0) {
            return Errno{EINTR};
        }
        const ssize_t moved = transfer(done);
        if (moved < 0) {
            if (errno == EINTR && caughtSignal == 0) {
                continue;
            }
            return Errno{errno};
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

// The one write loop: writes every byte of `pieces` with as few vectored writes as it takes,
// moving on past what each call wrote; at the file's current position, or from `offset` on.
// Returns 0 or the error number; a write that moves nothing without an error of its own counts
// as an I/O error.
inline int writeAll(int descriptor, std::span<iovec> pieces, std::optional<off_t> offset = {}) {
    off_t written = 0;
    while (!pieces.empty()) {
        const auto count = static_cast<int>(std::min(pieces.size(), piecesPerWrite));
        const ssize_t moved = offset
                                  ? ::pwritev(descriptor, pieces.data(), count, *offset + written)
                                  : ::writev(descriptor, pieces.data(), count);
        if (moved < 0) {
            if (errno == EINTR && caughtSignal == 0) {
                continue;
            }
            return errno;
        }
        if (moved == 0) {
            return EIO;
        }
        written += moved;
        auto left = static_cast<std::size_t>(moved);
        while (!pieces.empty() && left >= pieces.front().iov_len) {
            left -= pieces.front().iov_len;
            pieces = pieces.subspan(1);
        }
        if (left > 0) {
            pieces.front().iov_base = static_cast<std::uint8_t*>(pieces.front().iov_base) + left;
            pieces.front().iov_len -= left;
        }
    }
    return 0;
}

inline iovec pieceOf(ByteView bytes) {
    // writev only reads through the pointer; iovec has no const member.
    return {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};  // NOLINT
}

inline int writeAll(int descriptor, ByteView bytes) {
    std::array<iovec, 1> piece{pieceOf(bytes)};
    while (piece[0].iov_len > largestTransfer) {  // keep every call to a sane size
        std::array<iovec, 1> part{{{piece[0].iov_base, largestTransfer}}};
        if (const int error = writeAll(descriptor, part); error != 0) {
            return error;
        }
        piece[0].iov_base = static_cast<std::uint8_t*>(piece[0].iov_base) + largestTransfer;
        piece[0].iov_len -= largestTransfer;
    }
    return writeAll(descriptor, piece);
}

inline FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

inline FileStamp stampOf(const struct stat& status) {
    constexpr std::int64_t billion = 1000000000;
    return {identityOf(status), static_cast<std::uint64_t>(status.st_size),
            std::int64_t{status.st_mtim.tv_sec} * billion + status.st_mtim.tv_nsec,
            std::int64_t{status.st_ctim.tv_sec} * billion + status.st_ctim.tv_nsec};
}

// How many links a chain may hold before it counts as a loop.
inline constexpr int linkHops = 40;

// The text of the link `name` in `directory`, or nothing when it is no link.
inline std::optional<std::string> linkText(int directory, const char* name) {
    std::array<char, 4096> text{};
    const ssize_t length = ::readlinkat(directory, name, text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// --- The crash points of the tests
// ----------------------------------------------------------------
//
// The steps of an edit of a volume, counted from 1: in place, each write and each flush; whole,
// the new image written, flushed, exchanged for the volume, and the directory flushed. In a
// build made for the tests (LIFCARD_EDIT_STOPS), LIFCARD_TEST_EDIT_STOP=N ends the process by
// SIGKILL after the Nth step, and LIFCARD_TEST_EDIT_FAIL=N makes the Nth fail as a failing disk
// does (EIO); elsewhere the steps count nothing.
class EditSteps {
  public:
    EditSteps() {
#ifdef LIFCARD_EDIT_STOPS
        stopAfter_ = countFrom("LIFCARD_TEST_EDIT_STOP");
        failAt_ = countFrom("LIFCARD_TEST_EDIT_FAIL");
#endif
    }
    // Before a step: EIO when it is the one to fail, else 0.
    [[nodiscard]] int injectedFailure() const {
        return count_ + 1 == failAt_ ? EIO : 0;
    }
    // After a step.
    void done() {
        if (++count_ == stopAfter_) {
            static_cast<void>(::raise(SIGKILL));
        }
    }

  private:
    static unsigned long long countFrom(const std::string& variable) {
        const std::optional<std::string> value = environmentVariable(variable);
        return value ? std::strtoull(value->c_str(), nullptr, 10) : 0;
    }
    unsigned long long stopAfter_ = 0;
    unsigned long long failAt_ = 0;
    unsigned long long count_ = 0;
};

// --- Streams behind links (streams_posix.cpp) ---------------------------------------------------
//
// A symbolic link into /dev or /proc names a stream the user means to write to, not a place for
// a file: an output that meets one writes through it, and the link stays.

// Where an output that meets a stream writes: one of this process's descriptors, or a path
// to open for writing.
struct Stream {
    std::optional<int> descriptor;
    std::string path;
};

// The stream the link `name` in `directory` leads to, if it leads into /dev or /proc to one.
std::optional<Stream> streamBehind(int directory, const std::string& name);

// Opens the stream for writing: a copy of the descriptor, or the path opened. The descriptor,
// or the error number.
Result<int, Errno> openStream(const Stream& stream);

}  // namespace lifcard::posix
