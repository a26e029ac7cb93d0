// SPDX-License-Identifier: Apache-2.0
// What every kelvara-cli command shares: the options given before the command and the exit code
// the command leaves.
#pragma once

#include <string>

namespace kelvara::cli {

// Exit codes of kelvara-cli. Those of `update` say what happened to the meter.
inline constexpr int kExitOk = 0;          // done; for update: the meter was updated
inline constexpr int kExitFailed = 1;      // not done; for update: the meter was not changed
inline constexpr int kExitUsage = 2;       // the command line is wrong; nothing was done
inline constexpr int kExitUpdateMode = 3;  // update stopped with the meter in update mode
inline constexpr int kExitFlashDiffers =
    4;  // update finished, but --check-flash found a difference
inline constexpr int kExitInterrupted = 130;  // update stopped by a signal (128 + SIGINT)

struct CliContext {
    std::string visaOption;  // --visa as given; empty when not given
    int exitCode = kExitOk;
};

}  // namespace kelvara::cli
