// Outputs on POSIX systems: *at calls on a held directory, files without a name (O_TMPFILE)
// given one when complete, renameat2's exchange where the kernel has it, and the streams that
// links into /dev or /proc lead to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/names.hpp"
#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Outputs ---------------------------------------------------------------------------------
//
// An output is written as a file without a name in its directory (O_TMPFILE) and given its
// name with one link once complete: a run that dies meanwhile leaves nothing behind, and a
// link never replaces what appeared at the name meanwhile. Where something stands at the name,
// the complete file takes a temporary name for the moment of the exchange that swaps it in.
// A file system without unnamed files gets a temporary file from the start.

}  // namespace lifcard

namespace lifcard::posix {

// A regular file as it stood when an output's name was checked: which file, and everything of
// its status that a change of its content, permissions, owner or ACL changes.
struct AdmittedFile {
    FileStamp stamp;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    friend bool operator==(const AdmittedFile&, const AdmittedFile&) = default;
};

AdmittedFile admittedFile(const struct stat& status) {
    return {stampOf(status), status.st_mode, status.st_uid, status.st_gid};
}

}  // namespace lifcard::posix

namespace lifcard {

// The regular file check() last found writable at `name`, as it stood then: create() of that
// name, finding that same file unchanged there, does not ask the system about it again.
struct CheckedName {
    std::string name;
    AdmittedFile file;
};

namespace {

// Why what stands at `name` in `directory` (`standing`, the name itself, not where a link
// leads) may not be replaced by an output; nothing when it may. A regular file is replaced only
// when the user may write it (a file without any write bit stays, even for root) and it is not
// `kept`; a symbolic link is replaced, never followed, unless it leads to something that would
// stand in the way itself (a directory, device, FIFO or socket). Nothing is replaced when
// `kept` keeps every file. The system is not asked again whether the user may write a regular
// file when it is the `admitted` one, unchanged since it was found writable.
std::optional<std::string> obstacleAt(int directory, const char* name, const struct stat& standing,
                                      const std::optional<OutputDirectory::Kept>& kept,
                                      const std::optional<AdmittedFile>& admitted = {}) {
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
    if (admitted && *admitted == admittedFile(standing)) {
        return std::nullopt;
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
    bool unnamed = false;       // an unnamed file, until it is linked
    bool stream = false;        // a stream behind a link: written through, never replaced
    bool replacing = false;     // something stood at the name when the output began
    std::string temporaryName;  // the name the file stands under meanwhile, if it has one
    std::optional<AdmittedFile> admitted;  // the file at the name, as last found writable
    std::optional<FileIdentity> created;   // the unnamed file, as it was created
    int error = 0;                         // the first failed write
    std::vector<iovec> gathered;           // pieces not yet written
    OutputTarget target;                   // what stood at the name when the output began
    // While the output agrees with the regular file standing at its name: that file, open for
    // reading, and its status when opened. Nothing is written meanwhile.
    std::optional<StandingComparison> comparison;
    FileDescriptor standingFile{-1};
    AdmittedFile standingAsOpened;

    [[nodiscard]] SystemError failed(int code) const { return errorOf("write", shownName, code); }
    [[nodiscard]] SystemError failed(std::string reason) const {
        return {"write", shownName, std::move(reason)};
    }

    void gather(ByteView piece) {
        if (error != 0) {
            return;
        }
        gathered.push_back(pieceOf(piece));
        if (gathered.size() == piecesPerWrite) {
            flush();
        }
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

    // Compares the output with the regular file `standing` at its name instead of writing it,
    // where that very file can be opened for reading; false where the output is to be written.
    bool compareWith(const struct stat& standing) {
        FileDescriptor opened(
            ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!opened.valid() || ::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            identityOf(status) != identityOf(standing)) {
            return false;
        }
        standingAsOpened = admittedFile(status);
        standingFile = std::move(opened);
        comparison.emplace(fillFrom(standingFile.get()),
                           static_cast<std::uint64_t>(status.st_size));
        return true;
    }

    // Whether the file compared still stands at the name, unchanged since it was opened.
    [[nodiscard]] bool standsAsOpened() const {
        struct stat now {};
        struct stat atName {};
        return ::fstat(standingFile.get(), &now) == 0 && admittedFile(now) == standingAsOpened &&
               ::fstatat(directory, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
               identityOf(atName) == standingAsOpened.stamp.identity;
    }

    // Ends the comparison: the output is written after all, from the pieces that agreed on.
    void writeAfterAll() {
        const std::vector<ByteView> agreed = comparison->takeAgreed();
        comparison.reset();
        static_cast<void>(standingFile.close());
        if (error == 0) {
            error = startWriting();
        }
        for (const ByteView piece : agreed) {
            gather(piece);
        }
    }

    // Opens the file the output is written to, with the permission bits, owner and group that
    // carry over from a regular file it replaces. 0 or the error number.
    int startWriting() {
        if (const int opened = open(); opened != 0) {
            return opened;
        }
        const mode_t keptMode = target.keptMode;
        const auto& keptOwner = target.keptOwner;
        // The new file as created: an unnamed one's identity, for commit(); its owner, group
        // and mode, which need no change where they are already those that carry over (a file
        // that this user's earlier run wrote).
        struct stat status {};
        const bool known =
            (unnamed || keptOwner || keptMode != 0) && ::fstat(file.get(), &status) == 0;
        if (unnamed && !known) {
            return errno;
        }
        if (unnamed) {
            created = identityOf(status);
        }
        // The owner and group carry over where the user may set them (root any, others a group
        // of their own); before the mode, which a change of owner may clear bits of.
        if (keptOwner &&
            !(known && status.st_uid == keptOwner->first && status.st_gid == keptOwner->second)) {
            if (::fchown(file.get(), keptOwner->first, keptOwner->second) != 0) {
                static_cast<void>(::fchown(file.get(), static_cast<uid_t>(-1), keptOwner->second));
            }
            // A change of owner may have cleared bits: the mode is set whatever it was.
            return keptMode != 0 && ::fchmod(file.get(), keptMode) != 0 ? errno : 0;
        }
        if (keptMode != 0 && !(known && (status.st_mode & 07777U) == keptMode) &&
            ::fchmod(file.get(), keptMode) != 0) {
            return errno;
        }
        return 0;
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
    // `looked` is 0 when `existing` holds what stands at the name (the name itself, no link
    // followed), else the error number of looking (ENOENT: nothing stands there).
    [[nodiscard]] Result<OutputTarget> examine(int looked, const struct stat& existing) const {
        if (looked != 0) {
            if (looked != ENOENT) {
                return failed(looked);
            }
            if (expected && expected->held >= 0) {
                return failed(std::string(changedDuringEdit));
            }
            return OutputTarget{};
        }
        if (std::optional<std::string> refused = refusal(name.c_str(), existing, admitted)) {
            return failed(std::move(*refused));
        }
        if (!S_ISREG(existing.st_mode)) {
            return OutputTarget{true, 0, std::nullopt};
        }
        return OutputTarget{true, static_cast<mode_t>(existing.st_mode & 0777U),
                            std::pair(existing.st_uid, existing.st_gid)};
    }

    // Why `standing`, what stands at `at` now, may not be replaced: what stands in the way of
    // every output, or, for an edit, anything but the file it read. The `admitted` file, found
    // writable when the name was checked, is taken as such while it stands there unchanged.
    [[nodiscard]] std::optional<std::string> refusal(
        const char* at, const struct stat& standing,
        const std::optional<AdmittedFile>& admitted = {}) const {
        if (std::optional<std::string> obstacle =
                obstacleAt(directory, at, standing, kept, admitted)) {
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
                        ? refusal(temporary, old, admitted)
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
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      checked_(std::move(other.checked_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    if (this != &other) {
        FileDescriptor closing(static_cast<int>(std::exchange(handle_, other.handle_)));
        other.handle_ = -1;
        path_ = std::move(other.path_);
        checked_ = std::move(other.checked_);
    }
    return *this;
}

OutputDirectory::~OutputDirectory() {
    FileDescriptor closing(static_cast<int>(handle_));
}

namespace {

// What stands at `name` in `directory`, looked at once for every check of one step: the name
// itself (no link followed), or the error number of looking (ENOENT: nothing stands there).
struct Standing {
    int looked = 0;
    struct stat status {};
};

Standing standingAt(int directory, const std::string& name) {
    Standing standing;
    if (::fstatat(directory, name.c_str(), &standing.status, AT_SYMLINK_NOFOLLOW) != 0) {
        standing.looked = errno;
    }
    return standing;
}

// The stream a link at the name leads to, when it is one that leads into /dev or /proc to one.
std::optional<Stream> streamAtName(int directory, const std::string& name,
                                   const Standing& standing) {
    if (standing.looked != 0 || !S_ISLNK(standing.status.st_mode)) {
        return std::nullopt;
    }
    return streamBehind(directory, name);
}

}  // namespace

std::optional<std::vector<std::string>> OutputDirectory::standingNames(std::size_t most) const {
    // A directory stream of its own, on a descriptor of its own: the held one keeps its offset.
    const int copy = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(copy), ::closedir);
    if (!stream) {
        ::close(copy);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        if (names.size() == most) {
            return std::nullopt;
        }
        names.push_back(upperCase(name));
    }
    if (errno != 0) {
        return std::nullopt;
    }
    return names;
}

Status OutputDirectory::check(const std::string& name, const std::string& shownName,
                              const Kept* kept) const {
    const Standing standing = standingAt(static_cast<int>(handle_), name);
    if (streamAtName(static_cast<int>(handle_), name, standing)) {
        return {};  // written through when the output begins
    }
    PendingFile::State state;
    state.directory = static_cast<int>(handle_);
    state.name = name;
    state.shownName = shownName;
    if (kept != nullptr) {
        state.kept = *kept;
    }
    Result<OutputTarget> target = state.examine(standing.looked, standing.status);
    if (target.ok() && standing.looked == 0 && S_ISREG(standing.status.st_mode)) {
        if (std::optional<std::string> held =
                heldFormObstacle(*this, name, kept != nullptr ? kept->outputForm : HeldForm{})) {
            target = state.failed(std::move(*held));
        }
    }
    if (!checked_) {
        checked_ = {new CheckedName{},
                    [](CheckedName* record) { std::default_delete<CheckedName>()(record); }};
    }
    // A regular file admitted here was found writable: create() need not ask again while the
    // very file stands there unchanged.
    if (target.ok() && standing.looked == 0 && S_ISREG(standing.status.st_mode)) {
        *checked_ = {name, admittedFile(standing.status)};
    } else {
        checked_->name.clear();
    }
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
    if (checked_ && !checked_->name.empty() && checked_->name == name && expected == nullptr) {
        state->admitted = checked_->file;
    }
    if (checked_) {
        checked_->name.clear();  // the check serves the output that follows it, once
    }
    const Standing standing = standingAt(directory, name);

    // A link into /dev or /proc: the output goes through it to its stream. An edit replaces
    // files only.
    if (const std::optional<Stream> stream = streamAtName(directory, name, standing)) {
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
    const Result<OutputTarget> target = state->examine(standing.looked, standing.status);
    if (!target.ok()) {
        return target.error();
    }
    // A file check() admitted, standing unchanged, was found then to hold no form the output
    // may not replace: it is not read again for it.
    const bool admittedUnchanged = state->admitted && standing.looked == 0 &&
                                   *state->admitted == admittedFile(standing.status);
    if (expected == nullptr && standing.looked == 0 && S_ISREG(standing.status.st_mode) &&
        !admittedUnchanged) {
        if (std::optional<std::string> held =
                heldFormObstacle(*this, name, kept != nullptr ? kept->outputForm : HeldForm{})) {
            return state->failed(std::move(*held));
        }
    }
    state->target = target.value();
    state->replacing = target.value().standing;
    if (standing.looked == 0 && S_ISREG(standing.status.st_mode)) {
        // Found writable now: the same file, unchanged, is not asked about again when it is
        // swapped out.
        state->admitted = admittedFile(standing.status);
    }
    // A regular file at the name may already be this output: it is compared before anything
    // is written. An edit always writes.
    if (expected == nullptr && standing.looked == 0 && S_ISREG(standing.status.st_mode) &&
        state->compareWith(standing.status)) {
        return PendingFile(std::move(state));
    }
    if (const int error = state->startWriting(); error != 0) {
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
    // Room for what the file holds (and a byte more, to tell one that grew), not for `count`.
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(existing.st_size) + 1));
    ByteBuffer prefix(room);
    const auto got = transferAll(room, [&](std::size_t done) {
        return ::read(file.get(), prefix.data() + done, room - done);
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
    if (piece.empty() || state_->error != 0) {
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
    int error = state->error;
    if (state->stream) {
        if (const int closed = state->file.close(); error == 0) {
            error = closed;
        }
        committed_ = Committed::created;
        return error != 0 ? Status(state->failed(error)) : Status();
    }
    // An edit's new image reaches the disk before it takes the volume's name, and the name
    // after it: a power cut leaves the name on the old image or on the new one, whole.
    const bool edit = state->expected.has_value();
    EditSteps steps;
    if (edit && error == 0) {
        steps.done();  // the new image written
        error = steps.injectedFailure();
        if (error == 0 && ::fsync(state->file.get()) != 0) {
            error = errno;
        }
        if (error != 0) {
            state->abandon();
            return state->failed(reasonOf(error) + std::string(volumeAsItWas));
        }
        steps.done();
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
    // Until the new image takes the volume's name, a failure leaves the volume as it was.
    const auto beforeExchange = [&](int failure) {
        return edit ? state->failed(reasonOf(failure) + std::string(volumeAsItWas))
                    : state->failed(failure);
    };
    if (error != 0) {
        state->abandon();
        return beforeExchange(error);
    }
    Result<int, std::string> installed = state->install();
    if (installed.ok() && installed.value() == 0 && state->unnamed) {
        if (const int closed = state->file.close(); closed != 0) {
            // A write the system failed to complete: the name holding it goes again.
            struct stat standing {};
            if (::fstatat(state->directory, state->name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                identityOf(standing) == state->created) {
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
        return beforeExchange(installed.value());
    }
    state->abandon();  // nothing is left to remove: this closes what is still open
    committed_ = state->replacing ? Committed::replaced : Committed::created;
    if (edit) {
        steps.done();  // the new image holds the volume's name
        error = steps.injectedFailure();
        if (error == 0 && ::fsync(state->directory) != 0) {
            error = errno;
        }
        if (error != 0) {
            return state->failed(reasonOf(error) + std::string(editUnconfirmed));
        }
        steps.done();
    }
    return {};
}

}  // namespace lifcard
