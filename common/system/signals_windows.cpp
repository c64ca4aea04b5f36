// The run's interruptions on Windows: a console control handler, on a thread of its own.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <string>
#include <utility>

#include "common/system.hpp"
#include "common/system/windows_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace win32;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Interruptions ---------------------------------------------------------------------------
//
// The console control handler runs on a thread of its own: it notes the interruption and
// removes the temporary file being written, whose name was put in place before the file was
// created. The run stops at its next safe point.

namespace win32 {

std::atomic<int> caughtSignal{0};

}  // namespace win32

namespace {

std::atomic<bool> settled{false};  // the output is in place: an interruption changes nothing
std::atomic<bool> pendingArmed{false};
std::array<char, MAX_PATH + 1> pendingName{};

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (settled) {
        return TRUE;
    }
    int none = 0;
    caughtSignal.compare_exchange_strong(none, event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT);
    if (pendingArmed.exchange(false)) {
        ::DeleteFileA(pendingName.data());
    }
    return TRUE;
}

}  // namespace

namespace win32 {

bool armPending(const std::string& name) {
    if (name.size() >= pendingName.size()) {
        return false;
    }
    pendingArmed = false;
    std::copy(name.begin(), name.end(), pendingName.begin());
    pendingName[name.size()] = '\0';
    pendingArmed = true;
    return true;
}

void disarmPending() {
    pendingArmed = false;
}

Result<std::pair<std::string, HANDLE>, Reason> createTemporaryFile(const std::string& directory) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name = temporaryFileName(directory, ::GetCurrentProcessId(), attempt);
        if (name.size() >= pendingName.size()) {
            return Reason{reasonOf(ERROR_FILENAME_EXCED_RANGE)};
        }
        const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            static_cast<void>(armPending(name));
            reachOutputStep(OutputStep::temporaryNamed);
            return std::pair{std::move(name), handle};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Reason{reasonOf(error)};
        }
        reachOutputStep(OutputStep::temporaryNameTaken);
    }
    return Reason{reasonOf(ERROR_FILE_EXISTS)};
}
}  // namespace win32

// --- Interruptions -------------------------------------------------------------------------------

bool prepareSignals() {
    ::SetConsoleCtrlHandler(onControl, TRUE);
    return false;  // a missing standard handle fails every write to it already
}

int interruption() {
    return caughtSignal;
}

void endIfInterrupted() {
    if (caughtSignal != 0) {
        // What Windows itself reports for a program ended by Ctrl-C.
        ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
}

void settleInterruptions() {
    settled = true;
    caughtSignal = 0;
}

}  // namespace lifcard
