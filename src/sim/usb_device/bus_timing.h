// SPDX-License-Identifier: Apache-2.0
// When a USB transfer's completion reaches the host, on a bus that runs at a real bus's pace.
// The host controller serves the bus in frames (1 ms at full speed, 125 µs microframes at high
// speed) and reports a finished transfer at the frame boundary after its last packet crossed;
// the wire carries one packet at a time. A host that waits for each transfer before it submits
// the next therefore pays a whole frame per transfer, while transfers submitted back to back
// share one. The model is pure arithmetic on time points, so it is tested without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/sleeper.h"

namespace kelvara::sim {

enum class UsbBusSpeed {
    Instant,  // no timing model: transfers complete as soon as the device has answered
    Full,     // 12 Mbit/s, 1 ms frames, 64-byte bulk packets
    High,     // 480 Mbit/s, 125 µs microframes, 512-byte bulk packets
};

// "off", "full-speed", "high-speed"; nothing for any other word.
[[nodiscard]] std::optional<UsbBusSpeed> usbBusSpeedNamed(std::string_view name);
[[nodiscard]] const char* usbBusSpeedName(UsbBusSpeed speed);

class BusTiming {
  public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    // Frame boundaries fall on whole frames counted from epoch.
    BusTiming(UsbBusSpeed speed, Clock::time_point epoch);

    [[nodiscard]] UsbBusSpeed speed() const { return speed_; }
    [[nodiscard]] bool enabled() const { return speed_ != UsbBusSpeed::Instant; }
    [[nodiscard]] Duration framePeriod() const { return framePeriod_; }

    // The time the wire needs for one transfer of this many bytes: its packets with their
    // token, handshake and framing overhead.
    [[nodiscard]] Duration wireTime(std::size_t bytes) const;

    struct Slot {
        Clock::time_point crossed;    // the last packet has crossed the wire
        Clock::time_point completes;  // the host learns of it: the next frame boundary
    };

    // Places one transfer on the wire: it starts when both it and the wire are ready (the
    // transfer was submitted and, for IN, the device has its data), holds the wire while its
    // packets cross, and completes at the frame boundary after that. With no model, both times
    // are `ready`.
    [[nodiscard]] Slot schedule(Clock::time_point ready, std::size_t bytes);

    // The first frame boundary at or after t.
    [[nodiscard]] Clock::time_point frameBoundaryAfter(Clock::time_point t) const;

  private:
    UsbBusSpeed speed_;
    Clock::time_point epoch_;
    Duration framePeriod_{};
    std::uint64_t bitsPerSecond_ = 0;
    std::size_t maxPacket_ = 0;
    Clock::time_point wireFreeAt_;
};

// The meter's own time (flash writes, erases, its reply turnaround) as the bus model counts it:
// given to the meter as its Sleeper, it collects what the meter would have slept instead of
// blocking the bus, and the bus holds the device's next reply back by that much.
class MeterTime final : public Sleeper {
  public:
    void sleepMs(std::uint32_t milliseconds) override { owedMs_ += milliseconds; }
    [[nodiscard]] std::uint64_t takeOwedMs() { return std::exchange(owedMs_, 0); }

  private:
    std::uint64_t owedMs_ = 0;
};

}  // namespace kelvara::sim
