// SPDX-License-Identifier: Apache-2.0
// The ceiling of the frame loop on a paced simulated bus: the rate the bus and the meter's own
// time per frame allow when nothing waits on the host. A frame's three transfers (the frame, the
// request for its reply, the reply) go out back to back at a frame boundary, the meter writes
// the frame once it has crossed, and the next frame follows the boundary at which the reply was
// reported.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "sim/usb_device/bus_timing.h"

namespace kelvara::bench {

inline double ceilingFramesPerSecond(sim::UsbBusSpeed pace, std::uint32_t frameWriteMs) {
    const auto epoch = sim::BusTiming::Clock::time_point{};
    sim::BusTiming bus(pace, epoch);
    const auto frame = bus.schedule(epoch, 12 + 264);  // header and frame, a multiple of 4
    const auto request = bus.schedule(epoch, 12);
    const auto replyReady =
        std::max(frame.crossed + std::chrono::milliseconds(frameWriteMs), request.crossed);
    const auto reply = bus.schedule(replyReady, 12 + 4);
    return 1.0 / std::chrono::duration<double>(reply.completes - epoch).count();
}

}  // namespace kelvara::bench
