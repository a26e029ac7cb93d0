// SPDX-License-Identifier: Apache-2.0
#include "sim/usb_device/usb_descriptors.h"

#include "link/usb_resource_name.h"

namespace kelvara::sim {

namespace {

constexpr std::uint8_t kDeviceType = 1;
constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint16_t kEnglishUs = 0x0409;

// Appends the value low byte first, as USB descriptors store every multi-byte field; 0x0200
// becomes 00 02.
void putWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> deviceDescriptor(const UsbIdentity& identity) {
    // 18 is bLength. The fields appended below must add up to it: 2 header bytes, bcdUSB 2, four
    // single bytes, vendor and product 4, bcdDevice 2, then four more single bytes.
    std::vector<std::uint8_t> d{18, kDeviceType};
    putWord(d, 0x0200);                // bcdUSB
    d.insert(d.end(), {0, 0, 0, 64});  // class in the interface; control packets of 64 bytes
    putWord(d, identity.vendorId);
    putWord(d, identity.productId);
    putWord(d, 0x0100);               // bcdDevice
    d.insert(d.end(), {1, 2, 3, 1});  // manufacturer, product, serial strings; one configuration
    return d;
}

std::vector<std::uint8_t> configurationDescriptor() {
    std::vector<std::uint8_t> c{9, kConfigurationType};
    // wTotalLength covers the configuration (9), the interface (9) and both endpoints (7 each), 32
    // bytes in all. It must stay equal to what this function appends, or a host reading the whole
    // configuration gets a short or overlong block.
    putWord(c, 9 + 9 + 7 + 7);
    c.insert(c.end(), {1, 1, 0, 0xC0, 50});  // one interface, value 1, self-powered, 100 mA
    // Interface 0: USBTMC with the USB488 protocol, two endpoints.
    c.insert(c.end(), {9, 4, 0, 0, 2, 0xFE, 0x03, 0x01, 0});
    // Each endpoint descriptor is length 7, type 5, the address, attribute 0x02 for bulk, the max
    // packet size, then interval 0, which bulk endpoints do not use.
    for (const std::uint8_t address : {kSimBulkOutEndpoint, kSimBulkInEndpoint}) {
        c.insert(c.end(), {7, 5, address, 0x02});
        putWord(c, kSimBulkMaxPacket);
        c.push_back(0);
    }
    return c;
}

std::vector<std::uint8_t> stringDescriptor(std::string_view text) {
    // bLength is two header bytes plus two bytes per character; "KV23A17" gives 2 + 14 = 16. The
    // cast keeps only the low byte, so text over 126 characters no longer fits.
    std::vector<std::uint8_t> s{static_cast<std::uint8_t>(2 + 2 * text.size()), kStringType};
    // Each char is widened from an unsigned byte to one UTF-16LE code unit, which matches the text
    // only for ASCII.
    for (const char c : text) putWord(s, static_cast<std::uint8_t>(c));
    return s;
}

}  // namespace

// Manufacturer and product stay empty, because the resource name carries only the two IDs and the
// serial.
std::optional<UsbIdentity> usbIdentityOf(std::string_view resourceName) {
    const auto name = parseUsbResourceName(resourceName);
    if (!name) return std::nullopt;
    UsbIdentity identity;
    identity.vendorId = name->vendorId;
    identity.productId = name->productId;
    identity.serial = name->serial;
    return identity;
}

std::vector<std::uint8_t> deviceAndConfigurationDescriptors(const UsbIdentity& identity) {
    std::vector<std::uint8_t> all = deviceDescriptor(identity);
    const std::vector<std::uint8_t> configuration = configurationDescriptor();
    all.insert(all.end(), configuration.begin(), configuration.end());
    return all;
}

std::optional<std::vector<std::uint8_t>> descriptorFor(const UsbIdentity& identity,
                                                       std::uint8_t type, std::uint8_t index) {
    switch (type) {
        // The device descriptor is returned whatever the index.
        case kDeviceType:
            return deviceDescriptor(identity);
        case kConfigurationType:
            // The device has one configuration, so only index 0 exists.
            if (index != 0) return std::nullopt;
            return configurationDescriptor();
        case kStringType:
            switch (index) {
                // String index 0 is the table of supported languages: length 4, listing US English
                // only.
                case 0: {
                    std::vector<std::uint8_t> languages{4, kStringType};
                    putWord(languages, kEnglishUs);
                    return languages;
                }
                // Indexes 1 to 3 are the string numbers that deviceDescriptor gives for
                // manufacturer, product and serial.
                case 1:
                    return stringDescriptor(identity.manufacturer);
                case 2:
                    return stringDescriptor(identity.product);
                case 3:
                    return stringDescriptor(identity.serial);
                default:
                    return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

}  // namespace kelvara::sim
