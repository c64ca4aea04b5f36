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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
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

FileStamp stampOf(const struct stat& status) {
    constexpr std::int64_t billion = 1000000000;
    return {identityOf(status), static_cast<std::uint64_t>(status.st_size),
            std::int64_t{status.st_mtim.tv_sec} * billion + status.st_mtim.tv_nsec,
            std::int64_t{status.st_ctim.tv_sec} * billion + status.st_ctim.tv_nsec};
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

// --- Streams behind links ----------------------------------------------------------------------
//
// A symbolic link into /dev or /proc (/dev/stdout, /dev/fd/3, a link to /dev/null) names a
// stream the user means to write to, not a place for a file: the output goes through it, and
// the link stays. One of this process's own descriptors (/proc/self/fd/N, /dev/fd/N, and the
// links that lead there, as /dev/stdout does) is written through that very descriptor, at its
// position and with its append mode, as the shell's own redirection would; a character device,
// FIFO or socket in /dev or /proc is opened for writing. Anything else behind such a link (a
// block device, a directory, a regular file) keeps the rules of every other link.

// How many links a chain may hold before it counts as a loop.
constexpr int linkHops = 40;

// The text of the link `name` in `directory`, or nothing when it is no link.
std::optional<std::string> linkText(int directory, const char* name) {
    std::array<char, 4096> text{};
    const ssize_t length = ::readlinkat(directory, name, text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// The path of this process's own descriptor directory in /proc.
std::string ownDescriptorDirectory() {
    return "/proc/" + std::to_string(::getpid()) + "/fd";
}

// The descriptor number `text` holds: 1 to 9 decimal digits.
std::optional<int> descriptorNumber(std::string_view text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

// The descriptor of this process that the absolute path `path` names, if it names one.
std::optional<int> ownDescriptorAt(const std::string& path) {
    for (const std::string& directory :
         {std::string("/proc/self/fd"), std::string("/dev/fd"), std::string("/proc/thread-self/fd"),
          ownDescriptorDirectory()}) {
        if (path.size() > directory.size() + 1 && path.starts_with(directory) &&
            path[directory.size()] == '/') {
            return descriptorNumber(std::string_view(path).substr(directory.size() + 1));
        }
    }
    return std::nullopt;
}

bool inDevicesOrProcesses(const std::string& path) {
    return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// `text` read from a link that stands in the directory `base` (an absolute path), as an
// absolute path with "." and ".." taken away.
std::string absoluteTarget(const std::string& base, const std::string& text) {
    const std::filesystem::path joined =
        text.starts_with('/') ? std::filesystem::path(text) : std::filesystem::path(base) / text;
    return joined.lexically_normal().string();
}

// Where an output that meets a stream writes: one of this process's descriptors, or a path
// to open for writing.
struct Stream {
    std::optional<int> descriptor;
    std::string path;
};

// The stream the link `name` in `directory` leads to, if it leads into /dev or /proc to one.
std::optional<Stream> streamBehind(int directory, const std::string& name) {
    const std::optional<std::string> text = linkText(directory, name.c_str());
    if (!text) {
        return std::nullopt;
    }
    const std::optional<std::string> base =
        linkText(AT_FDCWD, ("/proc/self/fd/" + std::to_string(directory)).c_str());
    if (base && *base == ownDescriptorDirectory()) {  // /dev/fd/N, /proc/self/fd/N
        if (const std::optional<int> number = descriptorNumber(name)) {
            return Stream{number, {}};
        }
    }
    if (!text->starts_with('/') && !base) {
        return std::nullopt;  // a relative link in a directory whose path cannot be told
    }
    std::string path = absoluteTarget(base.value_or("/"), *text);
    for (int hop = 0; hop < linkHops; ++hop) {
        if (const std::optional<int> number = ownDescriptorAt(path)) {
            return Stream{number, {}};
        }
        struct stat standing {};
        if (::lstat(path.c_str(), &standing) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(standing.st_mode)) {
            const std::optional<std::string> next = linkText(AT_FDCWD, path.c_str());
            if (next && (next->starts_with('/') || !path.starts_with("/proc/"))) {
                path = absoluteTarget(std::filesystem::path(path).parent_path().string(), *next);
                continue;
            }
            // A link of /proc whose text is no path (another process's pipe): the system
            // follows it.
        }
        if (!inDevicesOrProcesses(path)) {
            return std::nullopt;
        }
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 &&
            (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode))) {
            return Stream{std::nullopt, path};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Opens the stream for writing: a copy of the descriptor, or the path opened. The descriptor,
// or the error number.
Result<int, Errno> openStream(const Stream& stream) {
    if (stream.descriptor) {
        const int flags = ::fcntl(*stream.descriptor, F_GETFL);
        if (flags < 0) {
            return Errno{errno};
        }
        if ((static_cast<unsigned>(flags) & O_ACCMODE) == O_RDONLY) {
            return Errno{EBADF};  // open for reading only
        }
        const int copy = ::fcntl(*stream.descriptor, F_DUPFD_CLOEXEC, 0);
        return copy >= 0 ? Result<int, Errno>(copy) : Result<int, Errno>(Errno{errno});
    }
    const int opened = ::open(stream.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return opened >= 0 ? Result<int, Errno>(opened) : Result<int, Errno>(Errno{errno});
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

// What stands at an output's name, as it decides the output.
struct OutputTarget {
    bool standing = false;  // something stands there, and may be replaced
    mode_t keptMode = 0;    // the permission bits of a regular file replaced, which carry over
    std::optional<std::pair<uid_t, gid_t>> keptOwner;  // its owner and group, likewise
};

}  // namespace

struct PendingFile::State {
    int directory = -1;     // not owned: the OutputDirectory's descriptor
    std::string name;       // in the directory
    std::string shownName;  // for errors
    std::optional<OutputDirectory::Kept> kept;
    std::optional<EditExpectation> expected;  // an edit's: the file it read
    FileDescriptor file{-1};
    bool unnamed = false;         // an unnamed file, until it is linked
    bool stream = false;          // a stream behind a link: written through, never replaced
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
                if (expected) {
                    return std::string(changedDuringEdit);  // a file appeared at a free name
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

    // What the output finds at its name, or why it may not take the name.
    [[nodiscard]] Result<OutputTarget> examine() const {
        struct stat existing {};
        if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return failed(errno);
            }
            if (expected && expected->held >= 0) {
                return failed(std::string(changedDuringEdit));
            }
            return OutputTarget{};
        }
        if (std::optional<std::string> refused = refusal(name.c_str(), existing)) {
            return failed(std::move(*refused));
        }
        if (!S_ISREG(existing.st_mode)) {
            return OutputTarget{true, 0, std::nullopt};
        }
        return OutputTarget{true, static_cast<mode_t>(existing.st_mode & 0777U),
                            std::pair(existing.st_uid, existing.st_gid)};
    }

    // Why `standing`, what stands at `at` now, may not be replaced: what stands in the way of
    // every output, or, for an edit, anything but the file it read.
    [[nodiscard]] std::optional<std::string> refusal(const char* at,
                                                     const struct stat& standing) const {
        if (std::optional<std::string> obstacle = obstacleAt(directory, at, standing, kept)) {
            return obstacle;
        }
        if (expected && (expected->held < 0 || identityOf(standing) != expected->stamp.identity)) {
            return std::string(changedDuringEdit);
        }
        return std::nullopt;
    }

    // For an edit, why the file it read may no longer be replaced: written or moved meanwhile
    // by another program, which no lock holds off.
    [[nodiscard]] std::optional<std::string> changedSinceRead() const {
        if (!expected || expected->held < 0) {
            return std::nullopt;
        }
        struct stat now {};
        if (::fstat(static_cast<int>(expected->held), &now) != 0 ||
            stampOf(now) != expected->stamp) {
            return std::string(changedDuringEdit);
        }
        return std::nullopt;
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
            if (std::optional<std::string> changed = changedSinceRead()) {
                return std::move(*changed);
            }
            // From here on the temporary name may hold the file that stood at the name: the
            // signal handler must not remove it.
            disarmPending();
#ifdef RENAME_EXCHANGE
            // The exchange leaves the name never empty, and the file system does not flush the
            // new file's blocks first as it does when a rename replaces a file.
            if (::renameat2(directory, temporary, directory, target, RENAME_EXCHANGE) == 0) {
                reachOutputStep(OutputStep::exchanged);
                struct stat old {};
                std::optional<std::string> obstacle =
                    ::fstatat(directory, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0
                        ? refusal(temporary, old)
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
                if (expected && expected->held >= 0) {
                    return std::string(changedDuringEdit);  // the file read went away
                }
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
                if (std::optional<std::string> obstacle = refusal(target, standing)) {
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
            if (expected && expected->held >= 0) {
                return std::string(changedDuringEdit);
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

// The stream a link at `name` leads to, when it is one that leads into /dev or /proc to one.
std::optional<Stream> streamAtName(int directory, const std::string& name) {
    struct stat standing {};
    if (::fstatat(directory, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(standing.st_mode)) {
        return std::nullopt;
    }
    return streamBehind(directory, name);
}

}  // namespace

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    if (streamAtName(static_cast<int>(handle_), name)) {
        return {};  // written through when the output begins
    }
    PendingFile::State state;
    state.directory = static_cast<int>(handle_);
    state.name = name;
    state.shownName = shownName;
    if (kept != nullptr) {
        state.kept = *kept;
    }
    const Result<OutputTarget> target = state.examine();
    return target.ok() ? Status() : Status(target.error());
}

Result<PendingFile> OutputDirectory::create(const std::string& name, const std::string& shownName,
                                            const Kept* kept) const {
    return begin(name, shownName, kept, nullptr);
}

Result<PendingFile> OutputDirectory::begin(const std::string& name, const std::string& shownName,
                                           const Kept* kept,
                                           const EditExpectation* expected) const {
    const int directory = static_cast<int>(handle_);
    auto state = std::make_unique<PendingFile::State>();
    state->directory = directory;
    state->name = name;
    state->shownName = shownName;
    if (kept != nullptr) {
        state->kept = *kept;
    }
    if (expected != nullptr) {
        state->expected = *expected;
    }

    // A link into /dev or /proc: the output goes through it to its stream. An edit replaces
    // files only.
    if (const std::optional<Stream> stream = streamAtName(directory, name)) {
        if (expected != nullptr) {
            return state->failed(std::string("not a regular file"));
        }
        Result<int, Errno> opened = openStream(*stream);
        if (!opened.ok()) {
            return state->failed(opened.error().code);
        }
        state->file = FileDescriptor(opened.value());
        state->stream = true;
        struct stat status {};
        if (::fstat(state->file.get(), &status) == 0 && state->kept &&
            identityOf(status) == state->kept->file) {
            return state->failed(state->kept->reason);
        }
        return PendingFile(std::move(state));
    }

    // What stands at the name decides whether it may be replaced, and the new file's mode.
    const Result<OutputTarget> target = state->examine();
    if (!target.ok()) {
        return target.error();
    }
    state->replacing = target.value().standing;
    const mode_t keptMode = target.value().keptMode;

    if (const int error = state->open(); error != 0) {
        state->abandon();
        return state->failed(error);
    }
    // The owner and group carry over where the user may set them (root any, others a group of
    // their own); before the mode, which a change of owner may clear bits of.
    if (const auto& owner = target.value().keptOwner;
        owner && ::fchown(state->file.get(), owner->first, owner->second) != 0) {
        static_cast<void>(::fchown(state->file.get(), static_cast<uid_t>(-1), owner->second));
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
    if (state->stream) {
        if (const int closed = state->file.close(); error == 0) {
            error = closed;
        }
        return error != 0 ? Status(state->failed(error)) : Status();
    }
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

void settleInterruptions() {
    sigset_t interruptions{};
    sigemptyset(&interruptions);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&interruptions, signal);
    }
    ::sigprocmask(SIG_BLOCK, &interruptions, nullptr);  // held until the process ends
    caughtSignal = 0;
}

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
    const auto [directoryPath, base] = splitPath(path_);
    const Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    if (!directory.ok()) {
        return SystemError{"write", name_, directory.error().reason};
    }
    const EditExpectation expected{held, stamp_};
    Result<PendingFile> file = directory.value().begin(base, name_, nullptr, &expected);
    if (!file.ok()) {
        return file.error();
    }
    file.value().write(bytes);
    return file.value().commit();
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
