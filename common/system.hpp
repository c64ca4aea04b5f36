// The platform layer: the few facilities of the operating system that the programs use.
//
// Console streams, the command line, the existence test, inputs (whole, a bounded prefix or
// piece by piece), outputs put in place whole in a held directory, the exclusive in-place access
// that the header swap needs, and the run's signal handling. Each concern is implemented in
// common/system/ by one file per operating system (console_posix.cpp and console_windows.cpp,
// inputs_*, outputs_*, edits_*, in_place_*, signals_*, and streams_posix.cpp for the links
// into /dev or /proc that outputs write through), the helpers one system's files share in
// its support header, and what is the same on all in common/system_shared.cpp; nothing else in
// the suite talks to the operating system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "common/held_form.hpp"
#include "common/result.hpp"

namespace lifcard {

enum class StandardStream { output, error };

// Writes all of `text` to the stream, as bytes. A stream that can no longer be written (a
// closed pipe, a full disk) is reported as an error of the action "write" on "standard output"
// or "standard error".
Status writeStandardStream(StandardStream stream, std::string_view text);

// The program's arguments after its name, by the platform's rules, empty ones included: an
// option's value may be empty (and is refused as such); as names they do not count
// (splitCommandLine drops them).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The key under which the file system tells file names apart: names with the same key name the
// same file. On Windows, names compared without regard to case as the system compares them
// (their characters in the ANSI code page, upper-cased by the system: "été" and "ÉTÉ" are one
// name); elsewhere the name's own bytes.
std::string fileNameKey(std::string_view name);

enum class PathKind { missing, file, directory };

// What a name stands for; a name that cannot be examined counts as missing.
PathKind pathKind(const std::string& name);

inline bool fileExists(const std::string& name) {
    return pathKind(name) == PathKind::file;
}

// The name to open for a name the user typed: the name as typed when a file of that name
// exists, otherwise the upper-cased name when that one exists, otherwise the name as typed
// (which a refusal then shows). On a case-sensitive file system that holds both utilty.UFO and
// UTILTY.UFO, the file the user named is the one read.
inline std::string existingNameFor(const std::string& upperCased, const std::string& typed) {
    if (fileExists(typed)) {
        return typed;
    }
    return fileExists(upperCased) ? upperCased : typed;
}

// True when `path`, as typed, is a symbolic link into /dev or /proc that leads to one of the
// process's own descriptors or to a character device, FIFO or socket (`/dev/stdout`): a stream
// the outputs write through. Such a name is used as typed, never upper-cased. Never on Windows.
bool namesStreamLink(const std::string& path);

// Which file an opened name stands for, whatever names lead to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The most a pipe or FIFO may deliver: its length is not known in advance, so a stream longer
// than this is refused rather than read into memory without end.
inline constexpr std::uint64_t largestStream = std::uint64_t{1} << 30U;

// An input opened for reading only: a regular file, a block device, a pipe or a FIFO (read to
// its end like a regular file). Directories, character devices and sockets are refused. Errors
// name the action "read" and the name the input was opened under; a lack of memory is told as
// "not enough memory".
class InputFile {
  public:
    static Result<InputFile> open(const std::string& name);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Every byte to the end, in one buffer of exactly the file's size for a regular file. The
    // buffer has room for at least `capacity` bytes, so that the caller can extend it without
    // a copy.
    Result<ByteBuffer> readAll(std::size_t capacity = 0);
    // At most `limit` bytes from the start: the file's size does not change the work.
    Result<ByteBuffer> readAtMost(std::size_t limit);
    // Fills `into` from `offset` of a regular file or device, as far as the file reaches: the
    // count. The position the other reads go on from stays where it was. Not for a pipe or FIFO.
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into);
    // At most `count` bytes from `offset`, as the read above: the pieces a run needs, without
    // the rest of the file.
    Result<ByteBuffer> readAt(std::uint64_t offset, std::size_t count);
    // Exactly `count` bytes from `offset` of the file as it was opened: the bytes it held then,
    // and zeros past them (the padding of an image shorter than its medium). A file that now
    // ends before that size has shrunk while being read: an error, never fewer bytes.
    Result<ByteBuffer> readHeldAt(std::uint64_t offset, std::size_t count);
    // Hands the bytes over piece by piece, in order, until `consume` returns false or the end.
    Status readPieces(const std::function<bool(ByteView)>& consume);

