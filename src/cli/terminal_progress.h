// SPDX-License-Identifier: Apache-2.0
// The progress line of an update on a terminal: which processor of how many, a bar, the
// percentage, the frames and the time left, redrawn in place on one line. It is drawn only where a
// person watches (standard error is a terminal); its clock is injected, so tests drive it with
// made-up times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "workflow/progress_estimate.h"

namespace kelvara::cli {

class TerminalProgress {
  public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    static constexpr std::int64_t kRedrawIntervalMs = 100;

    TerminalProgress(std::ostream& out, Clock nowMs);

    // How many processors the run programs; 0 (the default) leaves "n of m" out.
    void setProcessorCount(int count) { processorCount_ = count; }

    // After every frame; the line is redrawn at most ten times a second, and always for the first
    // and the last frame of a processor, which then ends its line.
    void show(std::string_view processor, long framesDone, long framesTotal);

    // Ends a line still being redrawn, so that other text starts on a line of its own.
    void endLine();

  private:
    void draw();

    std::ostream& out_;
    Clock nowMs_;
    ProgressEstimate estimate_;
    int processorCount_ = 0;
    int processorNumber_ = 0;
    bool lineOpen_ = false;
    bool drawnOnce_ = false;
    std::int64_t lastDrawMs_ = 0;
    std::size_t lastLength_ = 0;
};

}  // namespace kelvara::cli
