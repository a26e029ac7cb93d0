// SPDX-License-Identifier: Apache-2.0
// Choosing the VISA backend, shared by both front ends: `--visa BACKEND`, else the environment
// variable KELVARA_VISA, else `auto`.
//
//   auto                 a vendor VISA library if one loads, else the built-in USBTMC layer
//   usb                  the built-in USBTMC layer over libusb
//   PATH                 that VISA shared library, loaded at run time
//   sim, sim:FILE.json   the simulated meter, default or described by a scenario file
//
// KELVARA_VIRTUAL_TIME=1 makes every backend's clock virtual (waits are counted, not slept), for
// tests and demos against a simulated meter behind a real backend.
#pragma once

#include <memory>
#include <string>

#include "link/visa_library.h"
#include "platform/sleeper.h"
#include "sim/simulated_meter.h"

namespace kelvara {

struct VisaBackend {
    // Declared in this order so that each is destroyed after what refers to it.
    std::unique_ptr<Sleeper> sleeper;                     // what the front end sleeps with
    std::unique_ptr<sim::SimulatedMeter> simulatedMeter;  // simulated backends only
    std::unique_ptr<VisaLibrary> visa;                    // null when nothing could be opened
    bool virtualTime = false;                             // sleeper records instead of sleeping
    std::string description;                              // what was chosen, for the user
    std::string error;  // why nothing could be opened, and what to do

    [[nodiscard]] explicit operator bool() const { return visa != nullptr; }
};

// The choice in force: the option if given, else KELVARA_VISA, else "auto".
[[nodiscard]] std::string resolveVisaChoice(const std::string& option);

[[nodiscard]] VisaBackend openVisaBackend(const std::string& choice);

// What each value means and which vendor library names `auto` tries.
[[nodiscard]] std::string visaBackendHelp();

}  // namespace kelvara
