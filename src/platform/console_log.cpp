// SPDX-License-Identifier: Apache-2.0
#include "platform/console_log.h"

#include <array>
#include <cstdarg>

namespace kelvara {

void ConsoleLog::print(const char* format, ...) {
    std::array<char, 512> buffer{};
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // A negative result means formatting failed and zero means empty output; neither writes
    // anything.
    if (length <= 0) return;
    const auto size = static_cast<std::size_t>(length);
    // vsnprintf returns the full length it wanted, not what fit: a 600-character line keeps 511
    // characters plus the terminator, so 511 are written.
    write(std::string_view(buffer.data(), size < buffer.size() ? size : buffer.size() - 1));
}

void StdoutConsoleLog::write(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fflush(stdout);
}

}  // namespace kelvara
