// SPDX-License-Identifier: Apache-2.0
// The meter's programmable processors. The numbers double as the bootloader's erase codes and
// programming modes, which also know a fourth value, 3, that the programming sequence never uses.
#pragma once

#include <cstdint>

namespace kelvara {

enum class TargetId : std::int8_t {
    Lpc2103 = 0,
    Panel = 1,
    Lpc2148 = 2,
};

inline constexpr int kTargetCount = 3;

}  // namespace kelvara
