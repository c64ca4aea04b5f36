// The platform layer on POSIX systems: file descriptors, *at calls on a held directory,
// renameat2 where the kernel has it, flock, and the run's signal handling.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/system.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

namespace {

// The largest piece moved by one read or write call.
constexpr std::size_t largestTransfer = std::size_t{1} << 24U;
// How many pieces one vectored write takes at most (the smallest IOV_MAX POSIX allows is 16;
// Linux and the BSDs take 1024).
constexpr std::size_t piecesPerWrite = 1024;
// The piece a stream is read in.
constexpr std::size_t streamPiece = std::size_t{64} * 1024;

// An error number the system gave, before it is told as a SystemError.
struct Errno {
    int code;
};

std::string reasonOf(int error) {
    if (error == ENOMEM) {
        return "not enough memory";
    }
    return std::strerror(error);
}

SystemError errorOf(std::string_view action, const std::string& name, int error) {
    return {std::string(action), name, reasonOf(error)};
}

// --- Signals -------------------------------------------------------------------------------
//
// The handler does two async-signal-safe things only: it notes the signal, and it removes the
// temporary file being written, whose directory descriptor and name were put in place before
// the file was created. Everything else (flushing the report, ending by the signal) happens at
// the run's next safe point. The calls the run blocks in are interrupted (no SA_RESTART), and
// the transfer loops stop on an interruption instead of repeating the call.

volatile std::sig_atomic_t caughtSignal = 0;
volatile std::sig_atomic_t pendingArmed = 0;
int pendingDirectory = -1;
std::array<char, 64> pendingName{};

extern "C" void onInterruption(int signal) {
    if (caughtSignal == 0) {
        caughtSignal = signal;
    }
    if (pendingArmed != 0) {
        ::unlinkat(pendingDirectory, pendingName.data(), 0);
        pendingArmed = 0;
    }
}

// Names the temporary file the handler removes, before the file is created.
bool armPending(int directory, const std::string& name) {
    if (name.size() >= pendingName.size()) {
        return false;
    }
    pendingArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingDirectory = directory;
    std::copy(name.begin(), name.end(), pendingName.begin());
    pendingName[name.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingArmed = 1;
    return true;
}

void disarmPending() {
    pendingArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Owns one file descriptor and closes it on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&&) = delete;
    // Takes over `other`'s descriptor, closing the one held before.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            static_cast<void>(close());
            descriptor_ = other.release();
        }
        return *this;
    }
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool valid() const { return descriptor_ >= 0; }
    // Gives up ownership without closing.
    int release() { return std::exchange(descriptor_, -1); }

    // Closes now; the error number of a failed close (delayed write errors show up here), or 0.
    int close() {
        const int descriptor = std::exchange(descriptor_, -1);
        return descriptor >= 0 && ::close(descriptor) != 0 ? errno : 0;
    }

  private:
    int descriptor_;
};

