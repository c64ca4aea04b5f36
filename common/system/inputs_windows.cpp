// Inputs on Windows: a disk file or a pipe, opened for reading only and shared with others.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Inputs ----------------------------------------------------------------------------------

Result<InputFile> InputFile::open(const std::string& name) {
    // Other programs may go on reading, writing or deleting the file while it is open here, unlike
    // the ExclusiveFile's share mode 0.
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return SystemError{"read", name, lastReason()};
    }
    const DWORD type = ::GetFileType(file.get());
    // Character devices such as the console, and unknown types, are refused. The message keeps the
    // POSIX wording.
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
        return SystemError{"read", name, "not a regular file, block device or pipe"};
    }
    std::uint64_t size = 0;
    // Only a disk file has a size; a pipe keeps 0.
    if (type == FILE_TYPE_DISK) {
        LARGE_INTEGER length{};
        if (::GetFileSizeEx(file.get(), &length) == 0) {
            return SystemError{"read", name, lastReason()};
        }
        size = static_cast<std::uint64_t>(length.QuadPart);
    }
    // The identity is taken from the open handle, so it describes the file actually read.
    const FileIdentity identity = identityOf(file.get());
    return InputFile(reinterpret_cast<std::intptr_t>(file.release()), name, identity, size,
                     type == FILE_TYPE_PIPE);
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, noHandle)),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      size_(other.size_),
      stream_(other.stream_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        // The old handle moves into closing and is closed at the end of this block.
        FileHandle closing(reinterpret_cast<HANDLE>(std::exchange(handle_, other.handle_)));
        other.handle_ = noHandle;
        name_ = std::move(other.name_);
        identity_ = other.identity_;
        size_ = other.size_;
        stream_ = other.stream_;
    }
    return *this;
}

std::optional<std::int64_t> InputFile::modificationTime() const {
    FILETIME written{};
    // A pipe has no modification time, and a failed GetFileTime also gives nullopt.
    if (stream_ ||
        ::GetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, nullptr, &written) == 0) {
        return std::nullopt;
    }
    // 100-nanosecond steps since 1601-01-01, which lies 11,644,473,600 seconds before 1970.
    constexpr std::int64_t stepsPerSecond = 10000000;
    constexpr std::int64_t secondsBefore1970 = 11644473600;
    // The two 32-bit halves form one 64-bit count. For example, 1970-01-01 is
    // 116,444,736,000,000,000 steps, which is 11,644,473,600 seconds, giving 0.
    const auto steps = static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32U) |
                                                 written.dwLowDateTime);
    return steps / stepsPerSecond - secondsBefore1970;
}

InputFile::~InputFile() {
    FileHandle closing(reinterpret_cast<HANDLE>(handle_));
}

FillFunction fillFrom(std::intptr_t handle) {
    // The handle is captured by value and not owned; readInto reads sequentially from the handle's
    // current pointer.
    return [file = reinterpret_cast<HANDLE>(handle)](std::span<std::uint8_t> into) {
        Result<std::size_t, Reason> got = readInto(file, into);
        // The Reason is turned into its text, the error type a FillFunction returns.
        return got.ok() ? Result<std::size_t, std::string>(got.value())
                        : Result<std::size_t, std::string>(got.error().text);
    };
}

Result<std::size_t> InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    // LARGE_INTEGER positions are signed 64-bit, so offset + into.size() must stay within
    // LONGLONG.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()) - into.size()) {
        return failed("an offset past the largest file the system takes");
    }
    // A read at a position moves a synchronous handle's file pointer too: it is put back
    // afterwards, as pread leaves it, so that the reads from the start go on where they were.
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER before{};
    // Moving by 0 from FILE_CURRENT only reports the current pointer into before.
    if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &before, FILE_CURRENT) == 0) {
        return failed(lastReason());
    }
    std::size_t done = 0;
    while (done < into.size()) {
        const std::uint64_t position = offset + done;
        // 1 << 24 is 16,777,216 bytes, the most asked of one read; it fits a DWORD.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1U << 24U));
        Result<DWORD, Reason> got = readPiece(handle, into.data() + done, piece, &position);
        if (!got.ok()) {
            return failed(got.error().text);
        }
        if (got.value() == 0) {
            // 0 bytes means end of file, and the count so far is returned, possibly short of
            // into.size().
            break;
        }
        done += got.value();
    }
    // The pointer is set back to where it stood before the loop, so the sequential reads resume
    // there.
    if (::SetFilePointerEx(handle, before, nullptr, FILE_BEGIN) == 0) {
        return failed(lastReason());
    }
    return done;
}

Result<ByteBuffer> InputFile::readAtMost(std::size_t limit) {
    // The buffer is allocated at the full limit first, then shrunk to the count actually read.
    ByteBuffer content(limit);
    Result<std::size_t, Reason> got = readInto(reinterpret_cast<HANDLE>(handle_), content);
    if (!got.ok()) {
        return failed(got.error().text);
    }
    content.resize(got.value());
    return content;
}

Status InputFile::readPieces(const std::function<bool(ByteView)>& consume) {
    // 64 KiB, that is 65,536 bytes, on the stack and reused for each read; consume must copy what
    // it keeps.
    std::array<std::uint8_t, std::size_t{64} * 1024> piece{};
    for (;;) {
        Result<std::size_t, Reason> got = readInto(reinterpret_cast<HANDLE>(handle_), piece);
        if (!got.ok()) {
            return failed(got.error().text);
        }
        // The same stopping rule as on POSIX: end of input, a false from consume, or a partly
        // filled piece.
        if (got.value() == 0 || !consume(ByteView(piece).first(got.value())) ||
            got.value() < piece.size()) {
            return {};
        }
    }
}

}  // namespace lifcard
