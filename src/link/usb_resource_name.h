// SPDX-License-Identifier: Apache-2.0
// VISA resource names of USB instruments, the one parser every part of Kelvara reads them with:
//   USB[board]::manufacturer ID::model code::serial number[::interface number][::INSTR]
// We write IDs as 0x and four uppercase hex digits and leave the interface number out when it
// is 0; we read IDs and the interface number in hex (0x...) or decimal, and every part without
// regard to letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

// The one resource class of a USB instrument that Kelvara knows.
inline constexpr std::string_view kUsbInstrumentClass = "INSTR";

struct UsbResourceName {
    std::uint16_t board = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // Empty for a device that has no serial number: the built-in USB backend names such a
    // device with an empty serial field.
    std::string serial;
    std::optional<std::uint8_t> interfaceNumber;  // absent: whichever USBTMC interface there is
    // The IDs exactly as the name writes them ("0x3A5C", "14940"), for those who show or compare
    // the texts rather than the numbers.
    std::string vendorIdText;
    std::string productIdText;
};

// True when the name starts with the USB interface keyword, so that it is for this parser to
// read; a name of another interface (GPIB0::1::INSTR) is not malformed, only not ours.
[[nodiscard]] bool looksLikeUsbResource(std::string_view name);

// Nothing when the name is not a well-formed USB INSTR resource name.
[[nodiscard]] std::optional<UsbResourceName> parseUsbResourceName(std::string_view name);

// The name of a device's interface on board 0, as the USB backend lists it.
[[nodiscard]] std::string formatUsbResourceName(std::uint16_t vendorId, std::uint16_t productId,
                                                std::string_view serial,
                                                std::uint8_t interfaceNumber);

// The usual spelling of a parsed name, board included: USB1::0x1234::0x0001::SN9::INSTR.
[[nodiscard]] std::string canonicalUsbResourceName(const UsbResourceName& name);

// True when the parsed name designates this interface of this device on board 0.
[[nodiscard]] bool designates(const UsbResourceName& name, std::uint16_t vendorId,
                              std::uint16_t productId, std::string_view serial,
                              std::uint8_t interfaceNumber);

// True when two names name the same instrument: serial numbers compare without regard to case,
// like whole names, and a name without an interface number means interface 0.
[[nodiscard]] bool sameInstrument(const UsbResourceName& a, const UsbResourceName& b);

}  // namespace kelvara
