// SPDX-License-Identifier: Apache-2.0
// POSIX arguments are bytes and standard output never translates line ends: nothing to do.
#include "platform/program_start.h"

namespace kelvara {

std::vector<std::string> startProgram(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace kelvara
