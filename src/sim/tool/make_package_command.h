// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "sim/tool/sim_tool_context.h"

namespace kelvara::sim::tool {

// `kelvara-sim make-package DESCRIPTION.json -o OUT.pak`: writes a package for the simulated
// meter from its JSON description (docs/package-description.md).
void addMakePackageCommand(CLI::App& app, ToolContext& context);

}  // namespace kelvara::sim::tool
