// SPDX-License-Identifier: Apache-2.0
// Windows terminal test: a console, as the C runtime sees it.
#include <io.h>

#include <cstdio>

#include "platform/terminal.h"

namespace kelvara {

bool isTerminal(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return _isatty(_fileno(stdin)) != 0;
        case StandardStream::Output:
            return _isatty(_fileno(stdout)) != 0;
        case StandardStream::Error:
            return _isatty(_fileno(stderr)) != 0;
    }
    return false;
}

}  // namespace kelvara
