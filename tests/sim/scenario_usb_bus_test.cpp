// SPDX-License-Identifier: Apache-2.0
// The scenario's word for the pace of the simulated USB bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace kelvara::sim {
namespace {

using ::testing::HasSubstr;

TEST(ScenarioUsbBus, PaceIsOffUnlessTheScenarioNamesOne) {
    // A default MeterConfig leaves the bus unpaced.
    EXPECT_EQ(MeterConfig{}.timing.usbBus, "off");
    // The second argument is the name the scenario goes by in error messages, as the next test
    // shows with bus.json.
    const auto paced = parseScenario(
        R"({"timing": {"usbBus": "full-speed", "frameWriteMs": 1, "eraseMs": 400}})", "test");
    ASSERT_TRUE(paced.ok) << paced.error;
    EXPECT_EQ(paced.config.timing.usbBus, "full-speed");
    EXPECT_EQ(paced.config.timing.frameWriteMs, 1U);
    EXPECT_EQ(paced.config.timing.eraseMs, 400U);
    const auto high = parseScenario(R"({"timing": {"usbBus": "high-speed"}})", "test");
    ASSERT_TRUE(high.ok) << high.error;
    EXPECT_EQ(high.config.timing.usbBus, "high-speed");
}

TEST(ScenarioUsbBus, UnknownPaceIsRefusedWithTheWordsThatWork) {
    const auto result = parseScenario(R"({"timing": {"usbBus": "fast"}})", "bus.json");
    EXPECT_FALSE(result.ok);
    // HasSubstr leaves room for text around this message. The accepted words follow in
    // parentheses.
    EXPECT_THAT(result.error, HasSubstr("Scenario bus.json is not usable: unknown \"usbBus\" "
                                        "\"fast\" in \"timing\" (off, full-speed, high-speed)"));
}

}  // namespace
}  // namespace kelvara::sim
