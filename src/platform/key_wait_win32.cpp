// SPDX-License-Identifier: Apache-2.0
// The key wait on a Windows console: one key, echoed, without waiting for a line.
#include <conio.h>
#include <io.h>

#include <cstdio>

#include "platform/key_wait.h"
#include "platform/stop_signals.h"

namespace kelvara {

void ConsoleKeyWait::waitForKey() {
    if (_isatty(_fileno(stdin)) == 0) return;
    // Console input also wakes the wait for a mouse move or a focus change: wait again until a
    // key is there, or until Ctrl-C ends the wait as a key would.
    while (waitForStandardInput() == InputWait::Ready) {
        if (_kbhit() != 0) {
            (void)_getche();
            return;
        }
    }
}

}  // namespace kelvara
