// SPDX-License-Identifier: Apache-2.0
// Ctrl-C, Ctrl-Break and the console window's closing only request a stop (the console control
// handler runs on a thread of its own); an event wakes a wait for console input.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/stop_signals.h"

namespace kelvara {

namespace {

// The control handler reaches the run only through globals like these.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// Set once, before the handler is installed; the handler only reads them.
StopRequest* gStop = nullptr;
const char* gNotice = nullptr;
std::size_t gNoticeLength = 0;
HANDLE gWake = nullptr;  // a manual-reset event, set with the stop
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (gStop != nullptr) gStop->request();
            if (gWake != nullptr) SetEvent(gWake);
            if (gNotice != nullptr) {
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_ERROR_HANDLE), gNotice,
                          static_cast<DWORD>(gNoticeLength), &written, nullptr);
            }
            return TRUE;  // handled: the process goes on to its next safe point
        default:
            return FALSE;
    }
}

}  // namespace

void requestStopOnSignals(StopRequest& stop, const char* notice) {
    gStop = &stop;
    gNotice = notice;
    gNoticeLength = notice != nullptr ? std::strlen(notice) : 0;
    gWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InputWait waitForStandardInput() {
    if (gStop != nullptr && gStop->requested()) return InputWait::Stopped;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Only a console's input can be waited on beside the event; a pipe or a file is read at
    // once (a stop then takes effect after the read).
    DWORD mode = 0;
    if (gWake == nullptr || input == nullptr || input == INVALID_HANDLE_VALUE ||
        GetConsoleMode(input, &mode) == 0) {
        return InputWait::Ready;
    }
    const HANDLE handles[] = {gWake, input};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    return woke == WAIT_OBJECT_0 ? InputWait::Stopped : InputWait::Ready;
}

long readStandardInputByte(char& byte) {
    return static_cast<long>(_read(_fileno(stdin), &byte, 1));
}

}  // namespace kelvara
