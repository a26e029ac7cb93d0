// SPDX-License-Identifier: Apache-2.0
#include "sim/tool/usb_command.h"

#include <iostream>
#include <memory>

#include "sim/usb_device/usb_launcher.h"

namespace kelvara::sim::tool {

void addUsbCommand(CLI::App& app, ToolContext& context) {
    // Held by a shared pointer because the options below fill its fields while parsing, and the
    // callback CLI11 keeps reads them only afterwards.
    auto options = std::make_shared<UsbLaunchOptions>();
    CLI::App* usb =
        app.add_subcommand("usb",
                           "Run a command that finds the simulated meter on the USB bus, e.g.\n"
                           "  kelvara-sim usb -- kelvara-cli --visa usb list");
    usb->add_option("--scenario", options->scenarioPath, "Scenario file describing the meter")
        ->check(CLI::ExistingFile);
    usb->add_option("--transcript", options->transcriptPath,
                    "Save every exchange with the meter to this file when the command ends");
    usb->add_option(
           "--check-package", options->checkPackagePath,
           "When the command ends, check that the meter's flash holds this package's images")
        ->check(CLI::ExistingFile);
    // IsMember limits the value to the three names usbBusSpeedNamed accepts, so a later lookup by
    // that name cannot come back empty.
    usb->add_option("--timing", options->busTiming,
                    "Pace the bus like real hardware: full-speed (1 ms frames), high-speed "
                    "(125 us microframes) or off; the scenario's timing.usbBus otherwise")
        ->check(CLI::IsMember({"off", "full-speed", "high-speed"}));
    // Positional and required: everything after -- lands here whole, so the command's own flags
    // are not taken as options of usb.
    usb->add_option("command", options->command, "The command and its arguments, after --")
        ->required();
    usb->callback([options, &context] {
        context.exitCode = runWithSimulatedUsb(*options, std::cout, std::cerr);
    });
}

}  // namespace kelvara::sim::tool
