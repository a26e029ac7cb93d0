// SPDX-License-Identifier: Apache-2.0
// What the usb backend tells the user beyond a VISA status: an instrument it can see but not
// open, and one another program holds. The texts stand here once.
#pragma once

#include <string>

#include "link/usbtmc/usb_device_scan.h"

namespace kelvara::usbtmc {

// The device can be listed but not opened: the user lacks access, and the udev rule fixes that.
[[nodiscard]] std::string accessDeniedNotice(const DeniedDevice& device);

// Claiming the interface failed because another program holds it.
[[nodiscard]] std::string inUseNotice(const std::string& resourceName);

}  // namespace kelvara::usbtmc
