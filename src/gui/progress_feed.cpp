// SPDX-License-Identifier: Apache-2.0
#include "gui/progress_feed.h"

#include <algorithm>

namespace kelvara {

void ProgressFeed::post(std::string_view processor, long framesDone, long framesTotal) {
    const std::lock_guard lock(mutex_);
    // The name is copied into the fixed 32-byte buffer, so posting never allocates. A 40-character
    // name keeps only its first 32.
    figures_.processorLength = std::min(processor.size(), figures_.processorBuffer.size());
    std::copy_n(processor.begin(), figures_.processorLength, figures_.processorBuffer.begin());
    figures_.framesDone = framesDone;
    figures_.framesTotal = framesTotal;
    // The serial grows on every post, so the window can tell a new post from one it has already
    // shown, even when the figures are the same. After clear it is 0 again.
    ++figures_.serial;
}

ProgressFeed::Figures ProgressFeed::latest() const {
    const std::lock_guard lock(mutex_);
    return figures_;
}

void ProgressFeed::clear() {
    const std::lock_guard lock(mutex_);
    figures_ = Figures{};
}

}  // namespace kelvara
