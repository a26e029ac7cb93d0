// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/usb_notices.h"

#include <array>
#include <cstdio>

namespace kelvara::usbtmc {

std::string accessDeniedNotice(const DeniedDevice& device) {
    // IDs print as 0x and four uppercase hex digits, bus and device as three zero-padded decimals;
    // snprintf cuts a longer text and still terminates it, so text.data() is a complete C string.
    std::array<char, 512> text{};
    (void)std::snprintf(
        text.data(), text.size(),
        "kelvara: no permission to open the USB instrument 0x%04X:0x%04X (bus %03u, "
        "device %03u), so it is left out. Install the udev rule 70-kelvara.rules into "
        "/etc/udev/rules.d (or 70-kelvara-plugdev.rules and join the plugdev group), run "
        "\"udevadm control --reload-rules && udevadm trigger\", then unplug and replug "
        "the instrument.\n",
        unsigned{device.vendorId}, unsigned{device.productId}, unsigned{device.busNumber},
        unsigned{device.deviceAddress});
    return text.data();
}

// The resource name goes in as given; the trailing newline suits the default notice, which writes
// texts unchanged to stderr.
std::string inUseNotice(const std::string& resourceName) {
    return "kelvara: the USB instrument " + resourceName + " is in use by another program.\n";
}

}  // namespace kelvara::usbtmc
