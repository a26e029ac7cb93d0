// SPDX-License-Identifier: Apache-2.0
// The LPC2148 frames both USB benchmarks send: a few hundred distinct ones, cycled, so the
// simulated flash sees real addresses and checksums and stops growing.
#pragma once

#include <cstdint>
#include <vector>

#include "package/target.h"
#include "sim/frame_format.h"

namespace kelvara::bench {

inline constexpr std::uint32_t kDistinctBlocks = 256;

inline std::vector<std::vector<std::uint8_t>> lpc2148Frames() {
    const sim::FrameLayout layout = sim::frameLayout(TargetId::Lpc2148);
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> data(layout.dataLength);
    for (std::uint32_t k = 0; k < kDistinctBlocks; ++k) {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(k * 7 + i);
        std::vector<std::uint8_t> frame(layout.frameLength());
        sim::encodeFrame(TargetId::Lpc2148,
                         layout.startAddress + k * static_cast<std::uint32_t>(layout.dataLength),
                         data, frame);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace kelvara::bench
