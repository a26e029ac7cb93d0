// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_context.h"

namespace kelvara::cli {

// `kelvara-cli update FILE.pak [--yes] [--json] [--check-flash]`: the window's update run on a
// terminal. Exit 0 when the run ended with "meter update finish", 1 when it stopped anywhere
// else, 2 for a usage error.
void addUpdateCommand(CLI::App& app, CliContext& context);

}  // namespace kelvara::cli
