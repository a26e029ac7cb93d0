// SPDX-License-Identifier: Apache-2.0
// VISA resource names of USB instruments:
//   USB[board]::manufacturer ID::model code::serial number[::interface number][::INSTR]
// We write IDs as 0x and four uppercase hex digits and leave the interface number out when it
// is 0; we read IDs in hex (0x...) or decimal, and every part without regard to letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::usbtmc {

struct UsbResourceName {
    unsigned board = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    std::optional<std::uint8_t> interfaceNumber;  // absent: whichever USBTMC interface there is
};

[[nodiscard]] std::optional<UsbResourceName> parseUsbResourceName(std::string_view name);

[[nodiscard]] std::string formatUsbResourceName(std::uint16_t vendorId, std::uint16_t productId,
                                                std::string_view serial,
                                                std::uint8_t interfaceNumber);

// True when the parsed name designates this interface of this device.
[[nodiscard]] bool designates(const UsbResourceName& name, std::uint16_t vendorId,
                              std::uint16_t productId, std::string_view serial,
                              std::uint8_t interfaceNumber);

}  // namespace kelvara::usbtmc
