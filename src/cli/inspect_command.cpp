// SPDX-License-Identifier: Apache-2.0
#include "cli/inspect_command.h"

#include <iostream>
#include <memory>
#include <optional>

#include "package/image_buffer.h"
#include "package/inspection_format.h"
#include "package/package_inspection.h"

namespace kelvara::cli {

namespace {

// These are filled in by CLI11 while parsing and read later by the command's callback.
struct InspectOptions {
    std::string path;
    std::optional<int> board;
    bool json = false;
};

int runInspect(const InspectOptions& options) {
    ImageBuffer buffer;
    const PackageInspection report = inspectPackage(options.path, options.board, buffer);
    // JSON always goes to standard output, even for a package that could not be opened. The text
    // report of such a package goes to standard error.
    if (options.json) {
        std::cout << formatInspectionJson(report);
    } else if (report.opened) {
        std::cout << formatInspectionText(report);
    } else {
        std::cerr << formatInspectionText(report);
    }
    // The exit code follows sound(), so a package that opened but has findings still exits 1.
    return report.sound() ? kExitOk : kExitFailed;
}

}  // namespace

void addInspectCommand(CLI::App& app, CliContext& context) {
    // The callback runs after this function has returned, so the options are shared with it rather
    // than kept on the stack.
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command = app.add_subcommand(
        "inspect",
        "Show a package's entries, the entry each processor gets, and its findings "
        "(no meter needed)");
    command->add_option("FILE", options->path, "the package (.pak)")->required();
    command
        ->add_option("--board", options->board,
                     "the meter's board code, 0 to 9 (default: show every board code)")
        ->check(CLI::Range(0, kBoardCodeCount - 1));
    command->add_flag("--json", options->json, "print the report as JSON");
    // context is captured by reference, so it must outlive the app's parsing.
    command->callback([options, &context] { context.exitCode = runInspect(*options); });
}

}  // namespace kelvara::cli
