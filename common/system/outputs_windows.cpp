// The platform layer on Windows: Win32 file handles, the process command line, MoveFileEx,
// opens without sharing and a console control handler.
//
// Console text goes out with WriteFile on the standard handles, so the C run-time's text mode
// never sees it and a CR LF is written exactly once. Names are passed to the "A" functions as
// they are; the system maps their bytes through the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "common/names.hpp"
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

// --- Interruptions ---------------------------------------------------------------------------
//
// The console control handler runs on a thread of its own: it notes the interruption and
// removes the temporary file being written, whose name was put in place before the file was
// created. The run stops at its next safe point.

std::atomic<int> caughtSignal{0};
std::atomic<bool> settled{false};  // the output is in place: an interruption changes nothing
std::atomic<bool> pendingArmed{false};
std::array<char, MAX_PATH + 1> pendingName{};

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (settled) {
        return TRUE;
    }
    int none = 0;
    caughtSignal.compare_exchange_strong(none, event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT);
    if (pendingArmed.exchange(false)) {
        ::DeleteFileA(pendingName.data());
    }
    return TRUE;
}

bool armPending(const std::string& name) {
    if (name.size() >= pendingName.size()) {
        return false;
    }
    pendingArmed = false;
    std::copy(name.begin(), name.end(), pendingName.begin());
    pendingName[name.size()] = '\0';
    pendingArmed = true;
    return true;
}

void disarmPending() {
    pendingArmed = false;
}

// Creates a new, empty temporary file in `directory` (with its separator, or empty), and names
// it to the interruption handler once it is this run's own; returns its name and handle.
Result<std::pair<std::string, HANDLE>, Reason> createTemporaryFile(const std::string& directory) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name = temporaryFileName(directory, ::GetCurrentProcessId(), attempt);
        if (name.size() >= pendingName.size()) {
            return Reason{reasonOf(ERROR_FILENAME_EXCED_RANGE)};
        }
        const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            static_cast<void>(armPending(name));
            reachOutputStep(OutputStep::temporaryNamed);
            return std::pair{std::move(name), handle};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Reason{reasonOf(error)};
        }
        reachOutputStep(OutputStep::temporaryNameTaken);
    }
    return Reason{reasonOf(ERROR_FILE_EXISTS)};
}

FileIdentity identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        return {};
    }
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow};
}

// Reads until `buffer` is full or the input ends (a pipe whose writer closed it ends too); stops
// at its next turn once the run was asked to end.
Result<std::size_t, Reason> readInto(HANDLE handle, std::span<std::uint8_t> buffer) {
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

bool isArgumentBlank(char character) {
    return static_cast<unsigned char>(character) <= 0x20;
}

// Splits a command line: bytes of code 0x20 or less separate arguments, and double quotes
// group such bytes into one argument and are removed. A pair of quotes alone ("") is an empty
// argument, kept so that an option can be given an empty value.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isArgumentBlank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            break;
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
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace

// Splits a path into its directory with the final separator ("\", "/" or a drive's ":"), or
// empty, and its last part.
std::pair<std::string, std::string> splitPath(const std::string& name) {
    const auto separator = name.find_last_of("\\/:");
    if (separator == std::string::npos) {
        return {std::string(), name};
    }
    return {name.substr(0, separator + 1), name.substr(separator + 1)};
}

Status writeStandardStream(StandardStream stream, std::string_view text) {
    const bool output = stream == StandardStream::output;
    const HANDLE handle = ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return {};  // no console at all: nothing to tell
    }
    if (Trouble trouble = writeAll(handle, bytesOf(text))) {
        return SystemError{"write", output ? "standard output" : "standard error", *trouble};
    }
    return {};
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

std::string fileNameKey(std::string_view name) {
    // The name's characters as the system reads them (the ANSI code page), upper-cased by the
    // system's own table; the key is their UTF-16 units as bytes.
    const int length = static_cast<int>(std::min<std::size_t>(name.size(), 0x7FFFFFFF));
    const int units = ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    if (units <= 0) {
        return upperCase(name);
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), units);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)};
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

