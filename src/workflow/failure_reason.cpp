// SPDX-License-Identifier: Apache-2.0
#include "workflow/failure_reason.h"

#include <array>
#include <cstdint>

namespace kelvara {

// Four statuses get a sentence. Any other is shown as its 32-bit pattern in eight upper-case hex
// digits, most significant nibble first.
std::string readFailureReason(ViStatus status) {
    switch (status) {
        case VI_ERROR_TMO:
            return "no reply came in time";
        case VI_ERROR_CONN_LOST:
            return "the connection to the meter was lost";
        case VI_SUCCESS_MAX_CNT:
            return "its reply was longer than expected";
        case VI_ERROR_RSRC_LOCKED:
            return "another program holds the meter's lock";
        default:
            break;
    }
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    // The cast keeps the bits of negative error codes. For example, a status with bits 0xBFFF0026
    // yields "VISA status 0xBFFF0026", with leading zeros kept.
    const auto bits = static_cast<std::uint32_t>(status);
    std::string text = "VISA status 0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += kHex[(bits >> static_cast<unsigned>(shift)) & 0xFU];
    return text;
}

}  // namespace kelvara
