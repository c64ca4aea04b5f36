// Outputs on Windows: a temporary file beside the output's name, moved over it with
// MoveFileEx once complete, after the checks the output began with are made again; a file
// already at the name that the output turns out to be stays as it is.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Outputs ---------------------------------------------------------------------------------

namespace {

constexpr std::size_t gatheredBytes = std::size_t{1} << 20U;

}  // namespace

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
    ByteBuffer gathered;    // pieces are copied here and written in large writes
    std::string directory;  // with its separator, or empty: where the temporary file goes
    // While the output agrees with the regular file standing at its name: that file, open for
    // reading, and its status when opened. Nothing is written meanwhile.
    std::optional<StandingComparison> comparison;
    FileHandle standingFile{INVALID_HANDLE_VALUE};
    BY_HANDLE_FILE_INFORMATION standingAsOpened{};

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
    void gather(ByteView piece) {
        if (trouble) {
            return;
        }
        gathered.insert(gathered.end(), piece.begin(), piece.end());
        if (gathered.size() >= gatheredBytes) {
            flush();
        }
    }
    void abandon() {
        static_cast<void>(file.close());
        if (!temporaryName.empty()) {
            ::DeleteFileA(temporaryName.c_str());
        }
        disarmPending();
    }

    // Creates the temporary file the output is written to.
    Trouble startWriting() {
        auto created = createTemporaryFile(directory);
        if (!created.ok()) {
            return created.error().text;
        }
        temporaryName = created.value().first;
        file = FileHandle(created.value().second);
        return {};
    }

    // Compares the output with the regular file at its name instead of writing it, where it
    // can be opened for reading; false where the output is to be written.
    bool compareWithStanding() {
        FileHandle opened(::CreateFileA(
            name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        if (!opened.valid() || ::GetFileType(opened.get()) != FILE_TYPE_DISK ||
            ::GetFileInformationByHandle(opened.get(), &information) == 0 ||
            (information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) !=
                0) {
            return false;
        }
        standingAsOpened = information;
        standingFile = std::move(opened);
        comparison.emplace(
            fillFrom(reinterpret_cast<std::intptr_t>(standingFile.get())),
            (std::uint64_t{information.nFileSizeHigh} << 32U) | information.nFileSizeLow);
        return true;
    }

    // Whether the file compared still stands at the name, unchanged since it was opened.
    [[nodiscard]] bool standsAsOpened() const {
        BY_HANDLE_FILE_INFORMATION now{};
        if (::GetFileInformationByHandle(standingFile.get(), &now) == 0 ||
            now.dwFileAttributes != standingAsOpened.dwFileAttributes ||
            now.nFileSizeHigh != standingAsOpened.nFileSizeHigh ||
            now.nFileSizeLow != standingAsOpened.nFileSizeLow ||
            ::CompareFileTime(&now.ftLastWriteTime, &standingAsOpened.ftLastWriteTime) != 0) {
            return false;
        }
        FileHandle atName(
            ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return atName.valid() && identityOf(atName.get()) == identityOf(standingFile.get());
    }

    // Ends the comparison: the output is written after all, from the pieces that agreed on.
    void writeAfterAll() {
        const std::vector<ByteView> agreed = comparison->takeAgreed();
        comparison.reset();
        static_cast<void>(standingFile.close());
        if (!trouble) {
            trouble = startWriting();
        }
        for (const ByteView piece : agreed) {
            gather(piece);
        }
    }
};

namespace {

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

std::optional<std::vector<std::string>> OutputDirectory::standingNames(std::size_t /*most*/) const {
    return std::nullopt;  // every name is checked, as the system compares it
}

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    const std::optional<Kept> keptFile =
        kept != nullptr ? std::optional<Kept>(*kept) : std::nullopt;
    if (Trouble obstacle = obstacleAt(prefixOf(path_) + name, keptFile)) {
        return SystemError{"write", shownName, std::move(*obstacle)};
    }
    if (std::optional<std::string> held =
            heldFormObstacle(*this, name, keptFile ? keptFile->outputForm : HeldForm{})) {
        return SystemError{"write", shownName, std::move(*held)};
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
    if (expected == nullptr) {
        if (std::optional<std::string> held =
                heldFormObstacle(*this, name, kept != nullptr ? kept->outputForm : HeldForm{})) {
            return state->failed(std::move(*held));
        }
    }
    state->directory = prefixOf(path_);
    // A regular file at the name may already be this output: it is compared before anything
    // is written. An edit always writes.
    if (expected == nullptr && state->compareWithStanding()) {
        return PendingFile(std::move(state));
    }
    if (Trouble failed = state->startWriting()) {
        return state->failed(*failed);
    }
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
    // Room for what the file holds (and a byte more, to tell one that grew), not for `count`.
    const std::uint64_t held =
        (std::uint64_t{standing.nFileSizeHigh} << 32U) | standing.nFileSizeLow;
    ByteBuffer prefix(static_cast<std::size_t>(std::min<std::uint64_t>(count, held + 1)));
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
        const DWORD writeThrough = expected ? MOVEFILE_WRITE_THROUGH : 0;
        if (::MoveFileExA(temporary.c_str(), name.c_str(),
                          MOVEFILE_REPLACE_EXISTING | writeThrough) != 0) {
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
        committed_ = other.committed_;
    }
    return *this;
}

PendingFile::~PendingFile() {
    if (state_) {
        state_->abandon();
    }
}

void PendingFile::write(ByteView piece) {
    if (piece.empty() || state_->trouble) {
        return;
    }
    compareOrGather(*state_, piece);
}

Status PendingFile::commitProduced(const Producer& produce) {
    if (std::optional<Status> ended = endProducedOutput(state_, produce)) {
        return *ended;
    }
    return commit();
}

Status PendingFile::commit() {
    const std::unique_ptr<State> state = std::move(state_);
    if (standingFileIsTheOutput(*state)) {
        state->abandon();
        committed_ = Committed::unchanged;
        return {};
    }
    state->flush();
    Trouble trouble = state->trouble;
    // An edit's new image reaches the disk before it takes the volume's name (a move written
    // through): a power cut leaves the name on the old image or on the new one, whole.
    if (!trouble && state->expected && ::FlushFileBuffers(state->file.get()) == 0) {
        trouble = reasonOf(::GetLastError()) + std::string(volumeAsItWas);
    }
    if (Trouble closed = state->file.close(); !trouble) {
        trouble = closed;
    }
    if (!trouble && caughtSignal != 0) {
        trouble = std::string("interrupted");
    }
    // Whatever stands at the name now is what the output replaces.
    const bool replacing = ::GetFileAttributesA(state->name.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!trouble) {
        trouble = putInPlace(state->temporaryName, state->name, state->kept, state->expected);
    }
    if (trouble) {
        state->abandon();
        // The move is written through: until it is made, the volume is as it was.
        if (state->expected && !trouble->ends_with(volumeAsItWas)) {
            *trouble += volumeAsItWas;
        }
        return state->failed(*trouble);
    }
    disarmPending();
    committed_ = replacing ? Committed::replaced : Committed::created;
    return {};
}

bool namesStreamLink(const std::string& /*path*/) {
    return false;  // no links into /dev or /proc here
}

}  // namespace lifcard
