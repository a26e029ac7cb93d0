// SPDX-License-Identifier: Apache-2.0
// One look at the USB bus through libusb: every USBTMC interface (class 0xFE, subclass 3) with
// its bulk endpoints, its device's IDs and serial number, and its VISA resource name. Devices
// we can see but not open (no permission) are reported apart, so the user can be told why.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/usbtmc/usbtmc_pipe.h"

namespace kelvara::usbtmc {

struct UsbtmcInterface {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    PipeEndpoints endpoints;
    std::string resourceName;
};

struct DeniedDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t busNumber = 0;
    std::uint8_t deviceAddress = 0;
};

// Calls visit for every USBTMC interface on the bus, in bus order; the device is valid during
// the call only. visit returns false to stop the walk. Devices that refuse to be opened for lack
// of permission go to denied instead.
void forEachUsbtmcInterface(
    libusb_context* context,
    const std::function<bool(libusb_device*, const UsbtmcInterface&)>& visit,
    std::vector<DeniedDevice>& denied);

}  // namespace kelvara::usbtmc
