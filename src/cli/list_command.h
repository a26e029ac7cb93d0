// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_context.h"

namespace kelvara::cli {

// `kelvara-cli list [--json]`: every USBTMC instrument, whether it is the meter, and its identity.
void addListCommand(CLI::App& app, CliContext& context);

}  // namespace kelvara::cli
