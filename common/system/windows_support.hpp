// What the Windows halves of the platform layer share: the reasons the system gives, handles
// owned, the read and write loops, file identities, and the run's interruption (which every
// loop stops on).
//
// Names are passed to the "A" functions as they are; the system maps their bytes through the
// ANSI code page.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "common/system.hpp"

namespace lifcard::win32 {

// The largest piece moved by one ReadFile or WriteFile call.
inline constexpr DWORD largestTransfer = DWORD{1} << 24U;
// An ExclusiveFile that holds nothing: the value of INVALID_HANDLE_VALUE.
inline constexpr std::intptr_t noHandle = -1;

// The system's message for an error code, without its closing line end and full stop.
inline std::string reasonOf(DWORD error) {
    char* message = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string reason = length > 0 && message != nullptr ? std::string(message, length)
                                                          : "error " + std::to_string(error);
    ::LocalFree(message);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

// The reason for a failed step, empty when the step succeeded.
using Trouble = std::optional<std::string>;

// A reason given before it is told as a SystemError.
struct Reason {
    std::string text;
};

inline std::string lastReason() {
    return reasonOf(::GetLastError());
}

// Owns one file handle and closes it on every path.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&&) = delete;
    // Takes over `other`'s handle, closing the one held before.
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            static_cast<void>(close());
            handle_ = other.release();
        }
        return *this;
    }
    ~FileHandle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

    // Closes now and reports a failed close.
    Trouble close() {
        const HANDLE handle = release();
        if (handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) == 0) {
            return lastReason();
        }
        return {};
    }

  private:
    HANDLE handle_;
};

// The position argument of ReadFile and WriteFile for an explicit file offset.
inline OVERLAPPED positionAt(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    return position;
}

// Writes all of `bytes` at the current position, or at `offset` when one is given.
inline Trouble writeAll(HANDLE handle, ByteView bytes, const std::uint64_t* offset = nullptr) {
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), largestTransfer));
        DWORD written = 0;
        OVERLAPPED position = offset != nullptr ? positionAt(*offset + done) : OVERLAPPED{};
        if (::WriteFile(handle, bytes.data(), piece, &written,
                        offset != nullptr ? &position : nullptr) == 0) {
            return lastReason();
        }
        if (written == 0) {
            return std::string("nothing written");
        }
        bytes = bytes.subspan(written);
        done += written;
    }
    return {};
}

// Reads up to `piece` bytes at the current position, or at `offset` when one is given; 0 at the
// end of the file.
inline Result<DWORD, Reason> readPiece(HANDLE handle, std::uint8_t* destination, DWORD piece,
                                       const std::uint64_t* offset = nullptr) {
    DWORD got = 0;
    OVERLAPPED position = offset != nullptr ? positionAt(*offset) : OVERLAPPED{};
    if (::ReadFile(handle, destination, piece, &got, offset != nullptr ? &position : nullptr) ==
        0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return DWORD{0};
        }
        return Reason{reasonOf(error)};
    }
    return got;
}

// A file handle opens only plain disk files; consoles, pipes and devices are refused.
inline Trouble requireDiskFile(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return std::string("not a regular file");
    }
    return {};
}
// The interruption that asked the run to end, as a signal number, or 0 (signals_windows.cpp).
extern std::atomic<int> caughtSignal;

// Names the temporary file the interruption handler removes, before the file is created.
bool armPending(const std::string& name);
void disarmPending();
// Creates a new, empty temporary file in `directory` (with its separator, or empty), and names
// it to the interruption handler once it is this run's own; returns its name and handle.
Result<std::pair<std::string, HANDLE>, Reason> createTemporaryFile(const std::string& directory);

inline FileIdentity identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        return {};
    }
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow};
}

// Reads until `buffer` is full or the input ends (a pipe whose writer closed it ends too); stops
// at its next turn once the run was asked to end.
inline Result<std::size_t, Reason> readInto(HANDLE handle, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        if (caughtSignal != 0) {
            return Reason{"interrupted"};
        }
        const auto piece =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, largestTransfer));
        DWORD got = 0;
        if (::ReadFile(handle, buffer.data() + filled, piece, &got, nullptr) == 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
                break;
            }
            return Reason{reasonOf(error)};
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}
}  // namespace lifcard::win32
