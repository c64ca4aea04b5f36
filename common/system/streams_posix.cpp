// Links into /dev or /proc on POSIX systems: the stream an output that meets one writes to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard::posix {

// --- Streams behind links ----------------------------------------------------------------------
//
// A symbolic link into /dev or /proc (/dev/stdout, /dev/fd/3, a link to /dev/null) names a
// stream the user means to write to, not a place for a file: the output goes through it, and
// the link stays. One of this process's own descriptors (/proc/self/fd/N, /dev/fd/N, and the
// links that lead there, as /dev/stdout does) is written through that very descriptor, at its
// position and with its append mode, as the shell's own redirection would; a character device,
// FIFO or socket in /dev or /proc is opened for writing. Anything else behind such a link (a
// block device, a directory, a regular file) keeps the rules of every other link.

namespace {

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

}  // namespace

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

}  // namespace lifcard::posix

namespace lifcard {

bool namesStreamLink(const std::string& path) {
    const auto [directoryPath, name] = splitPath(path);
    const posix::FileDescriptor directory(::open(
        directoryPath.empty() ? "." : directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat standing {};
    if (!directory.valid() ||
        ::fstatat(directory.get(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(standing.st_mode)) {
        return false;
    }
    return posix::streamBehind(directory.get(), name).has_value();
}

}  // namespace lifcard
