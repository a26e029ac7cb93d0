// SPDX-License-Identifier: Apache-2.0
#include "workflow/progress_estimate.h"

#include <algorithm>

namespace kelvara {
namespace {

std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

void ProgressEstimate::update(std::string_view processor, long framesDone, long framesTotal,
                              std::int64_t nowMs) {
    // A negative total counts as 0, and done is held within [0, total], so the time left computed
    // below is never negative.
    framesTotal = std::max(framesTotal, 0L);
    framesDone = std::clamp(framesDone, 0L, framesTotal);
    // The first figures for a processor, or a count that fell back, set the baseline that the rate
    // is measured from.
    if (processor != processor_ || framesDone < done_) {
        processor_.assign(processor);
        firstDone_ = framesDone;
        firstMs_ = nowMs;
    }
    done_ = framesDone;
    total_ = framesTotal;
    lastMs_ = nowMs;
}

void ProgressEstimate::reset() {
    *this = ProgressEstimate{};
}

std::optional<std::int64_t> ProgressEstimate::secondsLeft() const {
    const std::int64_t moved = done_ - firstDone_;
    const std::int64_t elapsedMs = lastMs_ - firstMs_;
    if (moved <= 0 || elapsedMs <= 0) return std::nullopt;
    // Example: 100 frames moved in 20000 ms with 300 left gives (6000000 + 99999) / 100000 = 60
    // seconds.
    const std::int64_t left = total_ - done_;
    // Rounded up, so that the estimate shows 0 only once the last frame is in.
    return (left * elapsedMs + moved * 1000 - 1) / (moved * 1000);
}

std::string formatDuration(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + twoDigits(seconds % 60) + " s";
    // Minutes come from the remainder past whole hours: 3725 s gives "1 h 02 min", with seconds
    // dropped.
    return std::to_string(seconds / 3600) + " h " + twoDigits(seconds % 3600 / 60) + " min";
}

}  // namespace kelvara