// --- Inputs ----------------------------------------------------------------------------------

Result<InputFile> InputFile::open(const std::string& name) {
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return SystemError{"read", name, lastReason()};
    }
    const DWORD type = ::GetFileType(file.get());
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
        return SystemError{"read", name, "not a regular file, block device or pipe"};
    }
    std::uint64_t size = 0;
    if (type == FILE_TYPE_DISK) {
        LARGE_INTEGER length{};
        if (::GetFileSizeEx(file.get(), &length) == 0) {
            return SystemError{"read", name, lastReason()};
        }
        size = static_cast<std::uint64_t>(length.QuadPart);
    }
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
    if (stream_ ||
        ::GetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, nullptr, &written) == 0) {
        return std::nullopt;
    }
    // 100-nanosecond steps since 1601-01-01, which lies 11,644,473,600 seconds before 1970.
    constexpr std::int64_t stepsPerSecond = 10000000;
    constexpr std::int64_t secondsBefore1970 = 11644473600;
    const auto steps = static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32U) |
                                                 written.dwLowDateTime);
    return steps / stepsPerSecond - secondsBefore1970;
}

InputFile::~InputFile() {
    FileHandle closing(reinterpret_cast<HANDLE>(handle_));
}

FillFunction fillFrom(std::intptr_t handle) {
    return [file = reinterpret_cast<HANDLE>(handle)](std::span<std::uint8_t> into) {
        Result<std::size_t, Reason> got = readInto(file, into);
        return got.ok() ? Result<std::size_t, std::string>(got.value())
                        : Result<std::size_t, std::string>(got.error().text);
    };
}

Result<ByteBuffer> InputFile::readAtMost(std::size_t limit) {
    ByteBuffer content(limit);
    Result<std::size_t, Reason> got = readInto(reinterpret_cast<HANDLE>(handle_), content);
    if (!got.ok()) {
        return failed(got.error().text);
    }
    content.resize(got.value());
    return content;
}

Status InputFile::readPieces(const std::function<bool(ByteView)>& consume) {
    std::array<std::uint8_t, std::size_t{64} * 1024> piece{};
    for (;;) {
        Result<std::size_t, Reason> got = readInto(reinterpret_cast<HANDLE>(handle_), piece);
        if (!got.ok()) {
            return failed(got.error().text);
        }
        if (got.value() == 0 || !consume(ByteView(piece).first(got.value())) ||
            got.value() < piece.size()) {
            return {};
        }
    }
}

// --- Outputs ---------------------------------------------------------------------------------

struct PendingFile::State {
    std::string temporaryName;
    std::string name;  // the full name the output takes
    std::string shownName;
    std::optional<OutputDirectory::Kept> kept;
    // An edit's: whether a file stood at the name (its handle is closed before the file is
    // replaced, which Windows refuses while it is open) and which one.
    std::optional<EditExpectation> expected;
    FileHandle file{INVALID_HANDLE_VALUE};
    Trouble trouble;
    ByteBuffer gathered;  // pieces are copied here and written in large writes

    [[nodiscard]] SystemError failed(std::string reason) const {
        return {"write", shownName, std::move(reason)};
    }
    void flush() {
        if (!trouble && caughtSignal != 0) {
            trouble = std::string("interrupted");  // the run ends: nothing more is written
        }
        if (!trouble && !gathered.empty()) {
            trouble = writeAll(file.get(), gathered);
        }
        gathered.clear();
    }
    void abandon() {
        static_cast<void>(file.close());
        ::DeleteFileA(temporaryName.c_str());
        disarmPending();
    }
};

namespace {

constexpr std::size_t gatheredBytes = std::size_t{1} << 20U;

// The directory path with its separator, for names inside it.
std::string prefixOf(const std::string& path) {
    if (path.empty() || path == ".") {
        return {};
    }
    return path.find_last_of("\\/:") == path.size() - 1 ? path : path + "\\";
}

}  // namespace

