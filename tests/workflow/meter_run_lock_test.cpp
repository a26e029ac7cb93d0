// SPDX-License-Identifier: Apache-2.0
// The run lock's file is named after what survives the meter's re-enumeration, its serial
// number, and never after anything a file name cannot hold.
#include <gtest/gtest.h>

#include "workflow/meter_run_lock.h"

namespace kelvara {
namespace {

TEST(MeterLockFileName, IsTheSerialNumberOrElseTheWholeResourceName) {
    const struct {
        const char* resource;
        const char* file;
    } cases[] = {
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "kelvara-meter-KV23A17.lock"},
        {"USB1::0x3A5C::0x7730::KV23A17::0::INSTR", "kelvara-meter-KV23A17.lock"},
        {"USB0::0x3A5C::0x7730::A/B C.1-2::INSTR", "kelvara-meter-A_B_C.1-2.lock"},
        {"USB0::0x3A5C::0x7730::::INSTR", "kelvara-meter-USB0__0x3A5C__0x7730____INSTR.lock"},
        {"TCPIP0::10.0.0.7::INSTR", "kelvara-meter-TCPIP0__10.0.0.7__INSTR.lock"},
        {"../../etc/passwd", "kelvara-meter-.._.._etc_passwd.lock"},
    };
    for (const auto& c : cases) EXPECT_EQ(meterLockFileName(c.resource), c.file) << c.resource;
}

TEST(MeterRunLock, OneHolderPerMeterAndAnEmptyNameTakesNothing) {
    MeterRunLock first;
    MeterRunLock second;
    EXPECT_EQ(first.acquire(""), MeterRunLock::Outcome::Held);
    EXPECT_FALSE(first.held());
    ASSERT_EQ(first.acquire("USB0::0x3A5C::0x7730::KV23A17::INSTR"), MeterRunLock::Outcome::Held);
    // The bootloader's name differs but the serial does not.
    EXPECT_EQ(second.acquire("USB0::0x3A5C::0x7731::KV23A17::INSTR"), MeterRunLock::Outcome::Busy);
    EXPECT_EQ(second.acquire("USB0::0x3A5C::0x7730::KV99999::INSTR"), MeterRunLock::Outcome::Held);
    first.release();
    second.release();
    EXPECT_EQ(second.acquire("USB0::0x3A5C::0x7730::KV23A17::INSTR"), MeterRunLock::Outcome::Held);
    // In the lock directory, joined with the system's separator.
#if defined(_WIN32)
    EXPECT_EQ(second.path(), sharedLockDirectory() + "\\kelvara-meter-KV23A17.lock");
#else
    EXPECT_EQ(second.path(), sharedLockDirectory() + "/kelvara-meter-KV23A17.lock");
#endif
}

}  // namespace
}  // namespace kelvara
