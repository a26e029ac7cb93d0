// SPDX-License-Identifier: Apache-2.0
// kelvara-cli's own options and `list`, run as a child process against the simulated meter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"

namespace kelvara::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The default "sim" backend needs no scenario file, and the whole standard output is compared, so
// any added, dropped or reordered line fails this test.
TEST(CliList, ShowsTheMeterAndItsIdentityAndExitsZero) {
    const CliRun run = runCli({"--visa", "sim", "list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Backend: simulated meter\n"
              "USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  meter:    yes\n"
              "  identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST(CliList, WithoutTheMeterListsTheOthersAndExitsOne) {
    const std::string scenario = tempFile("other-only.json");
    writeFile(scenario, R"({"meter": {"present": false},
        "others": [{"resource": "USB0::0x0957::0x1798::MY54321::INSTR", "identity": "OTHER,M9\u001b[2J,1\n"}]})");
    const CliRun run = runCli({"--visa", "sim:" + scenario, "list"});
    // The listing itself works, but the exit code is 1 because the meter is absent.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("USB0::0x0957::0x1798::MY54321::INSTR\n  meter:    no\n"));
    // The control byte must appear as the four characters \x1B; the rest of the identity is
    // printed as it is.
    EXPECT_THAT(run.out,
                HasSubstr("identity: OTHER,M9\\x1B[2J,1\n"));  // no escape reaches the terminal
    EXPECT_THAT(run.out,
                HasSubstr("The meter (vendor ID 0x3A5C, product ID 0x7730) was not found."));
}

TEST(CliList, JsonIsOneObject) {
    // nlohmann::json::parse rejects trailing content, so a second JSON value after the first would
    // throw and fail the test.
    const CliRun run = runCli({"--visa", "sim", "list", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["meterFound"], true);
    ASSERT_EQ(json["instruments"].size(), 1U);
    EXPECT_EQ(json["instruments"][0]["resource"], "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    EXPECT_EQ(json["instruments"][0]["identity"], "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST(CliOptions, HelpVersionAndUsageErrors) {
    // "help" given as the --visa value prints the backend choices instead of choosing one.
    const CliRun help = runCli({"--visa", "help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(
        help.out,
        HasSubstr("  sim:FILE.json      the simulated meter described by a scenario file\n"));
    EXPECT_THAT(help.out,
                HasSubstr("auto tries these vendor VISA libraries, in order: libvisa.so"));

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out,
              "kelvara-cli 1.03\n"
              "Copyright 2026 The Kelvara developers.\n"
              "Licensed under the Apache License, Version 2.0 (SPDX: Apache-2.0); see LICENSE or\n"
              "https://www.apache.org/licenses/LICENSE-2.0\n");

    // Exit code 2 marks usage errors: no command at all, or an unknown one.
    EXPECT_EQ(runCli({}).exitCode, 2);
    EXPECT_EQ(runCli({"frobnicate"}).exitCode, 2);
    // A scenario that cannot be opened is exit code 1, not a usage error, and it is reported
    // before the "Backend" line would be printed.
    const CliRun badScenario = runCli({"--visa", "sim:/nonexistent/meter.json", "list"});
    EXPECT_EQ(badScenario.exitCode, 1);
    EXPECT_THAT(badScenario.err,
                HasSubstr("Scenario file /nonexistent/meter.json cannot be opened."));
    EXPECT_THAT(badScenario.out, Not(HasSubstr("Backend")));
}

}  // namespace
}  // namespace kelvara::e2e
