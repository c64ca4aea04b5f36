// Edits on POSIX systems: the file a name leads to, read and locked with flock against every
// other edit, and changed in place in a crash-safe order, or replaced whole by the outputs'
// route, only while it is still the file read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Edits -------------------------------------------------------------------------------------

namespace {

// Follows `name` through its symbolic links, by their texts, to the name of what they lead to
// (which need not exist). A name in /proc is left to the system, whose links there are no paths.
Result<std::string, Errno> followLinks(const std::string& name) {
    std::filesystem::path path(name);
    for (int hop = 0; hop <= linkHops; ++hop) {
        if (path.string().starts_with("/proc/")) {
            return path.string();
        }
        const std::optional<std::string> text = linkText(AT_FDCWD, path.c_str());
        if (!text) {
            return path.string();
        }
        path = path.parent_path() / *text;  // an absolute text replaces the whole path
    }
    return Errno{ELOOP};
}

// Locks the open file `descriptor` against every other edit, waiting for another holder up to
// EditedFile::editWaitSeconds: 0, EWOULDBLOCK when it is still held then, EINTR when the run is
// asked to end meanwhile, or the error number. A file system without locks lets the edit go on
// unlocked: the check before the exchange still guards it.
int lockForEdit(int descriptor) {
    constexpr long pause = 10000000;  // nanoseconds between attempts
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(EditedFile::editWaitSeconds);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ? 0 : error;
        }
        if (caughtSignal != 0) {
            return EINTR;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return EWOULDBLOCK;
        }
        const timespec wait{0, pause};
        ::nanosleep(&wait, nullptr);
    }
}

}  // namespace

Result<EditedFile> EditedFile::open(const std::string& name) {
    const Result<std::string, Errno> path = followLinks(name);
    if (!path.ok()) {
        return errorOf("open", name, path.error().code);
    }
    EditedFile edit(name, path.value());
    // Another edit that held the file meanwhile may have put a new file at the name: the lock
    // counts only on the file that still stands there.
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        struct stat standing {};
        if (::stat(edit.path_.c_str(), &standing) != 0) {
            if (errno == ENOENT) {
                return edit;  // a new file
            }
            return errorOf("read", name, errno);
        }
        Result<InputFile> input = InputFile::open(edit.path_);
        if (!input.ok()) {
            return SystemError{input.error().action, name, input.error().reason};
        }
        InputFile& file = input.value();
        file.name_ = name;
        const int descriptor = static_cast<int>(file.handle_);
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0) {
            return errorOf("read", name, errno);
        }
        if (!S_ISREG(opened.st_mode)) {  // a device or FIFO, read but never replaced
            edit.stamp_ = stampOf(opened);
            edit.input_.emplace(std::move(file));
            return edit;
        }
        if (const int locked = lockForEdit(descriptor); locked != 0) {
            return locked == EWOULDBLOCK ? SystemError{"open", name, "in use by another program"}
                                         : errorOf("open", name, locked);
        }
        struct stat held {};
        if (::fstat(descriptor, &held) != 0) {
            return errorOf("read", name, errno);
        }
        if (::stat(edit.path_.c_str(), &standing) == 0 &&
            identityOf(standing) == identityOf(held)) {
            edit.stamp_ = stampOf(held);
            file.size_ = static_cast<std::uint64_t>(held.st_size);
            edit.input_.emplace(std::move(file));
            return edit;
        }
    }
    return SystemError{"open", name, "in use by another program"};
}

