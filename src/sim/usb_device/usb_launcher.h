// SPDX-License-Identifier: Apache-2.0
// `kelvara-sim usb`: runs a command that finds the simulated meter on the USB bus. The command
// runs as a child with umockdev's preload library and the bus's directory in its environment;
// the meter itself lives in this process and answers the child's USB requests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvara::sim {

struct UsbLaunchOptions {
    std::vector<std::string> command;
    std::string scenarioPath;      // the default meter when empty
    std::string transcriptPath;    // where to save the meter's transcript when the command ends
    std::string checkPackagePath;  // a package whose images the meter's flash must hold at the end
    std::string busTiming;         // "off", "full-speed", "high-speed"; the scenario's when empty
};

// Runs the command to its end and returns its exit code (128 + the signal that ended it). 127
// when it could not be started, 1 when the scenario cannot be read or the bus cannot be set up,
// and 1 as well when the command succeeded but the flash does not hold the package's images.
[[nodiscard]] int runWithSimulatedUsb(const UsbLaunchOptions& options, std::ostream& out,
                                      std::ostream& err);

}  // namespace kelvara::sim
