// The console, the command line and names on Windows. Console text goes out with WriteFile on
// the standard handles, so the C run-time's text mode never sees it and a CR LF is written
// exactly once; the command line is split here, and names are told apart as the system does.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/names.hpp"
#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

namespace {

bool isArgumentBlank(char character) {
    return static_cast<unsigned char>(character) <= 0x20;
}

// Splits a command line: bytes of code 0x20 or less separate arguments, and double quotes
// group such bytes into one argument and are removed. A pair of quotes alone ("") is an empty
// argument, kept so that an option can be given an empty value.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isArgumentBlank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            break;
        }
        std::string argument;
        bool quoted = false;
        for (; at < line.size() && (quoted || !isArgumentBlank(line[at])); ++at) {
            if (line[at] == '"') {
                quoted = !quoted;
            } else {
                argument.push_back(line[at]);
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace

// Splits a path into its directory with the final separator ("\", "/" or a drive's ":"), or
// empty, and its last part.
std::pair<std::string, std::string> splitPath(const std::string& name) {
    const auto separator = name.find_last_of("\\/:");
    if (separator == std::string::npos) {
        return {std::string(), name};
    }
    return {name.substr(0, separator + 1), name.substr(separator + 1)};
}

Status writeStandardStream(StandardStream stream, std::string_view text) {
    const bool output = stream == StandardStream::output;
    const HANDLE handle = ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return {};  // no console at all: nothing to tell
    }
    if (Trouble trouble = writeAll(handle, bytesOf(text))) {
        return SystemError{"write", output ? "standard output" : "standard error", *trouble};
    }
    return {};
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
    // The run-time's argv follows other quoting rules; the command line itself is split here.
    const char* line = ::GetCommandLineA();
    std::vector<std::string> arguments = splitCommandLine(line != nullptr ? line : "");
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());  // the program's own name
    }
    return arguments;
}

std::string fileNameKey(std::string_view name) {
    // The name's characters as the system reads them (the ANSI code page), upper-cased by the
    // system's own table; the key is their UTF-16 units as bytes.
    const int length = static_cast<int>(std::min<std::size_t>(name.size(), 0x7FFFFFFF));
    const int units = ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    if (units <= 0) {
        return upperCase(name);
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), units);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)};
}

PathKind pathKind(const std::string& name) {
    if (name.empty()) {
        return PathKind::missing;
    }
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::file;
}

}  // namespace lifcard
