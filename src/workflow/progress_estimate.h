// SPDX-License-Identifier: Apache-2.0
// Frames done of frames in all for the processor being programmed, and the time left, estimated
// from the rate seen so far on that processor. Shared by the front ends: the window feeds it the
// figures it polls and the time it polled them at, the terminal the figures of each frame and its
// clock, tests made-up times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

class ProgressEstimate {
  public:
    // The latest figures, seen at nowMs (any monotonic clock). A different processor, or a count
    // that went back, starts a new estimate: each processor is erased and programmed at its own
    // pace, so an earlier one's rate says nothing about the next.
    void update(std::string_view processor, long framesDone, long framesTotal, std::int64_t nowMs);
    void reset();

    [[nodiscard]] bool hasFigures() const { return !processor_.empty(); }
    [[nodiscard]] const std::string& processor() const { return processor_; }
    [[nodiscard]] long framesDone() const { return done_; }
    [[nodiscard]] long framesTotal() const { return total_; }

    // Nothing until frames have moved since the processor's first figures.
    [[nodiscard]] std::optional<std::int64_t> secondsLeft() const;

  private:
    std::string processor_;
    long done_ = 0;
    long total_ = 0;
    long firstDone_ = 0;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
};

// "45 s", "2 min 05 s", "1 h 03 min".
[[nodiscard]] std::string formatDuration(std::int64_t seconds);

}  // namespace kelvara
