// SPDX-License-Identifier: Apache-2.0
// The built-in `usb` backend: a VisaLibrary that reaches USBTMC instruments directly over
// libusb-1.0, with no vendor VISA library installed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/visa_library.h"

namespace kelvara {
class Sleeper;
}

namespace kelvara::usbtmc {

struct UsbBackendOptions {
    // Waits for a lock held elsewhere and polls of a pending clear or abort; real sleeps when
    // absent.
    Sleeper* sleeper = nullptr;
    // Tells the user what the VISA statuses cannot: an instrument seen but not accessible, or
    // held by another program. Each text once per library; standard error when absent.
    std::function<void(std::string_view)> notice;
    // Where the lock files live; the machine's shared lock directory when empty.
    std::string lockDirectory;
};

// The backend, or nothing with a sentence in error when libusb cannot start.
[[nodiscard]] std::unique_ptr<VisaLibrary> openUsbVisaLibrary(std::string& error);
[[nodiscard]] std::unique_ptr<VisaLibrary> openUsbVisaLibrary(std::string& error,
                                                              UsbBackendOptions options);

}  // namespace kelvara::usbtmc
