// SPDX-License-Identifier: Apache-2.0
// POSIX terminal input for the key wait; a Windows build puts _getche() in a file of its own.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/key_wait.h"
#include "platform/stop_signals.h"

namespace kelvara {

void ConsoleKeyWait::waitForKey() {
    if (isatty(STDIN_FILENO) == 0) return;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // one key, no line; echo stays on
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    // A stop signal ends the wait as a key would: the run is ending anyway.
    char key = 0;
    if (waitForStandardInput() == InputWait::Ready) {
        [[maybe_unused]] const auto got = readStandardInputByte(key);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace kelvara
