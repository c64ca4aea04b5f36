// The platform layer on Windows: Win32 file handles, the process command line, MoveFileEx and
// opens without sharing.
//
// Console text goes out with WriteFile on the standard handles, so the C run-time's text mode
// never sees it and a CR LF is written exactly once. Names are passed to the "A" functions as
// they are; the system maps their bytes through the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/system.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

namespace {

// The largest piece moved by one ReadFile or WriteFile call.
constexpr DWORD largestTransfer = DWORD{1} << 24U;
// An ExclusiveFile that holds nothing: the value of INVALID_HANDLE_VALUE.
constexpr std::intptr_t noHandle = -1;

// The system's message for an error code, without its closing line end and full stop.
std::string reasonOf(DWORD error) {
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

std::string lastReason() {
    return reasonOf(::GetLastError());
}

// Owns one file handle and closes it on every path.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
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
OVERLAPPED positionAt(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    return position;
}

// Writes all of `bytes` at the current position, or at `offset` when one is given.
Trouble writeAll(HANDLE handle, ByteView bytes, const std::uint64_t* offset = nullptr) {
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
Result<DWORD, Reason> readPiece(HANDLE handle, std::uint8_t* destination, DWORD piece,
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
Trouble requireDiskFile(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return std::string("not a regular file");
    }
    return {};
}

// The directory part of a name with its final separator ("\", "/" or a drive's ":"), or empty.
std::string directoryOf(const std::string& name) {
    const auto separator = name.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

// Creates a new, empty temporary file in `directory`; returns its name and handle.
Result<std::pair<std::string, HANDLE>, Reason> createTemporaryFile(const std::string& directory) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name = temporaryFileName(directory, ::GetCurrentProcessId(), attempt);
        const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return std::pair{std::move(name), handle};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Reason{reasonOf(error)};
        }
    }
    return Reason{reasonOf(ERROR_FILE_EXISTS)};
}

bool isArgumentBlank(char character) {
    return static_cast<unsigned char>(character) <= 0x20;
}

// Splits a command line: bytes of code 0x20 or less separate arguments, double quotes group
// such bytes into one argument and are removed, and arguments left empty do not count.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isArgumentBlank(line[at])) {
            ++at;
        }
        std::string argument;
        bool quoted = false;
        for (; at < line.size() && (quoted || !isArgumentBlank(line[at])); ++at) {
            if (line[at] == '"') {
                quoted = !quoted;
            } else {
                argument.push_back(line[at]);
            }
        }
        if (!argument.empty()) {
            arguments.push_back(std::move(argument));
        }
    }
    return arguments;
}

}  // namespace

void writeStandardStream(StandardStream stream, std::string_view text) {
    const HANDLE handle =
        ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // A console that has gone away (a closed pipe) cannot be told about it; the run goes on.
    static_cast<void>(writeAll(handle, bytesOf(text)));
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
    // The run-time's argv follows other quoting rules; the command line itself is split here.
    const char* line = ::GetCommandLineA();
    std::vector<std::string> arguments = splitCommandLine(line != nullptr ? line : "");
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());  // the program's own name
    }
    return arguments;
}

PathKind pathKind(const std::string& name) {
    if (name.empty()) {
        return PathKind::missing;
    }
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::file;
}

Result<ByteBuffer> readWholeFile(const std::string& name) {
    const auto failed = [&](std::string reason) {
        return SystemError{"read", name, std::move(reason)};
    };
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return failed(lastReason());
    }
    if (Trouble disk = requireDiskFile(file.get())) {
        return failed(*disk);
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) == 0) {
        return failed(lastReason());
    }
    ByteBuffer content;
    const auto expected = size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size() && !growBuffer(content, std::max(expected, firstReadSize))) {
            return failed(reasonOf(ERROR_NOT_ENOUGH_MEMORY));
        }
        const auto piece =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, largestTransfer));
        Result<DWORD, Reason> got = readPiece(file.get(), content.data() + filled, piece);
        if (!got.ok()) {
            return failed(got.error().text);
        }
        if (got.value() == 0) {
            break;
        }
        filled += got.value();
    }
    content.resize(filled);
    if (Trouble closed = file.close()) {
        return failed(*closed);
    }
    return content;
}

Status replaceFile(const std::string& name, ByteView bytes) {
    auto created = createTemporaryFile(directoryOf(name));
    if (!created.ok()) {
        return SystemError{"write", name, created.error().text};
    }
    const auto& [temporaryName, handle] = created.value();
    FileHandle file(handle);
    Trouble trouble = writeAll(file.get(), bytes);
    if (Trouble closed = file.close(); !trouble) {
        trouble = closed;
    }
    if (!trouble &&
        ::MoveFileExA(temporaryName.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        trouble = lastReason();
    }
    if (trouble) {
        ::DeleteFileA(temporaryName.c_str());
        return SystemError{"write", name, *trouble};
    }
    return {};
}

Result<ExclusiveFile> ExclusiveFile::open(const std::string& name) {
    // Share mode 0: no other program can open the file while it is held, and the open fails
    // when another program already has it open.
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        return SystemError{
            "open", name,
            error == ERROR_SHARING_VIOLATION ? "in use by another program" : reasonOf(error)};
    }
    if (Trouble disk = requireDiskFile(file.get())) {
        return SystemError{"open", name, *disk};
    }
    return ExclusiveFile(reinterpret_cast<std::intptr_t>(file.release()), name);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, noHandle)), name_(std::move(other.name_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        handle_ = std::exchange(other.handle_, noHandle);
        name_ = std::move(other.name_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    static_cast<void>(close());
}

Result<std::size_t> ExclusiveFile::readAt(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto piece =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, largestTransfer));
        const std::uint64_t position = offset + filled;
        Result<DWORD, Reason> got = readPiece(handle, buffer.data() + filled, piece, &position);
        if (!got.ok()) {
            return failed("read", got.error().text);
        }
        if (got.value() == 0) {
            break;
        }
        filled += got.value();
    }
    return filled;
}

Status ExclusiveFile::writeAt(std::uint64_t offset, ByteView bytes) const {
    if (Trouble trouble = writeAll(reinterpret_cast<HANDLE>(handle_), bytes, &offset)) {
        return failed("write", *trouble);
    }
    return {};
}

Status ExclusiveFile::close() {
    FileHandle file(reinterpret_cast<HANDLE>(std::exchange(handle_, noHandle)));
    if (Trouble trouble = file.close()) {
        return failed("close", *trouble);
    }
    return {};
}

}  // namespace lifcard
