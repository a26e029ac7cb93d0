// SPDX-License-Identifier: Apache-2.0
// The usb backend's words to the user when a VISA status cannot say enough.
#include <gtest/gtest.h>

#include "link/usbtmc/usb_notices.h"

namespace kelvara::usbtmc {
namespace {

TEST(UsbNotices, AccessDeniedNamesTheDeviceAndTheUdevRule) {
    EXPECT_EQ(accessDeniedNotice({0x3A5C, 0x7730, 1, 7}),
              "kelvara: no permission to open the USB instrument 0x3A5C:0x7730 (bus 001, device "
              "007), so it is left out. Install the udev rule 70-kelvara.rules into "
              "/etc/udev/rules.d (or 70-kelvara-plugdev.rules and join the plugdev group), run "
              "\"udevadm control --reload-rules && udevadm trigger\", then unplug and replug the "
              "instrument.\n");
}

TEST(UsbNotices, InUseNamesTheInstrument) {
    EXPECT_EQ(inUseNotice("USB0::0x3A5C::0x7730::KV23A17::INSTR"),
              "kelvara: the USB instrument USB0::0x3A5C::0x7730::KV23A17::INSTR is in use by "
              "another program.\n");
}

}  // namespace
}  // namespace kelvara::usbtmc