    [[nodiscard]] const FileIdentity& identity() const { return identity_; }
    // The size of a regular file or device when it was opened; nothing for a pipe or FIFO.
    [[nodiscard]] std::optional<std::uint64_t> knownSize() const {
        return stream_ ? std::nullopt : std::optional<std::uint64_t>(size_);
    }
    // When the file was last modified, in seconds since 1970-01-01 00:00:00 UTC; nothing for a
    // pipe or when the system does not tell.
    [[nodiscard]] std::optional<std::int64_t> modificationTime() const;

  private:
    friend class EditedFile;
    InputFile(std::intptr_t handle, std::string name, FileIdentity identity, std::uint64_t size,
              bool stream)
        : handle_(handle),
          name_(std::move(name)),
          identity_(identity),
          size_(size),
          stream_(stream) {}
    [[nodiscard]] SystemError failed(std::string reason) const {
        return {"read", name_, std::move(reason)};
    }
    std::intptr_t handle_;
    std::string name_;
    FileIdentity identity_;
    std::uint64_t size_;  // a regular file's size when it was opened
    bool stream_;         // a pipe or FIFO: read until its end, at most largestStream bytes
};

class PendingFile;
struct EditExpectation;
struct CheckedName;

// The directory outputs are written into, held open so that every output lands in it, whatever
// happens to names on the way. An output replaces what stands at its name only when that is a
// regular file the user may write (a file without any write bit stays, even for root; its
// permission bits carry over to the new file) or a symbolic link (replaced, never followed)
// that does not lead to a directory, FIFO, socket or device. Such things stand in the way,
// and so does a link to one, but for a link into /dev or /proc that leads to one of the
// process's own descriptors or to a character device, FIFO or socket: that names a stream,
// which the output is written through (a descriptor at its position and in its append mode),
// and the link stays. The owner and group of a regular file replaced carry over where the
// user may set them. The check is made when the output begins and again on what
// stands at the name when the complete file takes its place. Errors name the action "write"
// and the output's name as the caller gave it.
class OutputDirectory {
  public:
    // The current directory ("" or "."), or the existing directory `path`.
    static Result<OutputDirectory> open(const std::string& path);

    OutputDirectory(OutputDirectory&& other) noexcept;
    OutputDirectory& operator=(OutputDirectory&& other) noexcept;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();

    // A file an output must never replace (the input being read), and the reason told then;
    // and, when `everyFileReason` is not empty, every file (or link, or anything) that stands
    // at an output's name stays, told with that reason (--keep-existing).
    // The form of the output itself (heldFormOf its first bytes): a file that the output policy
    // keeps (a volume, an archived volume, a card image, a text, ...) is replaced only by an
    // output of the same form (formKeeps).
    struct Kept {
        FileIdentity file;
        std::string reason;
        std::string everyFileReason{};
        HeldForm outputForm{};
    };

    // Whether an output may take `name`: the checks create() makes of what stands at the name,
    // with the same errors, and nothing written.
    [[nodiscard]] Status check(const std::string& name, const std::string& shownName,
                               const Kept* kept = nullptr) const;
    // Starts the output `name` (a plain name of this directory), shown as `shownName` in errors;
    // refused with `kept->reason` when the file at the name is `kept->file`.
    [[nodiscard]] Result<PendingFile> create(const std::string& name, const std::string& shownName,
                                             const Kept* kept = nullptr) const;
    // Writes `bytes` as the output `name` in one piece.
    Status replace(const std::string& name, const std::string& shownName, ByteView bytes,
                   const Kept* kept = nullptr) const;

    // The names that stand in the directory, their ASCII letters upper-cased, so that a name is
    // found among them whatever the file system's way with case; nothing when more than `most`
    // stand there, the directory cannot be read, or the platform does not tell. An ASCII name
    // not among them has nothing standing at it, and check() need not look.
    [[nodiscard]] std::optional<std::vector<std::string>> standingNames(std::size_t most) const;

    // Up to `count` first bytes of the regular file at `name` (no link followed), if one is
    // there; an error of the action "read" when a non-empty one cannot be read.
    [[nodiscard]] Result<std::optional<ByteBuffer>> existingPrefix(const std::string& name,
                                                                   std::size_t count) const;

