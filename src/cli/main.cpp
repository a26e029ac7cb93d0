// SPDX-License-Identifier: Apache-2.0
// kelvara-cli: list instruments, inspect packages and update the meter from a terminal.
#include <CLI/CLI.hpp>
#include <iostream>

#include "backends/visa_backend.h"
#include "cli/cli_context.h"
#include "cli/inspect_command.h"
#include "cli/list_command.h"
#include "cli/update_command.h"
#include "kelvara_version.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
    using namespace kelvara::cli;
    CliContext context;
    CLI::App app{"Kelvara installs firmware packages (.pak) into the bench multimeter over USB.",
                 "kelvara-cli"};
    app.set_version_flag("--version", "kelvara-cli " KELVARA_VERSION "\n" KELVARA_LICENCE_NOTICE);
    app.require_subcommand(1);
    // The same options on every system: on Windows CLI11 would also take "/name" for an option,
    // and with it every absolute path written with forward slashes.
    app.allow_windows_style_options(false);
    // Option callbacks run before CLI11 checks for the required command, so `--visa help`
    // works on its own.
    app.add_option_function<std::string>(
        "--visa",
        [&context](const std::string& choice) {
            if (choice == "help") {
                std::cout << kelvara::visaBackendHelp();
                throw CLI::Success();
            }
            context.visaOption = choice;
        },
        "VISA backend: auto, usb, sim, sim:FILE.json or a library path "
        "(default: $KELVARA_VISA, else auto; 'help' lists them)");

    // Commands; each lives in a file of its own.
    addListCommand(app, context);
    addUpdateCommand(app, context);
    addInspectCommand(app, context);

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