// The one read loop: repeats `transfer(done)`, a read of what remains after the first `done`
// bytes, until `size` bytes have moved or a call moves none. An interrupted call is repeated,
// unless the run was asked to end. Returns the bytes moved.
template <typename Transfer>
Result<std::size_t, Errno> transferAll(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = transfer(done);
        if (moved < 0) {
            if (errno == EINTR && caughtSignal == 0) {
                continue;
            }
            return Errno{errno};
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

// The one write loop: writes every byte of `pieces` with as few vectored writes as it takes,
// moving on past what each call wrote; at the file's current position, or from `offset` on.
// Returns 0 or the error number; a write that moves nothing without an error of its own counts
// as an I/O error.
int writeAll(int descriptor, std::span<iovec> pieces, std::optional<off_t> offset = {}) {
    off_t written = 0;
    while (!pieces.empty()) {
        const auto count = static_cast<int>(std::min(pieces.size(), piecesPerWrite));
        const ssize_t moved = offset
                                  ? ::pwritev(descriptor, pieces.data(), count, *offset + written)
                                  : ::writev(descriptor, pieces.data(), count);
        if (moved < 0) {
            if (errno == EINTR && caughtSignal == 0) {
                continue;
            }
            return errno;
        }
        if (moved == 0) {
            return EIO;
        }
        written += moved;
        auto left = static_cast<std::size_t>(moved);
        while (!pieces.empty() && left >= pieces.front().iov_len) {
            left -= pieces.front().iov_len;
            pieces = pieces.subspan(1);
        }
        if (left > 0) {
            pieces.front().iov_base = static_cast<std::uint8_t*>(pieces.front().iov_base) + left;
            pieces.front().iov_len -= left;
        }
    }
    return 0;
}

iovec pieceOf(ByteView bytes) {
    // writev only reads through the pointer; iovec has no const member.
    return {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};  // NOLINT
}

int writeAll(int descriptor, ByteView bytes) {
    std::array<iovec, 1> piece{pieceOf(bytes)};
    while (piece[0].iov_len > largestTransfer) {  // keep every call to a sane size
        std::array<iovec, 1> part{{{piece[0].iov_base, largestTransfer}}};
        if (const int error = writeAll(descriptor, part); error != 0) {
            return error;
        }
        piece[0].iov_base = static_cast<std::uint8_t*>(piece[0].iov_base) + largestTransfer;
        piece[0].iov_len -= largestTransfer;
    }
    return writeAll(descriptor, piece);
}

FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

// Splits a path into the directory that holds it ("." when none is named) and its last part.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// --- Console and command line ---------------------------------------------------------------

Status writeStandardStream(StandardStream stream, std::string_view text) {
    const bool output = stream == StandardStream::output;
    if (const int error = writeAll(output ? STDOUT_FILENO : STDERR_FILENO, bytesOf(text));
        error != 0) {
        return errorOf("write", output ? "standard output" : "standard error", error);
    }
    return {};
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::string fileNameKey(std::string_view name) {
    return std::string(name);
}

PathKind pathKind(const std::string& name) {
    struct stat status {};
    if (name.empty() || ::stat(name.c_str(), &status) != 0) {
        return PathKind::missing;
    }
    return S_ISDIR(status.st_mode) ? PathKind::directory : PathKind::file;
}

// --- Inputs ----------------------------------------------------------------------------------

Result<InputFile> InputFile::open(const std::string& name) {
    // A FIFO is opened as a reader opens it, waiting for its writer; anything else without
    // waiting, so that a device cannot hold the run before it is refused below.
    struct stat status {};
    const bool fifo = ::stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK)));
    if (!file.valid()) {
        return errorOf("read", name, errno);
    }
    if (::fstat(file.get(), &status) != 0) {
        return errorOf("read", name, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return errorOf("read", name, EISDIR);
    }
    const bool stream = S_ISFIFO(status.st_mode);
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode) && !stream) {
        return SystemError{"read", name, "not a regular file, block device or pipe"};
    }
    if (!fifo && ::fcntl(file.get(), F_SETFL, 0) != 0) {  // reads may wait from here on
        return errorOf("read", name, errno);
    }
    const auto size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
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
        FileDescriptor closing(static_cast<int>(std::exchange(handle_, other.handle_)));
        other.handle_ = -1;
        name_ = std::move(other.name_);
        identity_ = other.identity_;
        size_ = other.size_;
        stream_ = other.stream_;
    }
    return *this;
}

InputFile::~InputFile() {
    FileDescriptor closing(static_cast<int>(handle_));
}

Result<ByteBuffer> InputFile::readAll(std::size_t capacity) {
    const int descriptor = static_cast<int>(handle_);
    ByteBuffer content;
    try {
        // A regular file is read into one buffer of its size; a file whose size is not known
        // (a pipe, a device) into a buffer that doubles as it fills.
        content.reserve(std::max<std::size_t>(capacity, static_cast<std::size_t>(size_)));
        content.resize(static_cast<std::size_t>(size_));
        std::size_t filled = 0;
        for (;;) {
            const auto got = transferAll(content.size() - filled, [&](std::size_t done) {
                return ::read(descriptor, content.data() + filled + done,
                              std::min(content.size() - filled - done, largestTransfer));
            });
            if (!got.ok()) {
                return failed(reasonOf(got.error().code));
            }
            filled += got.value();
            if (filled < content.size()) {
                break;  // the end of the file
            }
            // The buffer is full: a file that grew since it was opened, or one of unknown size.
            std::array<std::uint8_t, 1> probe{};
            const auto more = transferAll(
                1, [&](std::size_t /*done*/) { return ::read(descriptor, probe.data(), 1); });
            if (!more.ok()) {
                return failed(reasonOf(more.error().code));
            }
            if (more.value() == 0) {
                break;
            }
            if (stream_ && filled + 1 > largestStream) {
                return failed("a pipe or FIFO longer than 1 GiB");
            }
            content.resize(std::max(content.size() * 2, streamPiece));
            content[filled++] = probe[0];
        }
        content.resize(filled);
    } catch (const std::bad_alloc&) {
        return failed(reasonOf(ENOMEM));
    } catch (const std::length_error&) {
        return failed(reasonOf(ENOMEM));
    }
    return content;
}

