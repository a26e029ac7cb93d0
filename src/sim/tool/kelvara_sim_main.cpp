// SPDX-License-Identifier: Apache-2.0
// kelvara-sim: tools around the simulated meter.
#include <CLI/CLI.hpp>

#include "sim/tool/make_package_command.h"
#include "sim/tool/sim_tool_context.h"
#ifdef KELVARA_SIM_HAS_USB
#include "sim/tool/usb_command.h"
#endif
#include "kelvara_version.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
    using namespace kelvara::sim::tool;
    ToolContext context;
    CLI::App app{"Tools around Kelvara's simulated meter.", "kelvara-sim"};
    app.set_version_flag("--version", "kelvara-sim " KELVARA_VERSION "\n" KELVARA_LICENCE_NOTICE);
    app.require_subcommand(1);
    // The same options on every system: on Windows CLI11 would also take "/name" for an option,
    // and with it every absolute path written with forward slashes.
    app.allow_windows_style_options(false);

    // Subcommands; each lives in a file of its own.
    addMakePackageCommand(app, context);
#ifdef KELVARA_SIM_HAS_USB  // built with umockdev only
    addUsbCommand(app, context);
#endif

    try {
        // UTF-8 arguments on every system, so that a package's path in any script opens.
        std::vector<std::string> arguments = kelvara::startProgram(argc, argv);
        std::vector<char*> pointers = kelvara::argumentPointers(arguments);
        app.parse(static_cast<int>(arguments.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return context.exitCode;
}
