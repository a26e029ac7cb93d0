// What every kelvara-cli command shares: the options given before the command and the exit code
// the command leaves.
#pragma once

#include <string>

namespace kelvara::cli {

// Exit codes of kelvara-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
    std::string visaOption;  // --visa as given; empty when not given
    int exitCode = kExitOk;
};

}  // namespace kelvara::cli