Result<ByteBuffer> InputFile::readAtMost(std::size_t limit) {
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
    std::array<std::uint8_t, streamPiece> piece{};
    for (;;) {
        const auto got = transferAll(piece.size(), [&](std::size_t done) {
            return ::read(static_cast<int>(handle_), piece.data() + done, piece.size() - done);
        });
        if (!got.ok()) {
            return failed(reasonOf(got.error().code));
        }
        if (got.value() == 0 || !consume(ByteView(piece).first(got.value())) ||
            got.value() < piece.size()) {
            return {};
        }
    }
}

// --- Outputs ---------------------------------------------------------------------------------

struct PendingFile::State {
    int directory = -1;         // not owned: the OutputDirectory's descriptor
    std::string temporaryName;  // in the directory
    std::string name;           // in the directory
    std::string shownName;      // for errors
    FileDescriptor file{-1};
    bool replacing = false;       // something stood at the name when the output began
    int error = 0;                // the first failed write
    std::vector<iovec> gathered;  // pieces not yet written

    SystemError failed(int code) const { return errorOf("write", shownName, code); }
    SystemError failed(std::string reason) const { return {"write", shownName, std::move(reason)}; }

    void flush() {
        if (error == 0 && !gathered.empty()) {
            error = writeAll(file.get(), gathered);
        }
        gathered.clear();
    }
    // Removes the temporary file: the output is abandoned.
    void abandon() {
        static_cast<void>(file.close());
        ::unlinkat(directory, temporaryName.c_str(), 0);
        disarmPending();
    }
};

Result<OutputDirectory> OutputDirectory::open(const std::string& path) {
    const std::string opened = path.empty() ? "." : path;
    const int descriptor = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return errorOf("open", path.empty() ? "." : path, errno);
    }
    return OutputDirectory(descriptor, opened);
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    if (this != &other) {
        FileDescriptor closing(static_cast<int>(std::exchange(handle_, other.handle_)));
        other.handle_ = -1;
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputDirectory::~OutputDirectory() {
    FileDescriptor closing(static_cast<int>(handle_));
}

namespace {

// What stands at an output's name, as it decides the output.
struct OutputTarget {
    bool replacing = false;  // something stands there, and may be replaced
    mode_t keptMode = 0;     // the permission bits of a regular file replaced, or 0
};

// Whether an output may take `name` in `directory`: a regular file the user may write (not
// `kept`), a symbolic link, or nothing may be replaced; anything else is refused.
Result<OutputTarget> examineTarget(int directory, const std::string& name,
                                   const std::string& shownName,
                                   const OutputDirectory::Kept* kept) {
    const auto failed = [&](int code) { return errorOf("write", shownName, code); };
    struct stat existing {};
    if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return failed(errno);
        }
        return OutputTarget{};
    }
    if (S_ISDIR(existing.st_mode)) {
        return failed(EISDIR);
    }
    if (S_ISLNK(existing.st_mode)) {
        return OutputTarget{true, 0};
    }
    if (!S_ISREG(existing.st_mode)) {
        return SystemError{"write", shownName, "not a regular file"};
    }
    if (kept != nullptr && identityOf(existing) == kept->file) {
        return SystemError{"write", shownName, kept->reason};
    }
    // No write bit at all keeps the file, for root too; else the system's own verdict.
    if ((existing.st_mode & 0222U) == 0) {
        return failed(EACCES);
    }
    if (::faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return failed(errno);
    }
    return OutputTarget{true, static_cast<mode_t>(existing.st_mode & 0777U)};
}

}  // namespace

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    const Result<OutputTarget> target =
        examineTarget(static_cast<int>(handle_), name, shownName, kept);
    return target.ok() ? Status() : Status(target.error());
}