  private:
    friend class EditedFile;
    // create(), for an edit when `expected` is given: the output then takes the name only from
    // the file the edit read, or where the name is still free when it read none.
    [[nodiscard]] Result<PendingFile> begin(const std::string& name, const std::string& shownName,
                                            const Kept* kept,
                                            const EditExpectation* expected) const;
    OutputDirectory(std::intptr_t handle, std::string path)
        : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_;
    std::string path_;  // as given, for the platforms that work by names
    // What check() last found at a name, for the create() of that name that follows it (the
    // platforms that keep it). Held through a plain deleter, not a shared or polymorphic
    // holder: the record is the platform's own, and nothing here needs more.
    mutable std::unique_ptr<CheckedName, void (*)(CheckedName*)> checked_{nullptr, nullptr};
};

// An output being written: a file beside its final name (without a name of its own where the
// system allows, else a temporary file), which commit() puts in place whole (the name always
// holds a complete file). Dropped without commit, the file is removed. Pieces are gathered and
// written in large vectored writes; a piece's bytes must stay valid until commit().
class PendingFile {
  public:
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Adds the next piece of the output. A failed write is kept and reported by commit().
    void write(ByteView piece);
    // Makes the whole output with `produce` and commits it, no piece kept past the call that
    // hands it over, so that an output read by pieces is never held whole: while the pieces
    // agree with the file standing at the name they are compared, and at the first difference
    // the output is made again from its start and written. `produce` hands each piece to its
    // argument, in order, stopping when that returns false; its error ends the output unwritten.
    using Producer = std::function<Status(const std::function<bool(ByteView)>& take)>;
    Status commitProduced(const Producer& produce);
    // Writes what is gathered, closes the file and puts it in place of its name.
    Status commit();

    // What a commit did at the name: a new file, a file that already held the output's bytes
    // kept as it stood, or a file of other bytes (or anything else that stood there) replaced.
    enum class Committed { nothingYet, created, unchanged, replaced };
    [[nodiscard]] Committed committed() const { return committed_; }

  private:
    friend class OutputDirectory;
    struct State;
    explicit PendingFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    Committed committed_ = Committed::nothingYet;
};

// Writes `bytes` as the file `name` (a path): a PendingFile in its directory, never replacing
// `kept->file`.
Status replaceFile(const std::string& name, ByteView bytes,
                   const OutputDirectory::Kept* kept = nullptr);

