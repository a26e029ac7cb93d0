// SPDX-License-Identifier: Apache-2.0
// The command line of the window program: `kelvara [--visa BACKEND] [FILE.pak]`. Toolkit-free, so
// that it can be read before the toolkit starts (`--help` needs no display).
#pragma once

#include <ostream>
#include <string>

namespace kelvara {

struct WindowOptions {
    std::string visa;         // as given; empty when the option was not used
    std::string packagePath;  // the package named on the command line; empty when none was
    std::string resource;     // --resource: the meter of this resource name
    std::string serial;       // --serial: the meter of this serial number
    bool done = false;        // help was shown or the command line was wrong: end with exitCode
    int exitCode = 0;         // 0 after help, 2 for a usage error
};

// leaveUnknown: let arguments we do not know pass, for the toolkit to take its own (-platform,
// -style, ...); the second reading, after the toolkit has taken them, is strict.
[[nodiscard]] WindowOptions readWindowOptions(int argc, const char* const* argv, bool leaveUnknown,
                                              std::ostream& out, std::ostream& err);

}  // namespace kelvara