Result<PendingFile> OutputDirectory::create(const std::string& name, const std::string& shownName,
                                            const Kept* kept) const {
    const int directory = static_cast<int>(handle_);
    auto state = std::make_unique<PendingFile::State>();
    state->directory = directory;
    state->name = name;
    state->shownName = shownName;

    // What stands at the name decides whether it may be replaced, and the new file's mode.
    const Result<OutputTarget> target = examineTarget(directory, name, shownName, kept);
    if (!target.ok()) {
        return target.error();
    }
    state->replacing = target.value().replacing;
    const mode_t keptMode = target.value().keptMode;

    static const auto processId = static_cast<unsigned long>(::getpid());
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        state->temporaryName = temporaryFileName("", processId, attempt);
        if (!armPending(directory, state->temporaryName)) {
            return state->failed(ENAMETOOLONG);
        }
        state->file =
            FileDescriptor(::openat(directory, state->temporaryName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (state->file.valid()) {
            break;
        }
        const int error = errno;
        disarmPending();
        if (error != EEXIST) {
            return state->failed(error);
        }
    }
    if (!state->file.valid()) {
        return state->failed(EEXIST);
    }
    if (keptMode != 0 && ::fchmod(state->file.get(), keptMode) != 0) {
        const int error = errno;
        state->abandon();
        return state->failed(error);
    }
    return PendingFile(std::move(state));
}

std::optional<ByteBuffer> OutputDirectory::existingPrefix(const std::string& name,
                                                          std::size_t count) const {
    FileDescriptor file(::openat(static_cast<int>(handle_), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat existing {};
    if (!file.valid() || ::fstat(file.get(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return std::nullopt;
    }
    ByteBuffer prefix(count);
    const auto got = transferAll(count, [&](std::size_t done) {
        return ::read(file.get(), prefix.data() + done, count - done);
    });
    if (!got.ok()) {
        return std::nullopt;
    }
    prefix.resize(got.value());
    return prefix;
}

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
    if (piece.empty() || state_->error != 0) {
        return;
    }
    state_->gathered.push_back(pieceOf(piece));
    if (state_->gathered.size() == piecesPerWrite) {
        state_->flush();
    }
}

Status PendingFile::commit() {
    const std::unique_ptr<State> state = std::move(state_);
    state->flush();
    int error = state->error;
    if (const int closed = state->file.close(); error == 0) {
        error = closed;
    }
    if (error == 0 && caughtSignal != 0) {
        error = EINTR;
    }
    if (error != 0) {
        state->abandon();
        return state->failed(error);
    }
    const int directory = state->directory;
    const char* temporary = state->temporaryName.c_str();
    const char* name = state->name.c_str();
#ifdef RENAME_EXCHANGE
    // Where something stood at the name, the complete file takes its place by an exchange: the
    // name never stands empty, and the file system does not flush the new file's blocks first
    // as it does when a rename replaces a file. The old file, now under the temporary name, is
    // then removed. A directory that took the name meanwhile is swapped back.
    if (state->replacing &&
        ::renameat2(directory, temporary, directory, name, RENAME_EXCHANGE) == 0) {
        struct stat old {};
        if (::fstatat(directory, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
            ::renameat2(directory, temporary, directory, name, RENAME_EXCHANGE);
            state->abandon();
            return S_ISDIR(old.st_mode) ? state->failed(EISDIR)
                                        : state->failed("not a regular file");
        }
        ::unlinkat(directory, temporary, 0);
        disarmPending();
        return {};
    }
    if (!state->replacing &&
        ::renameat2(directory, temporary, directory, name, RENAME_NOREPLACE) == 0) {
        disarmPending();
        return {};
    }
#endif
    // No exchange here (an older kernel, a file system without it, or a name that appeared or
    // vanished meanwhile): a plain rename, which never replaces a directory either.
    if (::renameat(directory, temporary, directory, name) != 0) {
        error = errno;
        state->abandon();
        return state->failed(error);
    }
    disarmPending();
    return {};
}

// --- Signals -----------------------------------------------------------------------------------

void prepareSignals() {
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;  // started to ignore it (nohup): it stays ignored
        }
        struct sigaction action {};
        action.sa_handler = onInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a call the run waits in returns at once
        ::sigaction(signal, &action, nullptr);
    }
}

int interruption() {
    return caughtSignal;
}

void endIfInterrupted() {
    const int signal = caughtSignal;
    if (signal == 0) {
        return;
    }
    static_cast<void>(std::signal(signal, SIG_DFL));
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    static_cast<void>(::raise(signal));
    ::_exit(128 + signal);  // not reached: the default action ends the process
}

// --- In-place access ---------------------------------------------------------------------------

Result<ExclusiveFile> ExclusiveFile::open(const std::string& name) {
    FileDescriptor file(::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        return errorOf("open", name, errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return errorOf("open", name, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return SystemError{"open", name, "not a regular file"};
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return SystemError{"open", name, "in use by another program"};
        }
        return errorOf("open", name, errno);
    }
    return ExclusiveFile(file.release(), name);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    static_cast<void>(close());
}

Result<std::size_t> ExclusiveFile::readAt(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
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
    std::array<iovec, 1> piece{pieceOf(bytes)};
    if (const int error = writeAll(static_cast<int>(handle_), piece, static_cast<off_t>(offset));
        error != 0) {
        return failed("write", reasonOf(error));
    }
    return {};
}

Status ExclusiveFile::close() {
    FileDescriptor file(static_cast<int>(std::exchange(handle_, -1)));
    if (const int error = file.close(); error != 0) {
        return failed("close", reasonOf(error));
    }
    return {};
}

}  // namespace lifcard
