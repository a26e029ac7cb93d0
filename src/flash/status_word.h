// SPDX-License-Identifier: Apache-2.0
// The bootloader's answer to an erase command or a programming frame: 4 bytes, little-endian.
// It is shared by the bootloader commands, the block programmer and the programming sequence,
// and always holds the last reply of exactly 4 bytes; a reply of any other length leaves it as
// it was, so that the log shows the last word the meter really sent.
#pragma once

#include <cstdint>

namespace kelvara {

struct StatusWord {
    std::uint32_t value = 0;
};

inline constexpr std::uint32_t kStatusWordLength = 4;

// How the log shows a StatusWord: "0x0" then lowercase hex without leading zeros, so that 0x100
// shows as 0x0100. Used after an erase and after a rejected frame.
inline constexpr char kStatusWordLine[] = "--> 0x0%x\n";

// Sets word from reply when count is exactly 4 and says whether it did.
[[nodiscard]] inline bool takeStatusWord(StatusWord& word, const std::uint8_t* reply,
                                         std::uint32_t count) {
    if (count != kStatusWordLength) return false;
    word.value = static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8U |
                 static_cast<std::uint32_t>(reply[2]) << 16U |
                 static_cast<std::uint32_t>(reply[3]) << 24U;
    return true;
}

}  // namespace kelvara
