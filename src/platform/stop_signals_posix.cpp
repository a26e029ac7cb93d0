// SPDX-License-Identifier: Apache-2.0
// POSIX signals and a wake-up pipe; a Windows build answers Ctrl-C and Ctrl-Break with
// SetConsoleCtrlHandler in a file of its own.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/stop_signals.h"

namespace kelvara {

namespace {

// A signal handler reaches the process only through globals like these.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// Set once, before the handlers are installed; the handler only reads them.
StopRequest* gStop = nullptr;
const char* gNotice = nullptr;
std::size_t gNoticeLength = 0;
// A byte in this pipe wakes a wait for input: a flag alone could be set just after the waiter
// looked at it and just before it began to wait.
std::array<int, 2> gWake{-1, -1};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe work: an atomic store and two write() calls.
extern "C" void onStopSignal(int /*signal*/) {
    const int savedErrno = errno;
    if (gStop != nullptr) gStop->request();
    const char byte = 1;
    // Nothing to do when a write fails: the stop is requested either way.
    if (gWake[1] >= 0 && write(gWake[1], &byte, 1) < 0) {
    }
    if (gNotice != nullptr && write(STDERR_FILENO, gNotice, gNoticeLength) < 0) {
    }
    errno = savedErrno;
}

void openWakePipe() {
    if (pipe(gWake.data()) != 0) {
        gWake = {-1, -1};
        return;
    }
    for (const int fd : gWake) {
        // The handler must never block on a full pipe; the pipe is no child's business.
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

void requestStopOnSignals(StopRequest& stop, const char* notice) {
    gStop = &stop;
    gNotice = notice;
    gNoticeLength = notice != nullptr ? std::strlen(notice) : 0;
    openWakePipe();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no read or write of the run fails half-way because of the signal.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) (void)sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, nullptr);
}

InputWait waitForStandardInput() {
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{gWake[0], POLLIN, 0}};
    for (;;) {
        if (gStop != nullptr && gStop->requested()) return InputWait::Stopped;
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return InputWait::Ready;  // let the read report what is wrong
        if ((fds[1].revents & POLLIN) != 0) return InputWait::Stopped;
        if (fds[0].revents != 0) return InputWait::Ready;
    }
}

long readStandardInputByte(char& byte) {
    for (;;) {
        const auto got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

}  // namespace kelvara
