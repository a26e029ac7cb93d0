// SPDX-License-Identifier: Apache-2.0
// Choosing the VISA backend, shared by both front ends: `--visa BACKEND`, else the environment
// variable KELVARA_VISA, else `auto`.
//
// The choices (auto, usb, PATH, sim, sim:FILE.json) are one table in visa_backend.cpp, which
// opens them and writes visaBackendHelp() from it.
//
// KELVARA_VIRTUAL_TIME=1 makes every backend's clock virtual (waits are counted, not slept), for
// tests and demos against a simulated meter behind a real backend.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/visa_library.h"
#include "platform/sleeper.h"
#include "sim/package_flash_check.h"
#include "sim/simulated_meter.h"

namespace kelvara {

// Compares the meter's flash after an update with the images the package holds for the meter's
// board.
using FlashCheck = std::function<sim::PackageFlashCheck(const std::string& packagePath)>;

struct VisaBackend {
    // Declared in this order so that each is destroyed after what refers to it.
    std::unique_ptr<Sleeper> sleeper;                     // what the front end sleeps with
    std::unique_ptr<sim::SimulatedMeter> simulatedMeter;  // simulated backends only
    std::unique_ptr<VisaLibrary> visa;                    // null when nothing could be opened
    bool virtualTime = false;                             // sleeper records instead of sleeping
    std::string description;                              // what was chosen, for the user
    std::string error;  // why nothing could be opened, and what to do
    // Set by the backends whose meter's flash can be read back (the simulated meter's); empty
    // for the others, so a front end asks for the check, not for a kind of backend.
    FlashCheck checkFlash;

    [[nodiscard]] explicit operator bool() const { return visa != nullptr; }
};

// The choice in force: the option if given, else KELVARA_VISA, else "auto".
[[nodiscard]] std::string resolveVisaChoice(const std::string& option);

[[nodiscard]] VisaBackend openVisaBackend(const std::string& choice);

// What each value means and which vendor library names `auto` tries.
[[nodiscard]] std::string visaBackendHelp();

}  // namespace kelvara
