// SPDX-License-Identifier: Apache-2.0
#include "workflow/updater.h"

namespace kelvara {

// Members are built in declaration order, not list order; each module here receives only members
// declared above it, so image_ and statusWord_ exist before their users get them.
Updater::Updater(VisaLibrary& visa, Sleeper& sleeper, ConsoleLog& log, KeyWait& keyWait,
                 WarningBox& warnings)
    : log_(log),
      session_(visa, sleeper, warnings),
      boardQuery_(session_, log),
      catalogue_(image_, boardQuery_),
      bootloader_(session_, statusWord_, sleeper),
      programmer_(session_, image_, statusWord_, log),
      sequence_(catalogue_, image_, bootloader_, programmer_, statusWord_, log, keyWait) {}

int Updater::packageRequest(const std::string& path, int index) {
    return sequence_.packageRequest(path, index);
}

// The observer is wired into the block programmer, not into the sequence.
void Updater::setProgressObserver(ProgressObserver* observer) {
    programmer_.setObserver(observer);
}

}  // namespace kelvara
