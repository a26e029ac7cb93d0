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

// Fixture for the tests that set environment variables; TearDown clears both, so a value set here
// never decides the backend of a later test.
class EnvironmentChoice : public ::testing::Test {
  protected:
    // TearDown runs even after a failed ASSERT ends the test early, which is why the cleanup sits
    // here rather than at the test's end.
    void TearDown() override {
        testing::unsetEnvironment("KELVARA_VISA");
        testing::unsetEnvironment("KELVARA_VIRTUAL_TIME");
    }
};

TEST_F(EnvironmentChoice, OptionThenEnvironmentThenAuto) {
    // Cleared first, so a KELVARA_VISA already in the process's environment cannot turn the
    // expected "auto" into something else.
    testing::unsetEnvironment("KELVARA_VISA");
    EXPECT_EQ(resolveVisaChoice(""), "auto");
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VISA", "sim"));
    EXPECT_EQ(resolveVisaChoice(""), "sim");
    // An explicit option wins over the environment variable.
    EXPECT_EQ(resolveVisaChoice("usb"), "usb");
    // An empty value counts as unset and falls back to auto.
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VISA", ""));
    EXPECT_EQ(resolveVisaChoice(""), "auto");
}

// Plain "sim" has no scenario file, so it runs on virtual time with a RecordingSleeper.
TEST(VisaBackend, SimulatedMeterRunsOnVirtualTimeUnlessTheScenarioSaysOtherwise) {
    VisaBackend backend = openVisaBackend("sim");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_TRUE(backend.virtualTime);
    // The dynamic_cast checks the sleeper's concrete type; a null result means some other sleeper
    // was chosen.
    EXPECT_NE(dynamic_cast<RecordingSleeper*>(backend.sleeper.get()), nullptr);
    ASSERT_NE(backend.simulatedMeter, nullptr);
    EXPECT_EQ(backend.description, "simulated meter");
}

TEST_F(EnvironmentChoice, VirtualTimeCanBeAskedForWhateverTheScenarioSays) {
    ASSERT_TRUE(testing::setEnvironment("KELVARA_VIRTUAL_TIME", "1"));
    // The macro must expand to a string literal, since it is joined with the literals around it at
    // compile time.
    VisaBackend backend = openVisaBackend("sim:" KELVARA_SOURCE_DIR "/demo/demo-meter.json");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_TRUE(backend.virtualTime);
    EXPECT_NE(dynamic_cast<RecordingSleeper*>(backend.sleeper.get()), nullptr);
    // With the variable gone, the scenario's own setting decides again, and this demo scenario
    // asks for real time.
    testing::unsetEnvironment("KELVARA_VIRTUAL_TIME");
    backend = openVisaBackend("sim:" KELVARA_SOURCE_DIR "/demo/demo-meter.json");
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_FALSE(backend.virtualTime);  // the demo's meter runs in real time
    EXPECT_NE(dynamic_cast<RealSleeper*>(backend.sleeper.get()), nullptr);
}

TEST(VisaBackend, UnusableScenarioIsRefusedWithItsReason) {
    // The path after "sim:" does not exist, so opening fails and the error names that path.
    const VisaBackend backend = openVisaBackend("sim:/nonexistent/meter.json");
    EXPECT_FALSE(backend);
    EXPECT_EQ(backend.error, "Scenario file /nonexistent/meter.json cannot be opened.");
}

TEST(VisaBackend, HelpNamesEveryChoice) {
    const std::string help = visaBackendHelp();
    // Each choice is looked for with two leading blanks and one trailing blank, as it stands at
    // the head of its row.
    for (const char* choice : {"  auto ", "  usb ", "  PATH ", "  sim ", "  sim:FILE.json "}) {
        EXPECT_THAT(help, HasSubstr(choice));
    }
}

// Every row of the help in its column, word for word: the man pages repeat these lines.
#if defined(_WIN32)  // built without libusb
constexpr const char* kAutoAndUsbRows =
    "  auto               a vendor VISA library if one loads, else none (this build has\n"
    "                     no built-in USBTMC backend) (the default)\n"
    "  usb                the built-in USBTMC backend over libusb (not in this build)\n";
#else
// Without libusb the auto and usb rows say that the build has no USBTMC backend; this is the text
// for builds that do have it.
constexpr const char* kAutoAndUsbRows =
    "  auto               a vendor VISA library if one loads, else the built-in USBTMC\n"
    "                     backend (the default)\n"
    "  usb                the built-in USBTMC backend over libusb\n";
#endif

TEST(VisaBackend, HelpShowsEachChoiceWithItsTextInOneColumn) {
    // The check ends at "in order: ", so the names of the vendor libraries that follow are not
    // pinned here.
    EXPECT_THAT(visaBackendHelp(),
                ::testing::StartsWith(
                    std::string("VISA backends (--visa BACKEND, or the environment variable "
                                "KELVARA_VISA):\n") +
                    kAutoAndUsbRows +
                    "  PATH               the VISA shared library at PATH, loaded at run time\n"
                    "  sim                the simulated meter (no hardware)\n"
                    "  sim:FILE.json      the simulated meter described by a scenario file\n"
                    "                     (see docs/scenario-format.md)\n"
                    "auto tries these vendor VISA libraries, in order: "));
}

// Only "sim" itself and names after "sim:" choose the simulated meter; anything else that no
// choice names is the path of a VISA library.
TEST(VisaBackend, AChoiceNoRowNamesIsALibraryPath) {
    // Each is close to a choice but is none: "simulator" and "sim.so" lack the colon of "sim:",
    // "usb2" is not "usb", and "Auto" differs in case.
    for (const char* path : {"simulator", "sim.so", "usb2", "Auto"}) {
        const VisaBackend backend = openVisaBackend(path);
        EXPECT_FALSE(backend) << path;
        // The message quotes the path and then gives the loader's reason after ": ".
        EXPECT_THAT(
            backend.error,
            ::testing::StartsWith(std::string("Cannot load the VISA library \"") + path + "\": "));
    }
}

TEST(VisaBackend, OnlyTheSimulatedMeterOffersAFlashCheck) {
    EXPECT_TRUE(openVisaBackend("sim").checkFlash);
    // A library that cannot load still yields a backend value, and its checkFlash is false.
    EXPECT_FALSE(openVisaBackend("/nonexistent/kelvara/libvisa.so").checkFlash);
}

}  // namespace
}  // namespace kelvara
