// SPDX-License-Identifier: Apache-2.0
// Backend selection: the option, then KELVARA_VISA, then auto; and what the simulated choices
// hand the front ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/visa_backend.h"

namespace kelvara {
namespace {

using ::testing::HasSubstr;

class EnvironmentChoice : public ::testing::Test {
  protected:
    void TearDown() override {
        unsetenv("KELVARA_VISA");
        unsetenv("KELVARA_VIRTUAL_TIME");
    }
};

TEST_F(EnvironmentChoice, OptionThenEnvironmentThenAuto) {
    unsetenv("KELVARA_VISA");
    EXPECT_EQ(resolveVisaChoice(""), "auto");
    ASSERT_EQ(setenv("KELVARA_VISA", "sim", 1), 0);
    EXPECT_EQ(resolveVisaChoice(""), "sim");
    EXPECT_EQ(resolveVisaChoice("usb"), "usb");
    ASSERT_EQ(setenv("KELVARA_VISA", "", 1), 0);
    EXPECT_EQ(resolveVisaChoice(""), "auto");
}

TEST(VisaBackend, SimulatedMeterRunsOnVirtualTimeUnlessTheScenarioSaysOtherwise) {
    VisaBackend backend = openVisaBackend("sim");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_TRUE(backend.virtualTime);
    EXPECT_NE(dynamic_cast<RecordingSleeper*>(backend.sleeper.get()), nullptr);
    ASSERT_NE(backend.simulatedMeter, nullptr);
    EXPECT_EQ(backend.description, "simulated meter");
}

TEST_F(EnvironmentChoice, VirtualTimeCanBeAskedForWhateverTheScenarioSays) {
    ASSERT_EQ(setenv("KELVARA_VIRTUAL_TIME", "1", 1), 0);
    VisaBackend backend = openVisaBackend("sim:" KELVARA_SOURCE_DIR "/demo/demo-meter.json");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_TRUE(backend.virtualTime);
    EXPECT_NE(dynamic_cast<RecordingSleeper*>(backend.sleeper.get()), nullptr);
    unsetenv("KELVARA_VIRTUAL_TIME");
    backend = openVisaBackend("sim:" KELVARA_SOURCE_DIR "/demo/demo-meter.json");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_FALSE(backend.virtualTime);  // the demo's meter runs in real time
    EXPECT_NE(dynamic_cast<RealSleeper*>(backend.sleeper.get()), nullptr);
}

TEST(VisaBackend, UnusableScenarioIsRefusedWithItsReason) {
    const VisaBackend backend = openVisaBackend("sim:/nonexistent/meter.json");
    EXPECT_FALSE(backend);
    EXPECT_EQ(backend.error, "Scenario file /nonexistent/meter.json cannot be opened.");
}

TEST(VisaBackend, HelpNamesEveryChoice) {
    const std::string help = visaBackendHelp();
    for (const char* choice : {"  auto ", "  usb ", "  PATH ", "  sim ", "  sim:FILE.json "}) {
        EXPECT_THAT(help, HasSubstr(choice));
    }
}

}  // namespace
}  // namespace kelvara
