// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "sim/tool/sim_tool_context.h"

namespace kelvara::sim::tool {

// `kelvara-sim usb [--scenario FILE] [--transcript FILE] [--check-package FILE.pak]
// [--timing full-speed|high-speed|off] -- COMMAND...`:
// runs COMMAND with the simulated meter on its USB bus and exits with its exit code.
void addUsbCommand(CLI::App& app, ToolContext& context);

}  // namespace kelvara::sim::tool