// A file as an edit read it: which file, its size, and when its content and its status last
// changed (nanoseconds since 1970 by the system's clock; 0 where the system does not tell).
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file edited by replacing it whole, one editor at a time (diskpack's volume).
//
// The name is followed through its symbolic links to the file they lead to; that file is read,
// and replaced in its own directory by the outputs' route, keeping its permission bits, and its
// owner and group where the user may set them; the links stay. From open() until the edit is
// dropped, a regular file standing there is locked exclusively (flock on POSIX, a lock on
// Windows, a lock named after the file's full path, held until the replacement is done)
// against every other edit, and headswap refuses it: another edit waits for it up to
// `editWaitSeconds`, then is refused with "in use by another program".
class EditedFile {
  public:
    static constexpr int editWaitSeconds = 10;

    // Errors name the action ("open", "read") and `name` as given.
    static Result<EditedFile> open(const std::string& name);

    EditedFile(EditedFile&& other) noexcept = default;
    EditedFile& operator=(EditedFile&& other) noexcept = default;
    EditedFile(const EditedFile&) = delete;
    EditedFile& operator=(const EditedFile&) = delete;
    ~EditedFile() = default;

    // The file as it stood, to read; nothing when no file stood at the name.
    [[nodiscard]] InputFile* input() { return input_ ? &*input_ : nullptr; }

    // Puts `bytes` in place of the file read (or as a new file where none stood), only while
    // the file at the name is still the one read and unchanged since it was read (the name
    // still free, where none stood): otherwise refused with "changed by another program during
    // the edit" and nothing written. A file that already holds exactly `bytes` is left as it
    // is. Errors name the action "write" and the name as given. A file of several names (hard
    // links) is refused with the reason: a new file in its place would part them.
    Status replace(ByteView bytes);

    // Bytes of the file to write at `offset`.
    struct Piece {
        std::uint64_t offset = 0;
        ByteView bytes;
    };

    // Why a file is not changed in place by writeInOrder (it is then replaced whole).
    enum class WholeReason { none, notRegular, platform };
    // Why writeInOrder would replace the file read whole, known before a byte of it is read
    // (WholeReason::none when it changes it in place; notRegular too when no file stood there).
    [[nodiscard]] WholeReason wholeReason() const;

    // Changes the file read in place, in an order a crash cannot break: `bodies` (which must
    // lie where the file as read holds nothing it needs) are written and flushed to the disk,
    // then `commit` (at most one block, which a write changes whole or not at all) is written
    // and flushed; a run stopped at any point leaves the file as read or as `whole`. Every name
    // of the file (its hard links) keeps leading to it. Only while the file is still the one
    // read and unchanged since it was read, and still holds `read` (the bytes the edit rests
    // on: the header and directory), else refused as replace() refuses it: another program
    // that rewrote them within one tick of the file system's clock is told too. A file that is
    // not a regular file, and every file on Windows (whose held read handle shares no
    // writing), is replaced with `whole` as replace() does it, and `why` (when given) tells so:
    // wholeReason() tells it first. An empty `whole` is none: such a file is then left as it is
    // and the edit refused.
    //
    // In a build with LIFCARD_EDIT_STOPS (the tests' builds), the environment variable
    // LIFCARD_TEST_EDIT_STOP=N ends the process by SIGKILL after the Nth step (each write, then
    // each flush, counted from 1): the crash points the tests stop an edit at.
    Status writeInOrder(std::span<const Piece> bodies, Piece commit, Piece read, ByteView whole,
                        WholeReason* why = nullptr);

  private:
    EditedFile(std::string name, std::string path)
        : name_(std::move(name)), path_(std::move(path)) {}
    // Writes `bytes` in place of the file through the outputs' route, as the edit `expected`.
    [[nodiscard]] Status writeInPlace(const EditExpectation& expected, ByteView bytes) const;
    std::string name_;  // as given, for errors
    std::string path_;  // where its links lead
    std::optional<InputFile> input_;
    FileStamp stamp_;  // of input_, when it is a regular file
    // A lock the platform holds apart from the file (on Windows, whose file locks would keep
    // the file from being replaced), let go when the edit is dropped.
    std::shared_ptr<void> lock_;
};

// The run's outcome is settled (its output is in place): a signal that came meanwhile, or comes
// from here on, no longer ends the run, which reports what it did and ends as it would have.
void settleInterruptions();

// The value of the environment variable `name`, when it is set.
std::optional<std::string> environmentVariable(const std::string& name);

// The local date and time of `seconds` after 1970-01-01 00:00:00 UTC, by the system's time
// zone: the seconds to add to that count to make it count local time.
std::int64_t localTimeOffset(std::int64_t seconds);

// The run's start, once in every program: standard input, output and error that are closed
// are opened on the null device (so that no file is ever opened onto them), and signals are
// handled:
// - a closed console (SIGPIPE) and a file-size limit (SIGXFSZ) become ordinary write failures;
// - an interruption (SIGINT, SIGTERM, SIGHUP) removes the temporary file this run is writing,
//   if it has one, at once (never a file of that name it did not create) and is then taken at
//   the next safe point: reads and writes stop, the run flushes its report and ends by the
//   same signal (endIfInterrupted).
// True when standard output was closed when the run began: what goes there now reaches no one.
bool prepareSignals();
// The signal that asked the run to end, or 0.
int interruption();
// Ends the process by the signal that asked for it, if one did; returns otherwise.
void endIfInterrupted();

// A file opened for reading and writing in place, held exclusively until destroyed. A file
// without any write bit is refused as the outputs refuse it, for root too. Errors name the
// action ("open", "read", "write", "close") and the name the file was opened under.
class ExclusiveFile {
  public:
    static Result<ExclusiveFile> open(const std::string& name);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    // Reads up to `buffer.size()` bytes from `offset`; the count read (short at end of file).
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Writes all of `bytes` at `offset`.
    Status writeAt(std::uint64_t offset, ByteView bytes) const;
    // The file's size in bytes.
    [[nodiscard]] Result<std::uint64_t> size() const;
    // Closes the file; a failed close is reported.
    Status close();

  private:
    ExclusiveFile(std::intptr_t handle, std::string name)
        : handle_(handle), name_(std::move(name)) {}
    [[nodiscard]] SystemError failed(std::string_view action, std::string reason) const {
        return {std::string(action), name_, std::move(reason)};
    }
    std::intptr_t handle_;
    std::string name_;
};

}  // namespace lifcard
