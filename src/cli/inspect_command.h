// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_context.h"

namespace kelvara::cli {

// `kelvara-cli inspect FILE.pak [--board N] [--json]`: the package's entries, the entry each
// processor gets for board code N (or for every board code), and the findings that would make
// an update refuse it. Needs no meter. Exit 0 sound, 1 unreadable or malformed.
void addInspectCommand(CLI::App& app, CliContext& context);

}  // namespace kelvara::cli
