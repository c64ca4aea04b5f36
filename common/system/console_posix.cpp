// The console, the command line and names on POSIX systems: console text written as bytes, the
// arguments as the shell gave them, names told apart by their bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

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

}  // namespace lifcard
