// SPDX-License-Identifier: Apache-2.0
// One update per meter: a lock file named after the meter's serial number, taken before a run
// first opens the meter and held until the run ends, through every close and re-open and the
// meter's re-enumeration into its bootloader (its serial number stays; its session does not).
// A second program, window or terminal, finds it held and refuses before it sends anything.
//
// The file is not the one the built-in USB backend's viLock uses (that is named after the whole
// resource name), so a run holding this lock still gets its own exclusive VISA lock.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace kelvara {

class MeterRunLock {
  public:
    enum class Outcome {
        Held,    // this object holds the lock (now, or already)
        Busy,    // another program holds it
        Failed,  // the lock file could not be created
    };

    // Takes the lock for the meter of this resource name in sharedLockDirectory(), unless it is
    // held already; an empty name takes nothing and answers Held.
    [[nodiscard]] Outcome acquire(const std::string& resourceName);
    void release() { lock_.unlock(); }
    [[nodiscard]] bool held() const { return lock_.held(); }
    // The lock file of the last attempt.
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    FileLock lock_;
    std::string path_;
};

// "kelvara-meter-" + the serial number (the fourth field of a USB resource name such as
// "USB0::0x3A5C::0x7730::KV23A17::INSTR"), or the whole name when it has none, + ".lock"; every
// character but letters, digits, dots and dashes becomes "_".
[[nodiscard]] std::string meterLockFileName(const std::string& resourceName);

}  // namespace kelvara
