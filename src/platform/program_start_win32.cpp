// SPDX-License-Identifier: Apache-2.0
// Windows: arguments from the wide command line, standard output and error in binary mode (the
// C runtime would otherwise write every line feed as a carriage return and a line feed), and a
// console that shows UTF-8 as UTF-8.
// windows.h first: shellapi.h builds on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/program_start.h"
#include "platform/utf16.h"

namespace kelvara {

std::vector<std::string> startProgram(int argc, char** argv) {
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);

    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};  // the ANSI ones are all there is
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(static_cast<HLOCAL>(wide));
    return arguments;
}

}  // namespace kelvara
