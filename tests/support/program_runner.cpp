// Scratch directories and child processes for the end-to-end tests.
#include "tests/support/program_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lifcard::testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
    // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created directory's path.
    std::string pattern = (fs::temp_directory_path() / "lifcard-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload keeps the destructor from throwing; anything that cannot be removed
    // is left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, ByteView bytes) const {
    // `name` may hold a subpath, but its directories must already exist, or the stream fails and
    // the write throws.
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + name);
    }
}

void ScratchDirectory::write(const std::string& name, std::string_view text) const {
    write(name, bytesOf(text));
}

std::optional<ByteBuffer> ScratchDirectory::read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    // A directory can open as a stream and then fail on reading, so it is reported as absent
    // instead.
    if (!file || fs::is_directory(path_ / name)) {
        return std::nullopt;
    }
    // By blocks, not by characters: a volume of many MiB read a character at a time through
    // the stream's iterators took most of a sanitizer build's end-to-end test.
    constexpr std::size_t block = std::size_t{1} << 20;
    ByteBuffer bytes;
    // Each round grows the buffer by 1 MiB, reads into the new space and shrinks to what was read.
    // The end of file sets the failbit, which ends the loop. An empty file gives an empty buffer,
    // not nothing.
    while (file) {
        const std::size_t had = bytes.size();
        bytes.resize(had + block);
        file.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(block));
        bytes.resize(had + static_cast<std::size_t>(file.gcount()));
    }
    // Only bad() marks a real read error. The normal end of the file sets eof and fail.
    if (file.bad()) {
        throw std::runtime_error("cannot read " + name);
    }
    return bytes;
}

std::map<std::string, std::string> ScratchDirectory::contents() const {
    std::map<std::string, std::string> found;
    // Keys are paths relative to the root, such as "sub/file". A symlink is tested first, because
    // is_directory follows links.
    for (const auto& item : fs::recursive_directory_iterator(path_)) {
        const std::string name = fs::relative(item.path(), path_).string();
        if (item.is_symlink()) {
            found[name] = "<link " + fs::read_symlink(item.path()).string() + ">";
        } else if (item.is_directory()) {
            found[name] = "<dir>";
        } else {
            // A file that cannot be read shows as an empty string.
            found[name] = asText(read(name).value_or(ByteBuffer{}));
        }
    }
    return found;
}

std::string asText(const ByteBuffer& bytes) {
    return {bytes.begin(), bytes.end()};
}

bool unnamedFilesIn(const fs::path& directory) {
#ifdef O_TMPFILE
    // Creating and at once closing an unnamed file leaves nothing behind, and succeeds only where
    // the file system supports it. Without the O_TMPFILE macro the answer is always false.
    const int file = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file >= 0) {
        ::close(file);
        return true;
    }
#endif
    static_cast<void>(directory);
    return false;
}

std::string programUnderTest(const std::string& builtPath, const char* override) {
    const char* other = std::getenv(override);
    // An empty variable counts as unset.
    return other != nullptr && *other != '\0' ? std::string(other) : builtPath;
}

bool underLauncher() {
    const char* launcher = std::getenv("LIFCARD_LAUNCHER");
    return launcher != nullptr && *launcher != '\0';
}

std::optional<RunOptions> smallAddressSpace() {
    if (addressSanitized) {
        return std::nullopt;  // AddressSanitizer needs more address space than the limit leaves
    }
    if (underLauncher()) {
        return std::nullopt;  // address-space limits are a POSIX facility
    }
    RunOptions options;
    // 48 << 20 bytes is 48 MiB.
    options.addressSpaceLimit = std::uint64_t{48} << 20U;
    return options;
}

