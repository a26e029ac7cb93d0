// SPDX-License-Identifier: Apache-2.0
// The USB descriptors of a simulated instrument: a high-speed device with one configuration and
// one USBTMC (USB488) interface with a bulk pair, and its string descriptors in English.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::sim {

struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

inline constexpr std::uint8_t kSimBulkOutEndpoint = 0x02;
inline constexpr std::uint8_t kSimBulkInEndpoint = 0x81;
inline constexpr std::uint16_t kSimBulkMaxPacket = 512;

// The IDs and serial of a resource name such as USB0::0x3A5C::0x7730::KV23A17::INSTR; nothing
// for a name that is not of that shape.
[[nodiscard]] std::optional<UsbIdentity> usbIdentityOf(std::string_view resourceName);

// The device descriptor followed by the whole configuration, as sysfs shows them.
[[nodiscard]] std::vector<std::uint8_t> deviceAndConfigurationDescriptors(
    const UsbIdentity& identity);

// The answer to GET_DESCRIPTOR (type and index from wValue); nothing for a descriptor the device
// does not have.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> descriptorFor(const UsbIdentity& identity,
                                                                     std::uint8_t type,
                                                                     std::uint8_t index);

}  // namespace kelvara::sim
