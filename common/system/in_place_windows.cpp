// In-place access on Windows: a file opened for reading and writing without sharing.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

// --- In-place access -----------------------------------------------------------------------------

Result<ExclusiveFile> ExclusiveFile::open(const std::string& name) {
    // Share mode 0: no other program can open the file while it is held, and the open fails
    // when another program already has it open.
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // With share mode 0, ERROR_SHARING_VIOLATION means another program holds the file. It gets the
    // same words the POSIX side uses when flock finds the file locked.
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        return SystemError{
            "open", name,
            error == ERROR_SHARING_VIOLATION ? "in use by another program" : reasonOf(error)};
    }
    // requireDiskFile returns a reason when the handle is not a disk file, and that reason becomes
    // the error.
    if (Trouble disk = requireDiskFile(file.get())) {
        return SystemError{"open", name, *disk};
    }
    // The rule of the outputs: a read-only file stays, whoever runs the program.
    if (BY_HANDLE_FILE_INFORMATION information{};
        ::GetFileInformationByHandle(file.get(), &information) != 0 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // When GetFileInformationByHandle itself fails, the attribute check is skipped and the
        // open goes on.
        return SystemError{"open", name, "Permission denied"};
    }
    // The HANDLE is stored as an intptr_t, the same field type that holds a descriptor on POSIX.
    return ExclusiveFile(reinterpret_cast<std::intptr_t>(file.release()), name);
}

// The moved-from object keeps noHandle, so only one object closes the handle.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, noHandle)), name_(std::move(other.name_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        // The held handle is closed before the other's is taken; its error is dropped.
        static_cast<void>(close());
        handle_ = std::exchange(other.handle_, noHandle);
        name_ = std::move(other.name_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    static_cast<void>(close());
}

Result<std::uint64_t> ExclusiveFile::size() const {
    LARGE_INTEGER size{};
    // The size as it is at the moment of asking.
    if (GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size) == 0) {
        return failed("read", lastReason());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::size_t> ExclusiveFile::readAt(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto piece =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, largestTransfer));
        const std::uint64_t position = offset + filled;
        // The position is passed on each call, so each piece lands where offset + filled points.
        Result<DWORD, Reason> got = readPiece(handle, buffer.data() + filled, piece, &position);
        if (!got.ok()) {
            return failed("read", got.error().text);
        }
        if (got.value() == 0) {
            // A read of 0 bytes ends the loop early. For example, 10 bytes asked at offset 5 of an
            // 8-byte file give 3, then 0, and 3 is returned.
            break;
        }
        filled += got.value();
    }
    return filled;
}

Status ExclusiveFile::writeAt(std::uint64_t offset, ByteView bytes) const {
    // writeAll writes all of bytes starting at offset; the Trouble it returns holds the reason of
    // a failure.
    if (Trouble trouble = writeAll(reinterpret_cast<HANDLE>(handle_), bytes, &offset)) {
        return failed("write", *trouble);
    }
    return {};
}

Status ExclusiveFile::close() {
    // The handle becomes noHandle before the close, so it is closed at most once.
    FileHandle file(reinterpret_cast<HANDLE>(std::exchange(handle_, noHandle)));
    if (Trouble trouble = file.close()) {
        return failed("close", *trouble);
    }
    return {};
}

}  // namespace lifcard