std::optional<unsigned> unprivilegedUser() {
    // Only root can switch users in the child; otherwise setuid would fail and the child would
    // exit with 125.
    if (::geteuid() != 0 || underLauncher()) {
        return std::nullopt;
    }
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? std::optional<unsigned>(nobody->pw_uid) : std::nullopt;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const fs::path& workingDirectory, RunOptions options) {
    std::array<int, 2> outputPipe{};
    std::array<int, 2> errorPipe{};
    std::array<int, 2> inputPipe{-1, -1};
    // O_CLOEXEC closes the original pipe ends at exec, while dup2's copies on 0, 1 and 2 lose the
    // flag and survive. The parent therefore reads end of file once the program and anything it
    // started close their output.
    if (::pipe2(outputPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errorPipe.data(), O_CLOEXEC) != 0 ||
        (options.input && ::pipe2(inputPipe.data(), O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv{program};
    if (underLauncher()) {
        // The launcher comes first: "wine", "x.exe", "a". getenv cannot return null here, since
        // underLauncher just checked it.
        argv.insert(argv.begin(), std::getenv("LIFCARD_LAUNCHER"));
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers refer into argv's strings, which stay unchanged until execvp.
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    // A program that ends before it took all of its input must not end the tests too.
    static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    gid_t group = 0;
    if (options.user) {
        const passwd* account = ::getpwuid(*options.user);
        // The lookup is done before fork, because after a fork only async-signal-safe calls belong
        // in the child. Without an account, the group falls back to the uid.
        group = account != nullptr ? account->pw_gid : *options.user;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(outputPipe[1], STDOUT_FILENO);
        ::dup2(options.mergeStreams ? outputPipe[1] : errorPipe[1], STDERR_FILENO);
        const int input = options.input ? inputPipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        // Closing comes after the dup2 calls, so `>&-` closes the redirected stream.
        for (const int stream : options.closedStreams) {
            ::close(stream);
        }
        // chdir comes before the output file is opened, so its relative name resolves in the
        // working directory.
        if (::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        if (options.outputFile) {
            const int file =
                ::open(options.outputFile->c_str(),
                       O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC), 0644);
            if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
                ::_exit(126);
            }
            ::close(file);
        }
        // The dispositions a shell would hand over, whatever the test process has.
        for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) {
            // An ignored disposition, such as this process's SIGPIPE, would survive exec, so each
            // of these signals is reset to its default.
            static_cast<void>(::signal(signal, SIG_DFL));
        }
        ::umask(022);
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (options.cpuSecondsLimit) {
            const rlimit limit{*options.cpuSecondsLimit, *options.cpuSecondsLimit};
            ::setrlimit(RLIMIT_CPU, &limit);
        }
        if (options.openFileLimit) {
            // Closing 3 to 1023 first leaves the program starting with only the three streams
            // under the new limit.
            for (int descriptor = STDERR_FILENO + 1; descriptor < 1024; ++descriptor) {
                ::close(descriptor);
            }
            const rlimit limit{*options.openFileLimit, *options.openFileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        // setgroups and setgid must come before setuid, since after dropping root they would fail.
        // The exit codes 125, 126 and 127 tell the test which step failed.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
                             ::setuid(*options.user) != 0)) {
            ::_exit(125);
        }
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // A hung program fails its test instead of the whole run. The bound is no verdict on
        // speed: a program run under a launcher (Wine) may take many times its native time on
        // a loaded machine, and must still pass.
        ::alarm(std::getenv("LIFCARD_LAUNCHER") != nullptr ? 600 : 60);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The write end is made non-blocking so that a program that stops reading cannot stall this
    // loop.
    if (options.input) {
        ::close(inputPipe[0]);
        ::fcntl(inputPipe[1], F_SETFL, O_NONBLOCK);
    }

    RunResult result;
    std::size_t inputSent = 0;
    std::array<pollfd, 3> streams{{{outputPipe[0], POLLIN, 0},
                                   {errorPipe[0], POLLIN, 0},
                                   {options.input ? inputPipe[1] : -1, POLLOUT, 0}}};
    // Empty input is closed at once, so the program reads end of file immediately.
    if (options.input && options.input->empty()) {
        ::close(inputPipe[1]);
        streams[2].fd = -1;
    }
    // Only output and error count toward `open`. The loop ends when both are closed, whether or
    // not all input was sent. With mergeStreams, the error pipe reads end of file at once.
    int open = 2;
    bool signalled = false;
    while (open > 0) {
        // While a signal waits for its file, look for the file every few milliseconds.
        const bool waiting = options.whenExists && !signalled;
        // A failed poll, such as an interrupted one, is simply retried.
        if (::poll(streams.data(), streams.size(), waiting ? 5 : -1) < 0) {
            continue;
        }
        if (waiting && fs::exists(workingDirectory / *options.whenExists)) {
            ::kill(child, options.signal);
            signalled = true;
        }
        if (streams[2].fd >= 0 && streams[2].revents != 0) {
            // Partial writes advance inputSent. Once the program closes its input, the write
            // fails, because SIGPIPE is ignored, and the pipe is closed.
            const ssize_t sent = ::write(streams[2].fd, options.input->data() + inputSent,
                                         options.input->size() - inputSent);
            if (sent > 0) {
                inputSent += static_cast<std::size_t>(sent);
            }
            if (sent < 0 || inputSent == options.input->size()) {
                ::close(streams[2].fd);
                streams[2].fd = -1;
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer{};
            const ssize_t got = ::read(streams[i].fd, buffer.data(), buffer.size());
            // Zero means end of file. Either that or an error closes the stream.
            if (got <= 0) {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open;
                continue;
            }
            std::string& text = i == 0 ? result.output : result.error;
            text.append(buffer.data(), static_cast<std::size_t>(got));
            // With a limit of 10 and a 4096-byte read, 10 bytes are kept. Closing the read end
            // makes the program's later writes fail, or raise its restored SIGPIPE.
            if (i == 0 && options.outputLimit && text.size() >= *options.outputLimit) {
                text.resize(*options.outputLimit);  // what `head -c` passes on, then it exits
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    // This end stays open when the program closed its outputs before taking all of its input.
    if (streams[2].fd >= 0) {
        ::close(streams[2].fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program ended by the alarm, for example, gives -1 here and SIGALRM below.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace lifcard::testing
