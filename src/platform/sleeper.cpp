// SPDX-License-Identifier: Apache-2.0
#include "platform/sleeper.h"

#include <chrono>
#include <thread>

namespace kelvara {

// Blocks the calling thread for the whole duration; a request of zero returns at once.
void RealSleeper::sleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The total is 64-bit, so it stays correct after many 32-bit sleeps.
void RecordingSleeper::sleepMs(std::uint32_t milliseconds) {
    sleeps_.push_back(milliseconds);
    totalMs_ += milliseconds;
}

// Empties both the list and the total, so they always describe the same sleeps.
void RecordingSleeper::clear() {
    sleeps_.clear();
    totalMs_ = 0;
}

}  // namespace kelvara
