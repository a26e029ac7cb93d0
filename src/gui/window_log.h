// SPDX-License-Identifier: Apache-2.0
// The diagnostic log as the window keeps it: every write goes on to the log it wraps (standard
// output) unchanged, and is also kept as lines with the time each one ended, for the Details pane
// and for "Save log…". Any thread writes; the window takes what is new on its own timer, so a run
// of thousands of frames costs the window one update per look, not one per frame. Toolkit-free.
//
// A carriage return starts its line over, as on a terminal: the address that block programming
// redraws after every frame stays one line here too.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_log.h"

namespace kelvara {

class WindowLog final : public ConsoleLog {
  public:
    using Clock = std::chrono::system_clock;

    struct Line {
        Clock::time_point time;
        std::string text;
    };

    // What came since the last look: the lines ended since, and the line still being written
    // (empty when none is), which replaces the one shown before.
    struct News {
        std::vector<std::string> ended;
        std::string open;
        bool changed = false;
    };

    explicit WindowLog(ConsoleLog& next);

    void write(std::string_view text) override;

    [[nodiscard]] News takeNews();
    // The whole log, one line per line, each after its local time ("2026-12-12 21:05:03.123  ").
    [[nodiscard]] std::string timestampedText() const;

  private:
    ConsoleLog& next_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::string open_;
    Clock::time_point openSince_{};
    std::size_t taken_ = 0;
    bool openChanged_ = false;
};

// "2026-12-12 21:05:03.123", in local time.
[[nodiscard]] std::string formatLogTime(WindowLog::Clock::time_point time);

}  // namespace kelvara