Result<OutputDirectory> OutputDirectory::open(const std::string& path) {
    const std::string opened = path.empty() ? "." : path;
    const DWORD attributes = ::GetFileAttributesA(opened.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return SystemError{"open", opened, lastReason()};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return SystemError{"open", opened, reasonOf(ERROR_DIRECTORY)};
    }
    return OutputDirectory(noHandle, opened);
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, noHandle)), path_(std::move(other.path_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    handle_ = std::exchange(other.handle_, noHandle);
    path_ = std::move(other.path_);
    return *this;
}

OutputDirectory::~OutputDirectory() = default;

namespace {

// Why what stands at `name` may not be replaced by an output; nothing when it may (or nothing
// stands there). A link (a reparse point) is replaced, never followed.
Trouble obstacleAt(const std::string& name, const std::optional<OutputDirectory::Kept>& kept) {
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    const bool keepsEveryFile = kept && !kept->everyFileReason.empty();
    if (attributes != INVALID_FILE_ATTRIBUTES && keepsEveryFile && !kept->reason.empty()) {
        FileHandle file(
            ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const bool theKeptFile = file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
                                 identityOf(file.get()) == kept->file;
        return theKeptFile ? kept->reason : kept->everyFileReason;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && keepsEveryFile) {
        return kept->everyFileReason;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return std::string("Is a directory");
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return std::string("Permission denied");
        }
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
            return std::string("not a regular file");
        }
    }
    if (kept) {
        FileHandle file(
            ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
            identityOf(file.get()) == kept->file) {
            return kept->reason;
        }
    }
    return {};
}

// For an edit, why the file at `name` is not the one it read (or something stands where it
// found nothing); nothing when it is.
Trouble changedAt(const std::string& name, const std::optional<EditExpectation>& expected) {
    if (!expected) {
        return {};
    }
    FileHandle standing(
        ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const bool found = standing.valid();
    if (found != (expected->held != noHandle) ||
        (found && identityOf(standing.get()) != expected->stamp.identity)) {
        return std::string(changedDuringEdit);
    }
    return {};
}

}  // namespace

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    const std::optional<Kept> keptFile =
        kept != nullptr ? std::optional<Kept>(*kept) : std::nullopt;
    if (Trouble obstacle = obstacleAt(prefixOf(path_) + name, keptFile)) {
        return SystemError{"write", shownName, std::move(*obstacle)};
    }
    return {};
}

Result<PendingFile> OutputDirectory::create(const std::string& name, const std::string& shownName,
                                            const Kept* kept) const {
    return begin(name, shownName, kept, nullptr);
}

Result<PendingFile> OutputDirectory::begin(const std::string& name, const std::string& shownName,
                                           const Kept* kept,
                                           const EditExpectation* expected) const {
    auto state = std::make_unique<PendingFile::State>();
    state->name = prefixOf(path_) + name;
    state->shownName = shownName;
    if (kept != nullptr) {
        state->kept = *kept;
    }
    if (expected != nullptr) {
        state->expected = *expected;
    }
    if (Trouble obstacle = obstacleAt(state->name, state->kept)) {
        return state->failed(*obstacle);
    }
    if (Trouble changed = changedAt(state->name, state->expected)) {
        return state->failed(*changed);
    }
    auto created = createTemporaryFile(prefixOf(path_));
    if (!created.ok()) {
        return state->failed(created.error().text);
    }
    state->temporaryName = created.value().first;
    state->file = FileHandle(created.value().second);
    return PendingFile(std::move(state));
}

