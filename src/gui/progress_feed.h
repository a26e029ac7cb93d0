// SPDX-License-Identifier: Apache-2.0
// The mailbox between the worker that programs the meter and the window that shows how far it
// got. The worker posts after every frame; the window looks at the latest figures on its own
// timer. Posting never allocates and never waits for the window, so the frame rate does not
// depend on how fast the screen is redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kelvara {

class ProgressFeed {
  public:
    struct Figures {
        std::array<char, 32> processorBuffer{};
        std::size_t processorLength = 0;
        long framesDone = 0;
        long framesTotal = 0;
        std::uint64_t serial = 0;  // 0: nothing posted since the last clear

        [[nodiscard]] std::string_view processor() const {
            return {processorBuffer.data(), processorLength};
        }
    };

    // Any thread. A processor name longer than the buffer is cut.
    void post(std::string_view processor, long framesDone, long framesTotal);
    [[nodiscard]] Figures latest() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    Figures figures_;
};

}  // namespace kelvara
