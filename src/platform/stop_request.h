// SPDX-License-Identifier: Apache-2.0
// A request to end a run at its next safe point: set from a signal handler or another thread,
// read by the thread that runs the update between two exchanges with the meter, so that an
// exchange under way is never cut in half.
#pragma once

#include <atomic>

namespace kelvara {

class StopRequest {
  public:
    // Safe to call from a signal handler: one lock-free atomic store.
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool requested() const noexcept {
        return requested_.load(std::memory_order_relaxed);
    }
    void reset() noexcept { requested_.store(false, std::memory_order_relaxed); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> requested_{false};
};

}  // namespace kelvara
