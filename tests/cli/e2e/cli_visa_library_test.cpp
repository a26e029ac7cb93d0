// SPDX-License-Identifier: Apache-2.0
// A whole update through a VISA library loaded at run time: the simulated meter's own VISA
// library stands in for a vendor's. Its clock is virtual, so nothing waits for real.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_runner.h"
#include "sim/package_builder.h"

namespace kelvara::e2e {
namespace {

std::string demoPackage() {
    std::ifstream in(KELVARA_SOURCE_DIR "/demo/demo-package.json");
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sim::PackageDescription description;
    std::string error;
    EXPECT_TRUE(sim::parsePackageDescription(json, description, error)) << error;
    const std::string path = tempFile("demo.pak");
    EXPECT_TRUE(sim::writePackage(description, path, error)) << error;
    return path;
}

TEST(CliThroughVisaLibrary, UpdatesTheMeterExactlyAsInProcess) {
    const std::string package = demoPackage();
    const CliRun loaded = runCli({"--visa", KELVARA_SIM_VISA_PATH, "update", package, "--yes"}, "",
                                 {"KELVARA_VIRTUAL_TIME=1"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.err.find("meter update finish.\nPlease restart the meter."), std::string::npos)
        << loaded.err;

    const CliRun inProcess = runCli({"--visa", "sim", "update", package, "--yes"});
    ASSERT_EQ(inProcess.exitCode, 0) << inProcess.err;
    EXPECT_EQ(loaded.out, inProcess.out);  // the diagnostic log, byte for byte
    EXPECT_EQ(loaded.out.rfind("update mode.....\nSatrt Program LPC2148...\n\n--> 0x0100\n", 0), 0U)
        << loaded.out;
}

}  // namespace
}  // namespace kelvara::e2e
