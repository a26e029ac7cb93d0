// SPDX-License-Identifier: Apache-2.0
// kelvara-cli: list instruments, inspect packages and update the meter from a terminal.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "backends/visa_backend.h"
#include "cli/cli_context.h"
#include "cli/command_suggestion.h"
#include "cli/inspect_command.h"
#include "cli/list_command.h"
#include "cli/update_command.h"
#include "kelvara_version.h"

namespace {

constexpr const char* kExamples =
    "Examples:\n"
    "  kelvara-cli list                          the instruments attached, and which is the meter\n"
    "  kelvara-cli inspect firmware.pak          what a package holds, without a meter\n"
    "  kelvara-cli update firmware.pak           update the meter, asking before anything changes\n"
    "  kelvara-cli update firmware.pak --serial KV23A17 --log run.log\n"
    "                                            update the meter of that serial number when\n"
    "                                            several are attached, and keep a record\n"
    "  kelvara-cli update firmware.pak --visa sim --yes\n"
    "                                            a whole run on the simulated meter\n"
    "Options may stand before or after the command.";

// A word where the command belongs that is no command: name the closest one, or all of them.
int refuseUnknownCommand(const CLI::App& app, const std::string& word) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    std::cerr << "kelvara-cli: '" << word << "' is not a command.";
    if (const auto closest = kelvara::cli::closestCommand(word, names)) {
        std::cerr << " Did you mean '" << *closest << "'?\n";
    } else {
        std::cerr << " The commands are:";
        for (const auto& name : names) std::cerr << " " << name;
        std::cerr << ".\n";
    }
    std::cerr << "Run with --help for more information.\n";
    return kelvara::cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvara::cli;
    CliContext context;
    CLI::App app{"Kelvara installs firmware packages (.pak) into the bench multimeter over USB.",
                 "kelvara-cli"};
    app.set_version_flag("--version", "kelvara-cli " KELVARA_VERSION "\n" KELVARA_LICENCE_NOTICE);
    app.require_subcommand(1);
    // The commands, made after this, pass options they do not know on to the program: --visa
    // may stand after the command as well as before it.
    app.fallthrough();
    app.footer(kExamples);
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
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const bool noCommand = app.get_subcommands().empty() && error.get_exit_code() != 0;
        const std::string word =
            noCommand ? firstWord({argv + 1, argv + argc}, {"--visa"}) : std::string();
        if (!word.empty()) return refuseUnknownCommand(app, word);
        const int code = app.exit(error);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return context.exitCode;
}
