// SPDX-License-Identifier: Apache-2.0
// A simulated meter with the whole core around it and a scripted window in front: what the
// workflow tests drive. Packages are written to the test program's private directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/console_log.h"
#include "platform/key_wait.h"
#include "platform/sleeper.h"
#include "scripted_ui.h"
#include "sim/package_builder.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"
#include "support/private_dir.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"

namespace kelvara::doubles {

// Builds the test bench for the workflow tests. A simulated meter is served through a simulated
// VISA library to the Updater, and UpdateWorkflow runs over that Updater with one shared sleeper,
// log, key wait and scripted window. The package helpers build a description of the standard
// three-image package, serialise it with sim::buildPackage and write it to a file named after the
// running test. kMeterResource is the resource whose writes the meter's transcript records, and
// its vendor and product ids match the ones in standardPackage's entries.
inline constexpr const char* kMeterResource = "USB0::0x3A5C::0x7730::KV23A17::INSTR";

// Members are initialised in declaration order. The Updater takes references to sleeper, log, keys
// and ui, which are declared above it. Moving any of them below updater would hand it an object
// that has not been constructed yet.
struct Bench {
    explicit Bench(sim::MeterConfig config)
        : meter(std::move(config)),
          visa(meter),
          updater(visa, sleeper, log, keys, ui),
          workflow(updater, ui, sleeper) {}

    // These queries ask the VISA double about the handles held by the updater's session.
    [[nodiscard]] bool meterOpen() const { return visa.isOpen(updater.session().instrument()); }
    [[nodiscard]] bool managerOpen() const {
        return visa.isOpen(updater.session().resourceManager());
    }
    [[nodiscard]] bool locked() const { return visa.isLocked(updater.session().instrument()); }
    // Only writes to kMeterResource are returned, in the order they were sent.
    [[nodiscard]] std::vector<std::string> writes() {
        return meter.transcript().writes(kMeterResource);
    }
    // Matches a whole write exactly, trailing newline included.
    [[nodiscard]] bool sent(const std::string& message) {
        const auto all = writes();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    sim::SimulatedMeter meter;
    sim::SimVisaLibrary visa;
    RecordingSleeper sleeper;
    StringConsoleLog log;
    CountingKeyWait keys;
    ScriptedUi ui;
    Updater updater;
    UpdateWorkflow workflow;
};

// Gives deterministic image bytes: byte i is seed + 7·i truncated to 8 bits. With seed 1 that is
// 1, 8, 15, … and it wraps past 255.
inline std::vector<std::uint8_t> imageBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// One image per processor for board 2 (the simulated meter's default board): LPC2148 three
// frames, LPC2103 two, panel two. The meter runs 01.10.02.05, so these versions are all newer.
struct Versions {
    std::string lpc2148 = "01.11";
    std::string lpc2103 = "03";
    std::string panel = "06";
};

// Image sizes are 3·256, 2·256 and 2·32 bytes, which gives the frame counts named above. Each
// entry has a distinct seed, so the images differ from one another.
inline sim::PackageDescription standardPackage(const Versions& versions = {}) {
    sim::PackageDescription package;
    package.entries.push_back({"fw2_main_b_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730",
                               versions.lpc2148, imageBytes(3 * 256, 1)});
    package.entries.push_back({"fw0_aux_b_2.bin", TargetId::Lpc2103, "0x3A5C", "0x7730",
                               versions.lpc2103, imageBytes(2 * 256, 2)});
    package.entries.push_back({"fw1_panel_b_2.bin", TargetId::Panel, "0x3A5C", "0x7730",
                               versions.panel, imageBytes(2 * 32, 3)});
    return package;
}

// The suite and test names in the path keep each test's package apart from the others.
// Parameterised suite names such as "Select/VersionGate" contain '/', which is replaced so the
// result stays a single file name. This must be called while a test is running, because it reads
// the current test's info.
inline std::string packagePath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return kelvara::testing::programDir().file(test + "_" + name);
}

inline std::string writeBytes(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string path = packagePath(name);
    (void)kelvara::testing::writeFileChecked(path, bytes);
    return path;
}

inline std::string writePackageFile(const sim::PackageDescription& package,
                                    const std::string& name = "package.pak") {
    return writeBytes(sim::buildPackage(package), name);
}

}  // namespace kelvara::doubles
