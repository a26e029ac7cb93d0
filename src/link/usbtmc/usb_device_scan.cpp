// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/usb_device_scan.h"

#include <algorithm>
#include <array>
#include <optional>

#include "link/usb_resource_name.h"
#include "link/usbtmc/usbtmc_framing.h"

namespace kelvara::usbtmc {

namespace {

// In USB endpoint descriptors the low two bits of bmAttributes give the transfer type.
constexpr std::uint8_t kTransferTypeMask = 0x03;
// Bit 7 of an endpoint address is set for IN (device to host) endpoints.
constexpr std::uint8_t kEndpointDirectionIn = 0x80;

bool isUsbtmc(const libusb_interface_descriptor& setting) {
    return setting.bInterfaceClass == kInterfaceClass &&
           setting.bInterfaceSubClass == kInterfaceSubclass;
}

// The interface's bulk pair; nothing when either direction is missing.
std::optional<PipeEndpoints> bulkEndpoints(const libusb_interface_descriptor& setting) {
    PipeEndpoints endpoints;
    endpoints.interfaceNumber = setting.bInterfaceNumber;
    // When an interface has more than one bulk endpoint in a direction, the last one listed wins.
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        if ((endpoint.bmAttributes & kTransferTypeMask) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((endpoint.bEndpointAddress & kEndpointDirectionIn) != 0) {
            endpoints.bulkIn = endpoint.bEndpointAddress;
            endpoints.bulkInMaxPacket = endpoint.wMaxPacketSize;
        } else {
            endpoints.bulkOut = endpoint.bEndpointAddress;
        }
    }
    // Address 0 is the default control endpoint and never a bulk one, so 0 here means that
    // direction was not found.
    if (endpoints.bulkIn == 0 || endpoints.bulkOut == 0) return std::nullopt;
    return endpoints;
}

std::vector<PipeEndpoints> usbtmcInterfacesOf(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    // The active configuration is read first; if libusb cannot give it, configuration 0 is tried,
    // and a device with neither yields no interfaces.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return {};
    }
    std::vector<PipeEndpoints> found;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        // Only alternate setting 0 of each interface is looked at.
        if (interface.num_altsetting < 1 || !isUsbtmc(interface.altsetting[0])) continue;
        if (const auto endpoints = bulkEndpoints(interface.altsetting[0]))
            found.push_back(*endpoints);
    }
    libusb_free_config_descriptor(config);
    return found;
}

std::string readSerial(libusb_device_handle* handle, std::uint8_t index) {
    // String index 0 means the device declares no serial number; it gets an empty serial without
    // any request.
    if (index == 0) return {};
    std::array<unsigned char, 128> text{};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text.data(),
                                                          static_cast<int>(text.size()));
    // A failed or empty read also gives an empty serial; the caller tells this apart from having
    // no serial by the descriptor's index.
    if (length <= 0) return {};
    return {text.begin(), text.begin() + length};
}

// Where a device sits: its bus, then the ports from the root hub down. Listing in this order keeps
// an instrument's place in the list when it re-enumerates under a new address.
std::vector<std::uint8_t> placeOf(libusb_device* device) {
    std::array<std::uint8_t, 8> ports{};
    // libusb reports a negative error when the path is deeper than the array; the place is then
    // just bus and address.
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    std::vector<std::uint8_t> place{libusb_get_bus_number(device)};
    place.insert(place.end(), ports.begin(), ports.begin() + std::max(depth, 0));
    // Example: bus 1, ports 2 then 4, address 9 gives {1, 2, 4, 9}; compared element by element,
    // devices on bus 1 sort before bus 2 and siblings sort by port.
    place.push_back(libusb_get_device_address(device));
    return place;
}

}  // namespace

void forEachUsbtmcInterface(
    libusb_context* context,
    const std::function<bool(libusb_device*, const UsbtmcInterface&)>& visit,
    std::vector<DeniedDevice>& denied) {
    libusb_device** list = nullptr;
    // A negative count means libusb could not list the devices; the loop then runs zero times.
    const ssize_t count = libusb_get_device_list(context, &list);
    std::vector<std::pair<std::vector<std::uint8_t>, libusb_device*>> ordered;
    for (ssize_t d = 0; d < count; ++d) ordered.emplace_back(placeOf(list[d]), list[d]);
    std::sort(ordered.begin(), ordered.end());
    bool going = true;
    for (std::size_t d = 0; going && d < ordered.size(); ++d) {
        libusb_device* device = ordered[d].second;
        const std::vector<PipeEndpoints> interfaces = usbtmcInterfacesOf(device);
        libusb_device_descriptor descriptor{};
        // Devices without a USBTMC interface are skipped before any open, so only USBTMC
        // instruments can land in denied.
        if (interfaces.empty() || libusb_get_device_descriptor(device, &descriptor) != 0) continue;

        libusb_device_handle* handle = nullptr;
        // The device is opened only to read its serial and is closed again; visit receives the
        // unopened device.
        const int opened = libusb_open(device, &handle);
        if (opened == LIBUSB_ERROR_ACCESS) {
            denied.push_back({descriptor.idVendor, descriptor.idProduct,
                              libusb_get_bus_number(device), libusb_get_device_address(device)});
            continue;
        }
        if (opened != LIBUSB_SUCCESS) continue;
        const std::string serial = readSerial(handle, descriptor.iSerialNumber);
        libusb_close(handle);
        // A device that has a serial number but does not tell it (still settling after it
        // re-enumerated, or going away) cannot be named: a name without its serial would match
        // the meter's expression and open whichever meter comes first. The next search looks again.
        if (descriptor.iSerialNumber != 0 && serial.empty()) continue;

        for (const PipeEndpoints& endpoints : interfaces) {
            UsbtmcInterface found{descriptor.idVendor, descriptor.idProduct, serial, endpoints,
                                  formatUsbResourceName(descriptor.idVendor, descriptor.idProduct,
                                                        serial, endpoints.interfaceNumber)};
            // visit returning false ends both loops; going stops the outer one.
            if (!visit(device, found)) {
                going = false;
                break;
            }
        }
    }
    // Freeing with unref set drops the reference the list held on each device; visit was handed
    // the devices while the list still held them.
    if (list != nullptr) libusb_free_device_list(list, 1);
}

}  // namespace kelvara::usbtmc
