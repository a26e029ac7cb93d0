// SPDX-License-Identifier: Apache-2.0
// Packages and scenarios for the kelvara-cli tests, written to the running test's temporary
// directory: one image per processor for the simulated meter's board 2, all newer than its
// firmware 01.10.02.05 unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"
#include "sim/package_builder.h"

namespace kelvara::e2e {

inline std::vector<std::uint8_t> imageOf(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
    return bytes;
}

struct PackageShape {
    std::string vendorId = "0x3A5C";
    std::string lpc2148Version = "01.11";
    std::size_t lpc2148Frames = 3;
};

inline std::string writePackageFile(const PackageShape& shape = {},
                                    const std::string& name = "package.pak") {
    sim::PackageDescription package;
    package.entries.push_back({"fw2_main_b_2.bin", TargetId::Lpc2148, shape.vendorId, "0x7730",
                               shape.lpc2148Version, imageOf(shape.lpc2148Frames * 256, 11)});
    package.entries.push_back({"fw0_aux_b_2.bin", TargetId::Lpc2103, shape.vendorId, "0x7730", "03",
                               imageOf(2 * 256, 12)});
    package.entries.push_back({"fw1_panel_b_2.bin", TargetId::Panel, shape.vendorId, "0x7730", "06",
                               imageOf(2 * 32, 13)});
    const std::string path = tempFile(name);
    std::string error;
    EXPECT_TRUE(sim::writePackage(package, path, error)) << error;
    return path;
}

inline std::string scenarioFile(const std::string& json) {
    const std::string path = tempFile("scenario.json");
    writeFile(path, json);
    return "sim:" + path;
}

}  // namespace kelvara::e2e
