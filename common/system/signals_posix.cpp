// The run's signal handling on POSIX systems: closed standard streams opened on the null device,
// a closed console and a file-size limit turned into write failures, and an interruption that
// removes the temporary file being written and is taken at the run's next safe point.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "common/system.hpp"
#include "common/system/posix_support.hpp"
#include "common/system_shared.hpp"

namespace lifcard {

using namespace posix;  // NOLINT(google-build-using-namespace): this half's helpers

// --- Signals -------------------------------------------------------------------------------
//
// The handler does two async-signal-safe things only: it notes the signal, and it removes the
// temporary file being written, whose directory descriptor and name were put in place before
// the file was created. Everything else (flushing the report, ending by the signal) happens at
// the run's next safe point. The calls the run blocks in are interrupted (no SA_RESTART), and
// the transfer loops stop on an interruption instead of repeating the call.

namespace posix {

volatile std::sig_atomic_t caughtSignal = 0;

}  // namespace posix

namespace {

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

}  // namespace

namespace posix {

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

}  // namespace posix

// --- Signals -----------------------------------------------------------------------------------

bool prepareSignals() {
    // A program started with standard input, output or error closed would open its first
    // file onto that number, and its console text would go into the file: each of them that
    // is closed is opened on the null device first (open takes the lowest free number).
    bool outputClosed = false;
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            if (::open("/dev/null", O_RDWR) != standard) {
                ::_exit(1);  // no safe console to run with
            }
            outputClosed = outputClosed || standard == STDOUT_FILENO;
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
    return outputClosed;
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

}  // namespace lifcard
