// The platform layer: the few facilities of the operating system that the programs use.
//
// Console streams, the command line, the existence test, whole-file input, atomic output and
// the exclusive in-place access that the header swap needs. Each platform implements this
// interface in a file of its own; nothing else in the suite talks to the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"

namespace lifcard {

enum class StandardStream { output, error };

// Writes all of `text` to the stream, as bytes.
void writeStandardStream(StandardStream stream, std::string_view text);

// The program's arguments after its name, by the platform's rules; empty arguments do not count.
std::vector<std::string> commandLineArguments(int argc, char** argv);

enum class PathKind { missing, file, directory };

// What a name stands for; a name that cannot be examined counts as missing.
PathKind pathKind(const std::string& name);

inline bool fileExists(const std::string& name) {
    return pathKind(name) == PathKind::file;
}

// The name to open for a name the user typed: the upper-cased name when a file of that name
// exists, otherwise the name as typed (case-sensitive file systems).
inline std::string existingNameFor(const std::string& upperCased, const std::string& typed) {
    return fileExists(upperCased) ? upperCased : typed;
}

// The whole content of an existing file, read read-only with a few large reads. Errors name
// the action "read" and `name`.
Result<ByteBuffer> readWholeFile(const std::string& name);

// Writes `bytes` as the file `name`: first to a temporary file beside it, then renamed into
// place. An existing file of that name is replaced only by a complete output (a symbolic link
// is replaced, never followed); on failure nothing partial or temporary is left behind.
// Errors name the action "write" and `name`.
Status replaceFile(const std::string& name, ByteView bytes);

// A file opened for reading and writing in place, held exclusively until destroyed. Errors name
// the action ("open", "read", "write", "close") and the name the file was opened under.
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
