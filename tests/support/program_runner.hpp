// Runs a built program the way a user does: in a fresh scratch directory, with arguments, and
// collects its exact standard output, standard error and exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::testing {

// A fresh, empty directory that is removed with everything in it when destroyed.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
        return path_ / name;
    }

    // Writes a file inside the directory.
    void write(const std::string& name, ByteView bytes) const;
    void write(const std::string& name, std::string_view text) const;
    // Reads a file inside the directory; nothing when there is none.
    [[nodiscard]] std::optional<ByteBuffer> read(const std::string& name) const;
    // Every entry of the directory tree with its bytes (directories map to "<dir>").
    [[nodiscard]] std::map<std::string, std::string> contents() const;

  private:
    std::filesystem::path path_;
};

struct RunOptions {
    std::optional<std::uint64_t> fileSizeLimit{};      // RLIMIT_FSIZE in the child
    std::optional<std::uint64_t> addressSpaceLimit{};  // RLIMIT_AS in the child
    // RLIMIT_CPU in the child: a run that does more work than it should ends by SIGKILL (or
    // SIGXCPU) instead of keeping the tests waiting.
    std::optional<std::uint64_t> cpuSecondsLimit{};
    // RLIMIT_NOFILE in the child, which then starts with descriptors 0, 1 and 2 alone: the
    // program may hold at most this many files (the three streams included) at once.
    std::optional<std::uint64_t> openFileLimit{};
    // Standard error into the same pipe as standard output, as a terminal shows them: the
    // output then holds both in the order the program wrote them.
    bool mergeStreams = false;
    // Standard input: these bytes through a pipe (by default /dev/null).
    std::optional<std::string> input{};
    // Standard output is closed after this many bytes, as `| head -c N` does.
    std::optional<std::size_t> outputLimit{};
    // Sends `signal` to the program once the file `whenExists` (in the working directory) is
    // there.
    std::optional<std::string> whenExists{};
    int signal = 0;
    // Runs the program as this user (and its group), when the tests run as root.
    std::optional<unsigned> user{};
    // Descriptors of the console (0, 1, 2) the program starts with closed, as `>&-` does.
    std::vector<int> closedStreams{};
    // Standard output into this file of the working directory instead of the pipe, opened as
    // the shell's `>` does (`>>` with appendOutput); the run's output is then empty.
    std::optional<std::string> outputFile{};
    bool appendOutput = false;
    // Environment variables set for the program, on top of the tests' own.
    std::map<std::string, std::string> environment{};
};

// Options that run a program in an address space of 48 MiB; nothing where that cannot be done:
// under a launcher (address-space limits are a POSIX facility) or in a build with
// AddressSanitizer, which needs more address space than the limit leaves.
std::optional<RunOptions> smallAddressSpace();

struct RunResult {
    std::string output;
    std::string error;
    int exitStatus = -1;  // -1 when the program did not exit normally
    int signal = 0;       // the signal that ended the program, if one did
};

// The user "nobody", when the tests run as root and the system has it: for the rows that must
// hold for an ordinary user too.
std::optional<unsigned> unprivilegedUser();

// True when the file system of `directory` holds files without a name (O_TMPFILE), which the
// programs write new outputs as on Linux; elsewhere they write temporary files.
bool unnamedFilesIn(const std::filesystem::path& directory);

// The program the end-to-end tests run: `builtPath`, unless the environment variable named
// `override` names another build of it (the Windows build, say).
std::string programUnderTest(const std::string& builtPath, const char* override);

// True when the environment variable LIFCARD_LAUNCHER names a launcher (such as "wine") that
// runs the programs under test; platform-specific cases are skipped then.
bool underLauncher();

// True when the tests and the programs are built with AddressSanitizer (GCC names it with a
// macro, clang with a feature test): its shadow memory needs more address space than the
// address-space limits of some tests leave.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif

// Runs `program` with `arguments` in `workingDirectory`, through the launcher when one is set.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingDirectory, RunOptions options = {});

// Bytes of a text, for comparing files with text.
std::string asText(const ByteBuffer& bytes);

}  // namespace lifcard::testing
