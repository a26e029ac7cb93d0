// SPDX-License-Identifier: Apache-2.0
// What a command-line program does first: take its arguments as UTF-8, and make standard output
// and standard error pass bytes unchanged, so that the log's line ends are the same on every
// system and a file name in any script reaches the program whole.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The program's arguments in UTF-8, the program's name first. On POSIX they are argv as given;
// on Windows they come from the wide command line, since argv is in the ANSI code page there.
[[nodiscard]] std::vector<std::string> startProgram(int argc, char** argv);

// argv-style pointers into `arguments` (which must outlive them), with the closing nullptr.
[[nodiscard]] std::vector<char*> argumentPointers(std::vector<std::string>& arguments);

}  // namespace kelvara