Status EditedFile::replace(ByteView bytes) {
    const int held = input_ ? static_cast<int>(input_->handle_) : -1;
    if (held >= 0 && !input_->stream_ && bytes.size() == stamp_.size) {
        // Nothing to change: the file stays as it is, its time and identity included.
        std::array<std::uint8_t, streamPiece> piece{};
        bool same = true;
        for (std::size_t offset = 0; same && offset < bytes.size(); offset += piece.size()) {
            const std::size_t size = std::min(piece.size(), bytes.size() - offset);
            const auto got = transferAll(size, [&](std::size_t done) {
                return ::pread(held, piece.data() + done, size - done,
                               static_cast<off_t>(offset + done));
            });
            same = got.ok() && got.value() == size &&
                   std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(size),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        struct stat now {};
        if (same && ::fstat(held, &now) == 0 && stampOf(now) == stamp_) {
            return {};
        }
    }
    if (held >= 0 && !input_->stream_) {
        // The exchange would put a new file at this one name and leave its other names on
        // the old file: the volume would become two.
        struct stat now {};
        if (::fstat(held, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink > 1) {
            return SystemError{"write", name_,
                               partedLinks(static_cast<std::uint64_t>(now.st_nlink))};
        }
    }
    return writeInPlace(EditExpectation{held, stamp_}, bytes);
}

namespace {

Result<std::size_t, Errno> writeAt(int file, const EditedFile::Piece& piece) {
    return transferAll(piece.bytes.size(), [&](std::size_t done) {
        return ::pwrite(file, piece.bytes.data() + done,
                        std::min(piece.bytes.size() - done, largestTransfer),
                        static_cast<off_t>(piece.offset + done));
    });
}

}  // namespace

EditedFile::WholeReason EditedFile::wholeReason() const {
    struct stat standing {};
    if (!input_ || input_->stream_ || ::fstat(static_cast<int>(input_->handle_), &standing) != 0 ||
        !S_ISREG(standing.st_mode)) {
        return WholeReason::notRegular;
    }
    return WholeReason::none;
}

Status EditedFile::writeInOrder(std::span<const Piece> bodies, Piece commit, Piece read,
                                ByteView whole, WholeReason* why) {
    if (const WholeReason reason = wholeReason(); reason != WholeReason::none) {
        if (why != nullptr && input_) {
            *why = reason;
        }
        if (whole.empty()) {
            return SystemError{"write", name_, "cannot be changed in place"};
        }
        return replace(whole);
    }
    const int held = static_cast<int>(input_->handle_);
    struct stat standing {};
    if (::fstat(held, &standing) != 0) {
        return errorOf("write", name_, errno);
    }
    // A file without any write bit stays, as the exchange leaves it (root included).
    if ((standing.st_mode & 0222U) == 0) {
        return errorOf("write", name_, EACCES);
    }
    // The file at the name must still be the one held: opened anew without following a link.
    const FileDescriptor file(::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        return errorOf("write", name_, errno);
    }
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) {
        return errorOf("write", name_, errno);
    }
    if (!S_ISREG(now.st_mode) || stampOf(now) != stamp_) {
        return SystemError{"write", name_, std::string(changedDuringEdit)};
    }
    // What the edit rests on must still stand there: a rewrite within one tick of the file
    // system's clock leaves the stamp as it was.
    ByteBuffer standingBytes(read.bytes.size());
    const auto got = transferAll(standingBytes.size(), [&](std::size_t done) {
        return ::pread(held, standingBytes.data() + done,
                       std::min(standingBytes.size() - done, largestTransfer),
                       static_cast<off_t>(read.offset + done));
    });
    if (!got.ok()) {
        return errorOf("read", name_, got.error().code);
    }
    if (got.value() != standingBytes.size() ||
        !std::equal(standingBytes.begin(), standingBytes.end(), read.bytes.begin())) {
        return SystemError{"write", name_, std::string(changedDuringEdit)};
    }
    EditSteps steps;
    const auto write = [&](const Piece& piece) -> Status {
        // Asked to end before the last block is written, the run stops: the volume holds the
        // old files, the bodies lying where nothing reads them.
        if (caughtSignal != 0) {
            return errorOf("write", name_, EINTR);
        }
        if (const int injected = steps.injectedFailure(); injected != 0) {
            return errorOf("write", name_, injected);
        }
        const auto written = writeAt(file.get(), piece);
        if (!written.ok()) {
            return errorOf("write", name_, written.error().code);
        }
        steps.done();
        return {};
    };
    // A failed flush tells what the volume holds: the old files before the commit block is
    // written, the new ones (not known to be on the disk) after it.
    const auto flush = [&](std::string_view state) -> Status {
        int error = steps.injectedFailure();
        if (error == 0 && ::fdatasync(file.get()) != 0) {
            error = errno;
        }
        if (error != 0) {
            return SystemError{"write", name_, reasonOf(error) + std::string(state)};
        }
        steps.done();
        return {};
    };
    // The bodies go where the volume as read holds nothing, and reach the disk before the
    // block that makes them part of the volume: a stop before that block leaves the volume as
    // read, a stop after it the new one.
    for (const Piece& body : bodies) {
        if (Status written = write(body); !written.ok()) {
            return SystemError{written.error().action, written.error().name,
                               written.error().reason + std::string(volumeAsItWas)};
        }
    }
    if (!bodies.empty()) {
        if (Status flushed = flush(volumeAsItWas); !flushed.ok()) {
            return flushed;
        }
    }
    if (Status written = write(commit); !written.ok()) {
        return written;
    }
    return flush(editUnconfirmed);
}

}  // namespace lifcard
