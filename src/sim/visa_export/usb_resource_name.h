// SPDX-License-Identifier: Apache-2.0
// USB instrument resource names as VISA clients write them:
//   USB[board]::manufacturer ID::model code::serial number[::interface number][::INSTR]
// with the IDs in hexadecimal (0x...) or decimal and the words in any letter case. The
// simulated VISA library parses names with this so that a client may open the meter under any
// spelling of its name, as with a real VISA library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::sim::visa_export {

// The one resource class this library offers.
inline constexpr std::string_view kInstrumentClass = "INSTR";

struct UsbResourceName {
    std::uint16_t board = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    std::uint16_t interfaceNumber = 0;

    // The usual spelling: USB0::0x3A5C::0x7730::KV23A17::INSTR (the interface number only when
    // it is not 0).
    [[nodiscard]] std::string canonical() const;
    // Same instrument: serial numbers compare without regard to case, like whole names.
    [[nodiscard]] bool sameInstrument(const UsbResourceName& other) const;
};

// True when the name starts with the USB interface keyword, so that it is for us to parse.
[[nodiscard]] bool looksLikeUsbResource(std::string_view name);

// Nothing when the name is not a well-formed USB INSTR resource name.
[[nodiscard]] std::optional<UsbResourceName> parseUsbResourceName(std::string_view name);

}  // namespace kelvara::sim::visa_export
