// SPDX-License-Identifier: Apache-2.0
// The meter's programmable processors, by name. The numbers double as the bootloader's erase codes
// and programming modes, which also know a fourth value, 3, that the programming sequence never
// uses. What the product knows of each is its row in package/processor_table.h; the simulated
// meter names processors by this enumeration too, but states their protocol itself.
#pragma once

#include <cstdint>

namespace kelvara {

enum class TargetId : std::int8_t {
    Lpc2103 = 0,
    Panel = 1,
    Lpc2148 = 2,
};

// One more than the last TargetId: the size of every array indexed by TargetId.
inline constexpr int kTargetCount = 3;

}  // namespace kelvara
