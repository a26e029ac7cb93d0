// SPDX-License-Identifier: Apache-2.0
// Backend selection: the option, then KELVARA_VISA, then auto; and what the simulated choices
// hand the front ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/visa_backend.h"
#include "support/environment.h"

namespace kelvara {
namespace {

using ::testing::HasSubstr;

class EnvironmentChoice : public ::testing::Test {
  protected:
    void TearDown() override {
        testing::unsetEnvironment("KELVARA_VISA");
        testing::unsetEnvironment("KELVARA_VIRTUAL_TIME");
    }
};

TEST_F(EnvironmentChoice, OptionThenEnvironmentThenAuto) {
    testing::unsetEnvironment("KELVARA_VISA");
    EXPECT_EQ(resolveVisaChoice(""), "auto");
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VISA", "sim"));
    EXPECT_EQ(resolveVisaChoice(""), "sim");
    EXPECT_EQ(resolveVisaChoice("usb"), "usb");
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VISA", ""));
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
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VIRTUAL_TIME", "1"));
    VisaBackend backend = openVisaBackend("sim:" KELVARA_SOURCE_DIR "/demo/demo-meter.json");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_TRUE(backend.virtualTime);
    EXPECT_NE(dynamic_cast<RecordingSleeper*>(backend.sleeper.get()), nullptr);
    testing::unsetEnvironment("KELVARA_VIRTUAL_TIME");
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
