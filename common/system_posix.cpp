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
// unless the run was asked to end: then the loop stops at its next turn, as an interrupted
// call, whether or not a call was waiting when the signal came.
template <typename Transfer>
Result<std::size_t, Errno> transferAll(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        if (caughtSignal != 0) {
            return Errno{EINTR};
        }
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

std::optional<std::int64_t> InputFile::modificationTime() const {
    struct stat status {};
    if (stream_ || ::fstat(static_cast<int>(handle_), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_mtime);
}

InputFile::~InputFile() {
    FileDescriptor closing(static_cast<int>(handle_));
}

FillFunction fillFrom(std::intptr_t handle) {
    const int descriptor = static_cast<int>(handle);
    return [descriptor](std::span<std::uint8_t> into) -> Result<std::size_t, std::string> {
        const auto got = transferAll(into.size(), [&](std::size_t done) {
            return ::read(descriptor, into.data() + done,
                          std::min(into.size() - done, largestTransfer));
        });
        if (!got.ok()) {
            return reasonOf(got.error().code);
        }
        return got.value();
    };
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
//
// An output is written as a file without a name in its directory (O_TMPFILE) and given its
// name with one link once complete: a run that dies meanwhile leaves nothing behind, and a
// link never replaces what appeared at the name meanwhile. Where something stands at the name,
// the complete file takes a temporary name for the moment of the exchange that swaps it in.
// A file system without unnamed files gets a temporary file from the start.

namespace {

// Why what stands at `name` in `directory` (`standing`, the name itself, not where a link
// leads) may not be replaced by an output; nothing when it may. A regular file is replaced only
// when the user may write it (a file without any write bit stays, even for root) and it is not
// `kept`; a symbolic link is replaced, never followed, unless it leads to something that would
// stand in the way itself (a directory, device, FIFO or socket). Nothing is replaced when
// `kept` keeps every file.
std::optional<std::string> obstacleAt(int directory, const char* name, const struct stat& standing,
                                      const std::optional<OutputDirectory::Kept>& kept) {
    if (kept && !kept->everyFileReason.empty()) {
        return S_ISREG(standing.st_mode) && identityOf(standing) == kept->file
                   ? kept->reason
                   : kept->everyFileReason;
    }
    const auto ofKind = [](const struct stat& status) {
        return S_ISDIR(status.st_mode) ? reasonOf(EISDIR) : std::string("not a regular file");
    };
    if (S_ISLNK(standing.st_mode)) {
        struct stat target {};
        if (::fstatat(directory, name, &target, 0) != 0 || S_ISREG(target.st_mode)) {
            return std::nullopt;  // a dangling link, or one to a regular file
        }
        return ofKind(target);
    }
    if (!S_ISREG(standing.st_mode)) {
        return ofKind(standing);
    }
    if (kept && identityOf(standing) == kept->file) {
        return kept->reason;
    }
    if ((standing.st_mode & 0222U) == 0) {
        return reasonOf(EACCES);
    }
    if (::faccessat(directory, name, W_OK, AT_EACCESS) != 0) {
        return reasonOf(errno);
    }
    return std::nullopt;
}

#ifdef O_TMPFILE
// An unnamed file is given a name through its entry in /proc, which any user may link from;
// without /proc mounted only a privileged user could, so unnamed files are used only with it.
bool unnamedFilesLinkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// Gives the unnamed file `file` the name `name` in `directory`; 0 or the error number.
int linkUnnamed(int file, int directory, const std::string& name) {
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, path.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}
#endif

}  // namespace

struct PendingFile::State {
    int directory = -1;     // not owned: the OutputDirectory's descriptor
    std::string name;       // in the directory
    std::string shownName;  // for errors
    std::optional<OutputDirectory::Kept> kept;
    FileDescriptor file{-1};
    bool unnamed = false;         // an unnamed file, until it is linked
    bool replacing = false;       // something stood at the name when the output began
    std::string temporaryName;    // the name the file stands under meanwhile, if it has one
    int error = 0;                // the first failed write
    std::vector<iovec> gathered;  // pieces not yet written

    [[nodiscard]] SystemError failed(int code) const { return errorOf("write", shownName, code); }
    [[nodiscard]] SystemError failed(std::string reason) const {
        return {"write", shownName, std::move(reason)};
    }

    void flush() {
        if (error == 0 && caughtSignal != 0) {
            error = EINTR;  // the run ends: nothing more is written
        }
        if (error == 0 && !gathered.empty()) {
            error = writeAll(file.get(), gathered);
        }
        gathered.clear();
    }

    // The file this output writes to: an unnamed one where the file system has them, else a
    // new temporary file. 0 or the error number.
    int open() {
#ifdef O_TMPFILE
        if (unnamedFilesLinkable()) {
            file = FileDescriptor(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (file.valid()) {
                unnamed = true;
                return 0;
            }
            // A file system without unnamed files (EOPNOTSUPP, or EISDIR from an older kernel),
            // or a directory that cannot hold them now: a named file, whose creation then
            // tells what is wrong in the system's usual words.
        }
#endif
        return nameTemporarily([this](const std::string& candidate) {
            file = FileDescriptor(::openat(directory, candidate.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                           0666));
            return file.valid() ? 0 : errno;
        });
    }

    // Gives the file a temporary name by `take(candidate)`, which fails with EEXIST where the
    // candidate is taken. Only a name this run took is handed to the signal handler, so that a
    // signal removes no file of anybody else's. 0 or the error number.
    template <typename Take>
    int nameTemporarily(Take take) {
        const auto processId = static_cast<unsigned long>(::getpid());
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
            std::string candidate = temporaryFileName("", processId, attempt);
            if (const int taken = take(candidate); taken != EEXIST) {
                if (taken != 0) {
                    return taken;
                }
                temporaryName = std::move(candidate);
                if (!armPending(directory, temporaryName)) {
                    return ENAMETOOLONG;
                }
                reachOutputStep(OutputStep::temporaryNamed);
                return 0;
            }
            reachOutputStep(OutputStep::temporaryNameTaken);
        }
        return EEXIST;
    }

    // Puts the complete file in place of its name: linked where the name is free, else swapped
    // in. 0, an error number, or the reason what stands at the name stays.
    Result<int, std::string> install() {
#ifdef O_TMPFILE
        if (unnamed) {
            // A name that was free is taken by the link itself; where a file stood, the link
            // to the name would only fail, so the file goes under a temporary name at once.
            if (!replacing) {
                const int linked = linkUnnamed(file.get(), directory, name);
                if (linked != EEXIST) {
                    return linked;
                }
            }
            const int named = nameTemporarily([this](const std::string& candidate) {
                return linkUnnamed(file.get(), directory, candidate);
            });
            if (named != 0) {
                return named;
            }
        }
#endif
        return swapIn();
    }

    // Puts the file standing under its temporary name in place of its name, unless what stands
    // there now stays (the same checks as when the output began: something may have appeared
    // meanwhile).
    Result<int, std::string> swapIn() {
        const char* temporary = temporaryName.c_str();
        const char* target = name.c_str();
        // A name that keeps vanishing and appearing meanwhile is given up after a few rounds.
        for (int round = 0; round < 3; ++round) {
            if (caughtSignal != 0) {
                return EINTR;
            }
            // From here on the temporary name may hold the file that stood at the name: the
            // signal handler must not remove it.
            disarmPending();
#ifdef RENAME_EXCHANGE
            // The exchange leaves the name never empty, and the file system does not flush the
            // new file's blocks first as it does when a rename replaces a file.
            if (::renameat2(directory, temporary, directory, target, RENAME_EXCHANGE) == 0) {
                struct stat old {};
                std::optional<std::string> obstacle =
                    ::fstatat(directory, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0
                        ? obstacleAt(directory, temporary, old, kept)
                        : std::nullopt;
                if (obstacle) {  // swapped back; the output goes
                    if (::renameat2(directory, temporary, directory, target, RENAME_EXCHANGE) ==
                        0) {
                        ::unlinkat(directory, temporary, 0);
                    }
                    temporaryName.clear();
                    return std::move(*obstacle);
                }
                ::unlinkat(directory, temporary, 0);
                temporaryName.clear();
                return 0;
            }
            if (errno == ENOENT) {  // nothing stands at the name now
                if (::renameat2(directory, temporary, directory, target, RENAME_NOREPLACE) == 0) {
                    temporaryName.clear();
                    return 0;
                }
                if (errno == EEXIST) {
                    continue;
                }
                return errno;
            }
            if (errno != EINVAL && errno != ENOSYS) {
                return errno;
            }
#endif
            // No exchange here (another system, or a file system without it): what stands at
            // the name is checked just before a rename replaces it, and a free name is taken
            // by a link, which never replaces anything.
            struct stat standing {};
            if (::fstatat(directory, target, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
                if (std::optional<std::string> obstacle =
                        obstacleAt(directory, target, standing, kept)) {
                    return std::move(*obstacle);
                }
                if (::renameat(directory, temporary, directory, target) != 0) {
                    return errno;
                }
                temporaryName.clear();
                return 0;
            }
            if (errno != ENOENT) {
                return errno;
            }
            if (::linkat(directory, temporary, directory, target, 0) == 0) {
                ::unlinkat(directory, temporary, 0);
                temporaryName.clear();
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Removes the file: the output is abandoned.
    void abandon() {
        disarmPending();
        static_cast<void>(file.close());
        if (!temporaryName.empty()) {
            ::unlinkat(directory, temporaryName.c_str(), 0);
            temporaryName.clear();
        }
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
    bool standing = false;  // something stands there, and may be replaced
    mode_t keptMode = 0;    // the permission bits of a regular file replaced, which carry over
};

// What an output finds at `name`, or why it may not take the name.
Result<OutputTarget> examineTarget(int directory, const std::string& name,
                                   const std::string& shownName,
                                   const std::optional<OutputDirectory::Kept>& kept) {
    struct stat existing {};
    if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return errorOf("write", shownName, errno);
        }
        return OutputTarget{};
    }
    if (std::optional<std::string> obstacle = obstacleAt(directory, name.c_str(), existing, kept)) {
        return SystemError{"write", shownName, std::move(*obstacle)};
    }
    return OutputTarget{
        true, S_ISREG(existing.st_mode) ? static_cast<mode_t>(existing.st_mode & 0777U) : 0};
}

}  // namespace

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    const std::optional<Kept> keptFile =
        kept != nullptr ? std::optional<Kept>(*kept) : std::nullopt;
    const Result<OutputTarget> target =
        examineTarget(static_cast<int>(handle_), name, shownName, keptFile);
    return target.ok() ? Status() : Status(target.error());
}

Result<PendingFile> OutputDirectory::create(const std::string& name, const std::string& shownName,
                                            const Kept* kept) const {
    const int directory = static_cast<int>(handle_);
    auto state = std::make_unique<PendingFile::State>();
    state->directory = directory;
    state->name = name;
    state->shownName = shownName;
    if (kept != nullptr) {
        state->kept = *kept;
    }

    // What stands at the name decides whether it may be replaced, and the new file's mode.
    const Result<OutputTarget> target = examineTarget(directory, name, shownName, state->kept);
    if (!target.ok()) {
        return target.error();
    }
    state->replacing = target.value().standing;
    const mode_t keptMode = target.value().keptMode;

    if (const int error = state->open(); error != 0) {
        state->abandon();
        return state->failed(error);
    }
    if (keptMode != 0 && ::fchmod(state->file.get(), keptMode) != 0) {
        const int error = errno;
        state->abandon();
        return state->failed(error);
    }
    return PendingFile(std::move(state));
}

Result<std::optional<ByteBuffer>> OutputDirectory::existingPrefix(const std::string& name,
                                                                  std::size_t count) const {
    const int directory = static_cast<int>(handle_);
    struct stat existing {};
    if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::optional<ByteBuffer>();
        }
        return errorOf("read", name, errno);
    }
    if (!S_ISREG(existing.st_mode)) {
        return std::optional<ByteBuffer>();
    }
    if (existing.st_size == 0) {
        return std::optional<ByteBuffer>(ByteBuffer{});  // empty, whoever may read it
    }
    FileDescriptor file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        return errorOf("read", name, errno);
    }
    ByteBuffer prefix(count);
    const auto got = transferAll(count, [&](std::size_t done) {
        return ::read(file.get(), prefix.data() + done, count - done);
    });
    if (!got.ok()) {
        return errorOf("read", name, got.error().code);
    }
    prefix.resize(got.value());
    return std::optional<ByteBuffer>(std::move(prefix));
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
    // An unnamed file is closed once it has its name: the link needs it open.
    if (!state->unnamed) {
        if (const int closed = state->file.close(); error == 0) {
            error = closed;
        }
    }
    if (error == 0 && caughtSignal != 0) {
        error = EINTR;
    }
    if (error != 0) {
        state->abandon();
        return state->failed(error);
    }
    struct stat written {};
    if (state->unnamed && ::fstat(state->file.get(), &written) != 0) {
        error = errno;
        state->abandon();
        return state->failed(error);
    }
    Result<int, std::string> installed = state->install();
    if (installed.ok() && installed.value() == 0 && state->unnamed) {
        if (const int closed = state->file.close(); closed != 0) {
            // A write the system failed to complete: the name holding it goes again.
            struct stat standing {};
            if (::fstatat(state->directory, state->name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                identityOf(standing) == identityOf(written)) {
                ::unlinkat(state->directory, state->name.c_str(), 0);
            }
            installed = closed;
        }
    }
    if (!installed.ok()) {
        state->abandon();
        return state->failed(installed.error());
    }
    if (installed.value() != 0) {
        state->abandon();
        return state->failed(installed.value());
    }
    state->abandon();  // nothing is left to remove: this closes what is still open
    return {};
}

// --- Signals -----------------------------------------------------------------------------------

void prepareSignals() {
    // A program started with standard input, output or error closed would open its first
    // file onto that number, and its console text would go into the file: each of them that
    // is closed is opened on the null device first (open takes the lowest free number).
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1 && errno == EBADF &&
            ::open("/dev/null", O_RDWR) != standard) {
            ::_exit(1);  // no safe console to run with
        }
    }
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
    // The rule of the outputs: no write bit at all keeps the file, for root too.
    if ((status.st_mode & 0222U) == 0 ||
        ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return errorOf("open", name, (status.st_mode & 0222U) == 0 ? EACCES : errno);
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
