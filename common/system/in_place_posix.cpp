// In-place access on POSIX systems: a file opened for reading and writing, held with flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

// --- In-place access ---------------------------------------------------------------------------

Result<ExclusiveFile> ExclusiveFile::open(const std::string& name) {
    // O_NONBLOCK keeps the open itself from waiting, as it could on a FIFO, before the type check
    // below refuses anything that is not a regular file. O_CLOEXEC keeps the descriptor out of
    // programs this one starts.
    FileDescriptor file(::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        return errorOf("open", name, errno);
    }
    struct stat status {};
    // The status comes from the open descriptor, not the name, so the checks below are about the
    // very file that will be locked and written.
    if (::fstat(file.get(), &status) != 0) {
        return errorOf("open", name, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return SystemError{"open", name, "not a regular file"};
    }
    // The rule of the outputs: no write bit at all keeps the file, for root too.
    if ((status.st_mode & 0222U) == 0 ||
        ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        // With no write bit set at all the error is EACCES, even where faccessat, which uses the
        // effective ids, would let root write. Otherwise it is faccessat's own errno.
        return errorOf("open", name, (status.st_mode & 0222U) == 0 ? EACCES : errno);
    }
    // LOCK_NB makes the call fail at once instead of waiting when another flock holds the file.
    // The lock lasts until the descriptor is closed, so every early return below releases it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return SystemError{"open", name, "in use by another program"};
        }
        return errorOf("open", name, errno);
    }
    // release() hands the descriptor to the ExclusiveFile, so the local FileDescriptor does not
    // close it.
    return ExclusiveFile(file.release(), name);
}

// The moved-from object keeps -1, so only one object owns the descriptor and its lock.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        // The held descriptor, and with it its lock, goes before the other's is taken. Its close
        // error is dropped because assignment cannot report it.
        static_cast<void>(close());
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    // A close error is lost here; calling close() first is the only way to see it.
    static_cast<void>(close());
}

Result<std::size_t> ExclusiveFile::readAt(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    // The callback reads the rest of the buffer at offset + done. pread leaves the descriptor's
    // own offset where it was.
    const auto moved = transferAll(buffer.size(), [&](std::size_t done) {
        return ::pread(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done,
                       static_cast<off_t>(offset + done));
    });
    if (!moved.ok()) {
        return failed("read", reasonOf(moved.error().code));
    }
    return moved.value();
}

Status ExclusiveFile::writeAt(std::uint64_t offset, ByteView bytes) const {
    // One iovec covering all of bytes, written by writeAll at offset.
    std::array<iovec, 1> piece{pieceOf(bytes)};
    if (const int error = writeAll(static_cast<int>(handle_), piece, static_cast<off_t>(offset));
        error != 0) {
        return failed("write", reasonOf(error));
    }
    return {};
}

Result<std::uint64_t> ExclusiveFile::size() const {
    struct stat status {};
    if (::fstat(static_cast<int>(handle_), &status) != 0) {
        return failed("read", reasonOf(errno));
    }
    // st_size as it is at the moment of asking; writes through writeAt past the end change it.
    return static_cast<std::uint64_t>(status.st_size);
}

Status ExclusiveFile::close() {
    // handle_ becomes -1 before the close, so this object closes its descriptor at most once, even
    // when the destructor follows an explicit close().
    FileDescriptor file(static_cast<int>(std::exchange(handle_, -1)));
    if (const int error = file.close(); error != 0) {
        return failed("close", reasonOf(error));
    }
    return {};
}

}  // namespace lifcard
