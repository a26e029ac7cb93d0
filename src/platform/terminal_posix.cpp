// SPDX-License-Identifier: Apache-2.0
// POSIX terminal test; a Windows build answers it with _isatty() in a file of its own.
#include <unistd.h>

#include "platform/terminal.h"

namespace kelvara {

bool isTerminal(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return isatty(STDIN_FILENO) != 0;
        case StandardStream::Output:
            return isatty(STDOUT_FILENO) != 0;
        case StandardStream::Error:
            return isatty(STDERR_FILENO) != 0;
    }
    return false;
}

}  // namespace kelvara
