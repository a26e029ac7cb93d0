// SPDX-License-Identifier: Apache-2.0
// The diagnostic log at no cost per frame. Block programming prints the address of every
// accepted frame as a carriage return and the address, so that a terminal shows one line that
// moves; written and flushed frame by frame that is a system call per frame. Here a terminal's
// line is redrawn at most ten times a second (the last address always shows before anything
// else is written, so the screen ends the same), and a file or pipe gets every byte, flushed at
// each line's end and otherwise at most ten times a second.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/console_log.h"

namespace kelvara {

class PacedConsoleLog final : public ConsoleLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);

    struct Output {
        std::function<void(std::string_view)> write;  // into the stream's buffer
        std::function<void()> flush;                  // the buffer to the stream
        std::function<Clock::time_point()> now;
    };

    // Standard output: a terminal gets its line redrawn, anything else every byte.
    PacedConsoleLog();
    PacedConsoleLog(Output output, bool terminal);
    // What is held back is written when the log ends.
    ~PacedConsoleLog() override;
    PacedConsoleLog(const PacedConsoleLog&) = delete;
    PacedConsoleLog& operator=(const PacedConsoleLog&) = delete;

    void write(std::string_view text) override;
    // Writes a redraw still held back and flushes.
    void flush();

  private:
    void writeToTerminal(std::string_view text);
    void writeToFile(std::string_view text);
    [[nodiscard]] bool intervalPassed(Clock::time_point& last) const;

    Output output_;
    bool terminal_;
    Clock::time_point lastFlush_{};
    // The newest redraw of the line that was not shown yet (terminal only).
    std::array<char, 64> held_{};
    std::size_t heldLength_ = 0;
};

}  // namespace kelvara