Result<std::optional<ByteBuffer>> OutputDirectory::existingPrefix(const std::string& name,
                                                                  std::size_t count) const {
    const std::string path = prefixOf(path_) + name;
    WIN32_FILE_ATTRIBUTE_DATA standing{};
    if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &standing) == 0 ||
        (standing.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return std::optional<ByteBuffer>();
    }
    if (standing.nFileSizeHigh == 0 && standing.nFileSizeLow == 0) {
        return std::optional<ByteBuffer>(ByteBuffer{});
    }
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        return SystemError{"read", name, lastReason()};
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::optional<ByteBuffer>();
    }
    ByteBuffer prefix(count);
    Result<std::size_t, Reason> got = readInto(file.get(), prefix);
    if (!got.ok()) {
        return SystemError{"read", name, got.error().text};
    }
    prefix.resize(got.value());
    return std::optional<ByteBuffer>(std::move(prefix));
}

namespace {

// Moves the complete file `temporary` to `name`: over what stands there only when that passes
// the checks the output began with (something may have appeared meanwhile); a free name is
// taken by a move that replaces nothing.
Trouble putInPlace(const std::string& temporary, const std::string& name,
                   const std::optional<OutputDirectory::Kept>& kept,
                   const std::optional<EditExpectation>& expected) {
    // An edit whose replacement a program holds off for a moment (another edit looking whether
    // it may begin has the file open) tries again for a while, checking every time.
    int heldOff = 0;
    for (int round = 0; round < 3;) {
        if (Trouble changed = changedAt(name, expected)) {
            return changed;
        }
        if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (::MoveFileExA(temporary.c_str(), name.c_str(), 0) != 0) {
                return {};
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
                return reasonOf(error);
            }
            ++round;
            continue;  // something appeared: checked on the next round
        }
        if (Trouble obstacle = obstacleAt(name, kept)) {
            return obstacle;
        }
        if (::MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
            return {};
        }
        const DWORD error = ::GetLastError();
        if (!expected || ++heldOff == temporaryNameAttempts ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            return reasonOf(error);
        }
        ::Sleep(10);
    }
    return reasonOf(ERROR_FILE_EXISTS);
}

}  // namespace

PendingFile::PendingFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
PendingFile::PendingFile(PendingFile&& other) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        if (state_) {
            state_->abandon();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

PendingFile::~PendingFile() {
    if (state_) {
        state_->abandon();
    }
}

void PendingFile::write(ByteView piece) {
    if (state_->trouble) {
        return;
    }
    state_->gathered.insert(state_->gathered.end(), piece.begin(), piece.end());
    if (state_->gathered.size() >= gatheredBytes) {
        state_->flush();
    }
}

Status PendingFile::commit() {
    const std::unique_ptr<State> state = std::move(state_);
    state->flush();
    Trouble trouble = state->trouble;
    if (Trouble closed = state->file.close(); !trouble) {
        trouble = closed;
    }
    if (!trouble && caughtSignal != 0) {
        trouble = std::string("interrupted");
    }
    if (!trouble) {
        trouble = putInPlace(state->temporaryName, state->name, state->kept, state->expected);
    }
    if (trouble) {
        state->abandon();
        return state->failed(*trouble);
    }
    disarmPending();
    return {};
}

// --- Interruptions -------------------------------------------------------------------------------

void prepareSignals() {
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

int interruption() {
    return caughtSignal;
}

void endIfInterrupted() {
    if (caughtSignal != 0) {
        // What Windows itself reports for a program ended by Ctrl-C.
        ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
}

void settleInterruptions() {
    settled = true;
    caughtSignal = 0;
}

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
    const EditExpectation expected{held, stamp_};
    input_.reset();  // Windows replaces no file that is open
    const auto [directoryPath, base] = splitPath(path_);
    const Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    if (!directory.ok()) {
        return SystemError{"write", name_, directory.error().reason};
    }
    Result<PendingFile> file = directory.value().begin(base, name_, nullptr, &expected);
    if (!file.ok()) {
        return file.error();
    }
    file.value().write(bytes);
    return file.value().commit();
}

// --- In-place access -----------------------------------------------------------------------------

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
    // The rule of the outputs: a read-only file stays, whoever runs the program.
    if (BY_HANDLE_FILE_INFORMATION information{};
        ::GetFileInformationByHandle(file.get(), &information) != 0 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return SystemError{"open", name, "Permission denied"};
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
