// Edits on Windows: a lock named after the file's full path, held apart from the file, and the
// file replaced whole by the outputs' route only while it is still the file read.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Edits ---------------------------------------------------------------------------------------

namespace {

// The stamp of an open file: its identity, size and times (100-nanosecond steps since 1601).
FileStamp stampOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        return {};
    }
    const auto steps = [](const FILETIME& time) {
        return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32U) |
                                         time.dwLowDateTime);
    };
    return {identityOf(handle),
            (std::uint64_t{information.nFileSizeHigh} << 32U) | information.nFileSizeLow,
            steps(information.ftLastWriteTime), 0};
}

// The lock of an edit: a mutex named after the file's full path, upper-cased, so that every
// program that edits the file by any name of it takes the same one; held apart from the file,
// which Windows would not let the edit replace while a handle to it is open.
std::string lockNameFor(const std::string& name) {
    std::array<char, 32768> full{};
    const DWORD length =
        ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    std::string path = length > 0 && length < full.size() ? std::string(full.data(), length) : name;
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the upper-cased path
    for (const char character : path) {
        const char upper =
            character >= 'a' && character <= 'z' ? static_cast<char>(character - 32) : character;
        hash = (hash ^ static_cast<unsigned char>(upper)) * 1099511628211ULL;
    }
    std::string text = "Local\\lifcard-edit-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += "0123456789ABCDEF"[(hash >> static_cast<unsigned>(shift)) & 0xFU];
    }
    return text;
}

}  // namespace

Result<EditedFile> EditedFile::open(const std::string& name) {
    EditedFile edit(name, name);
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, lockNameFor(name).c_str());
    if (mutex == nullptr) {
        return SystemError{"open", name, lastReason()};
    }
    std::shared_ptr<void> created(mutex, [](void* handle) { ::CloseHandle(handle); });
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG{1000} * editWaitSeconds;
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(mutex, 10);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            break;  // an edit that ended without letting go left the file as it was
        }
        if (caughtSignal != 0) {
            return SystemError{"open", name, "interrupted"};
        }
        if (::GetTickCount64() >= deadline) {
            return SystemError{"open", name, "in use by another program"};
        }
    }
    edit.lock_ = std::shared_ptr<void>(mutex, [created](void* handle) { ::ReleaseMutex(handle); });
    if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return edit;  // a new file
        }
        return SystemError{"read", name, reasonOf(error)};
    }
    Result<InputFile> input = InputFile::open(name);
    if (!input.ok()) {
        return input.error();
    }
    if (!input.value().stream_) {
        edit.stamp_ = stampOf(reinterpret_cast<HANDLE>(input.value().handle_));
        input.value().size_ = edit.stamp_.size;
    }
    edit.input_.emplace(std::move(input.value()));
    return edit;
}

Status EditedFile::replace(ByteView bytes) {
    const std::intptr_t held = input_ ? input_->handle_ : noHandle;
    if (input_ && !input_->stream_) {
        const auto handle = reinterpret_cast<HANDLE>(held);
        if (stampOf(handle) != stamp_) {
            return SystemError{"write", name_, std::string(changedDuringEdit)};
        }
        if (bytes.size() == stamp_.size) {
            std::array<std::uint8_t, std::size_t{64} * 1024> piece{};
            bool same = true;
            for (std::size_t offset = 0; same && offset < bytes.size(); offset += piece.size()) {
                const auto size = static_cast<DWORD>(std::min(piece.size(), bytes.size() - offset));
                const std::uint64_t position = offset;
                Result<DWORD, Reason> got = readPiece(handle, piece.data(), size, &position);
                same = got.ok() && got.value() == size &&
                       std::equal(piece.begin(), piece.begin() + size, bytes.begin() + offset);
            }
            if (same) {
                return {};  // nothing to change: the file stays as it is
            }
        }
    }
    if (input_ && !input_->stream_) {
        // The exchange would put a new file at this one name and leave its other names on
        // the old file: the volume would become two.
        BY_HANDLE_FILE_INFORMATION information{};
        if (::GetFileInformationByHandle(reinterpret_cast<HANDLE>(held), &information) != 0 &&
            information.nNumberOfLinks > 1) {
            return SystemError{"write", name_, partedLinks(information.nNumberOfLinks)};
        }
    }
    const EditExpectation expected{held, stamp_};
    input_.reset();  // Windows replaces no file that is open
    return writeInPlace(expected, bytes);
}

EditedFile::WholeReason EditedFile::wholeReason() const {
    // The held read handle shares no writing: the file is replaced whole.
    return WholeReason::platform;
}

Status EditedFile::writeInOrder(std::span<const Piece> /*bodies*/, Piece /*commit*/, Piece /*read*/,
                                ByteView whole, WholeReason* why) {
    if (why != nullptr) {
        *why = wholeReason();
    }
    if (whole.empty()) {
        return SystemError{"write", name_, "cannot be changed in place"};
    }
    return replace(whole);
}

}  // namespace lifcard
