// Inputs on POSIX systems: a regular file, a block device, a pipe or a FIFO, opened for reading
// only and read whole, to a bound, or piece by piece.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Inputs ----------------------------------------------------------------------------------

Result<InputFile> InputFile::open(const std::string& name) {
    // A FIFO is opened as a reader opens it, waiting for its writer; anything else without
    // waiting, so that a device cannot hold the run before it is refused below.
    struct stat status {};
    // stat follows a symbolic link, so a link to a FIFO is opened as a FIFO.
    const bool fifo = ::stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK)));
    if (!file.valid()) {
        return errorOf("read", name, errno);
    }
    // The type is judged again on the open descriptor, since what stands at the name may have
    // changed between stat and open.
    if (::fstat(file.get(), &status) != 0) {
        return errorOf("read", name, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        // A directory gets the system's EISDIR wording instead of the generic refusal below.
        return errorOf("read", name, EISDIR);
    }
    // A pipe or FIFO has no positions, so it is read only from the front.
    const bool stream = S_ISFIFO(status.st_mode);
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode) && !stream) {
        return SystemError{"read", name, "not a regular file, block device or pipe"};
    }
    // Setting the flags to 0 clears the O_NONBLOCK used for the open. A FIFO was opened without it
    // and needs no change.
    if (!fifo && ::fcntl(file.get(), F_SETFL, 0) != 0) {  // reads may wait from here on
        return errorOf("read", name, errno);
    }
    // Only a regular file's st_size counts; a block device or pipe gets 0 here.
    const auto size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    // identityOf(status) records which file was opened, so it can later be told apart from others.
    return InputFile(file.release(), name, identityOf(status), size, stream);
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      size_(other.size_),
      stream_(other.stream_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor moves into closing, whose destructor closes it at the end of this
        // block.
        FileDescriptor closing(static_cast<int>(std::exchange(handle_, other.handle_)));
        other.handle_ = -1;
        name_ = std::move(other.name_);
        identity_ = other.identity_;
        size_ = other.size_;
        stream_ = other.stream_;
    }
    return *this;
}

std::optional<std::int64_t> InputFile::modificationTime() const {
    struct stat status {};
    // A pipe or FIFO has no modification time worth reporting, and a failed fstat gives none
    // either.
    if (stream_ || ::fstat(static_cast<int>(handle_), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_mtime);
}

InputFile::~InputFile() {
    // A moved-from object holds -1 here.
    FileDescriptor closing(static_cast<int>(handle_));
}

FillFunction fillFrom(std::intptr_t handle) {
    // The descriptor is captured by value and not owned: the function must not outlive the
    // InputFile or handle it came from.
    const int descriptor = static_cast<int>(handle);
    return [descriptor](std::span<std::uint8_t> into) -> Result<std::size_t, std::string> {
        // Each call reads the descriptor sequentially from its current offset, up to into.size()
        // bytes, in calls of at most largestTransfer.
        const auto got = transferAll(into.size(), [&](std::size_t done) {
            return ::read(descriptor, into.data() + done,
                          std::min(into.size() - done, largestTransfer));
        });
        if (!got.ok()) {
            return reasonOf(got.error().code);
        }
        return got.value();
    };
}

Result<std::size_t> InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    // The check keeps offset + into.size() within off_t. For example, with a 64-bit off_t and a
    // 4096-byte buffer, any offset above 2^63 − 1 − 4096 is refused before pread could wrap.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - into.size()) {
        return failed("an offset past the largest file the system takes");
    }
    // pread does not move the file offset, so readAt leaves readAtMost and readPieces reading
    // where they were.
    const auto got = transferAll(into.size(), [&](std::size_t done) {
        return ::pread(static_cast<int>(handle_), into.data() + done,
                       std::min(into.size() - done, largestTransfer),
                       static_cast<off_t>(offset + done));
    });
    if (!got.ok()) {
        return failed(reasonOf(got.error().code));
    }
    return got.value();
}

Result<ByteBuffer> InputFile::readAtMost(std::size_t limit) {
    // The buffer is allocated at the full limit first, then shrunk to the count actually read.
    ByteBuffer content(limit);
    const auto got = transferAll(limit, [&](std::size_t done) {
        return ::read(static_cast<int>(handle_), content.data() + done,
                      std::min(limit - done, largestTransfer));
    });
    if (!got.ok()) {
        return failed(reasonOf(got.error().code));
    }
    content.resize(got.value());
    return content;
}

Status InputFile::readPieces(const std::function<bool(ByteView)>& consume) {
    // The piece is on the stack and is reused for every read, so consume must copy anything it
    // keeps.
    std::array<std::uint8_t, streamPiece> piece{};
    for (;;) {
        const auto got = transferAll(piece.size(), [&](std::size_t done) {
            return ::read(static_cast<int>(handle_), piece.data() + done, piece.size() - done);
        });
        if (!got.ok()) {
            return failed(reasonOf(got.error().code));
        }
        // The loop stops at end of input, when consume returns false, or after a piece filled only
        // partly. That partial piece is taken as the last, so no further read waits on a pipe.
        if (got.value() == 0 || !consume(ByteView(piece).first(got.value())) ||
            got.value() < piece.size()) {
            return {};
        }
    }
}

}  // namespace lifcard
