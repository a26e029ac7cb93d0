// SPDX-License-Identifier: Apache-2.0
// What every kelvara-sim subcommand shares: the exit code it leaves.
#pragma once

namespace kelvara::sim::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ToolContext {
    int exitCode = kExitOk;
};

}  // namespace kelvara::sim::tool
