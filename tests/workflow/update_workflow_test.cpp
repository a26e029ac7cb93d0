// SPDX-License-Identifier: Apache-2.0
// The Select handler, the start-up probe and the Exit handler, driven through a scripted window
// against the simulated meter. Each case names where a run stops and what the user, the link and
// the meter show afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

using sim::MeterConfig;

// What the user sees, spelled out.
const std::string kIdnStatus =
    "status: KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730";
const std::string kPrompt =
    "status: Please click \"select\" button and choose a DMM update file.\n";
// ScriptedUi logs a question as "ask[caption|default]: text -> answer". The cases append " -> Yes"
// or " -> No" to this prefix, and here the default shown is No.
const std::string kConfirmQuestion =
    "ask[Confirm Upgrade Details|No]: DMM: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
    "Serial Number: KV23A17\nFirmware Version: 01.10.02.05\n\n\n"
    "Would you like to update this DMM to Firmware Version:  01.11-03-06";
const std::string kNotFinish =
    "status: The procedure is not finish.\nPlease click \"Exit\" to leave or \"select\" button to "
    "continue.";
// Recorded through showOwnerlessWarning, so it appears as a "warning[...]" event rather than a
// box.
const std::string kOpenWarning =
    "warning[Kelvara]: Unable to locate the instrument (0x3A5C::0x7730)!\n";
const std::string kMeterMissing =
    "status: Can not find the meter ( PID and VID = 0x7730 and 0x3A5C ).\n"
    "Please power on the DMM and then select the update file.";
const std::string kCycleQuestion =
    "ask[Kelvara|Yes]: Please cycle the power of DMM and then click \"Yes\".";
const std::string kStillQuestion =
    "ask[Kelvara|Yes]: DMM is still in \"Update Mode\" . You may click \"Yes\" to proceed the "
    "Firmware update or click \"No\" to leave the program.\n";
// This is the identity shown when the simulated meter answers from its bootloader instead of its
// normal firmware.
const std::string kBootIdnStatus = "status: KELVARA,KDM-6500 update,ZOD\n\nvid=0x3A5C  pid=0x7730";
const std::string kProgressHead =
    "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n";
// Each finished processor appends one of these lines to kProgressHead. The status grows line by
// line, and a failure line is added after the last success.
const std::string kFirstDone = "The first file load complete.\n";
const std::string kSecondDone = "The second file load complete.\n";
const std::string kThirdDone = "The third file load complete.\n";
const std::string kFinish = "\nmeter update finish.\nPlease restart the meter.";

enum class Link { Closed, Open, Locked };

MeterConfig normalMeter() {
    return {};
}

// Start-up can still find an instrument here, while select() finds no meter among the enumerated
// resources.
MeterConfig meterAbsentBesideOther() {
    MeterConfig config;
    config.present = false;
    config.others.push_back({"USB0::0x0957::0x1798::MY54321::INSTR", "OTHER,SCOPE,1,1.0\n"});
    return config;
}

// When bootable is false, the meter stays in update mode after a power cycle. Step9_4 then expects
// the "still in Update Mode" question.
MeterConfig meterInBootloader(bool bootable) {
    MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = bootable;
    return config;
}

// The fault carries its kind, the command it is tied to and an occurrence count that defaults to
// 1. Step15 passes 2 for "*idn?\n".
MeterConfig meterWithFault(sim::FaultKind kind, std::string command, int occurrence = 1) {
    MeterConfig config;
    sim::Fault fault;
    fault.kind = kind;
    fault.command = std::move(command);
    fault.occurrence = occurrence;
    config.faults.push_back(fault);
    return config;
}

// This fault is tied to a frame number instead of a command. With frame 5,
// Step17Lpc2103FrameRefused fails during the second file load.
MeterConfig meterWithFrameFault(int frame) {
    MeterConfig config;
    sim::Fault fault;
    fault.kind = sim::FaultKind::AcceptanceClear;
    fault.frame = frame;
    config.faults.push_back(fault);
    return config;
}

std::optional<std::string> standardFile() {
    return writePackageFile(standardPackage());
}

std::optional<std::string> packageWithVersions(Versions versions) {
    return writePackageFile(standardPackage(versions));
}

// Answers the questions in order and does `action` when the question starting with `trigger`
// is shown (the person at the bench).
std::function<void(Bench&)> answer(std::vector<Answer> answers, std::string trigger = {},
                                   std::function<void(Bench&)> action = {}) {
    // answers, trigger and action are captured by value, so the returned script stays usable after
    // answer() returns. The question hook holds a pointer to the bench it was applied to.
    return [answers, trigger, action](Bench& bench) {
        bench.ui.answers.assign(answers.begin(), answers.end());
        // Without an action, onQuestion stays unset and the questions are only answered.
        if (!action) return;
        Bench* at = &bench;
        bench.ui.onQuestion = [at, trigger, action](std::string_view text) {
            // This is a prefix match, so "DMM: " hits the confirmation and "Please cycle" the
            // power-cycle question. The action runs before the answer is popped.
            if (text.substr(0, trigger.size()) == trigger) action(*at);
        };
    };
}

void unplug(Bench& bench) {
    bench.meter.unplug();
}
void powerCycle(Bench& bench) {
    bench.meter.powerCycle();
}

struct StopCase {
    const char* name;
    std::function<MeterConfig()> meter;
    std::function<std::optional<std::string>()> package;  // empty: the dialog is cancelled
    std::function<void(Bench&)> script;
    std::vector<std::string> events;  // everything select() shows, in order
    // This is the value retryFlag() must report after select(). It is 0 for a cancelled dialog and
    // for declining to continue in update mode, and 1 for the other stops.
    int retryFlag;
    Link link;
    bool switched;  // the meter was told to enter update mode
    MeterState state;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StopCase> stopCases() {
    // An empty optional makes chooseFile log "file: cancelled" and return nothing.
    const auto noPackage = [] { return std::optional<std::string>(); };
    // The path is never written, so opening it fails and Step4 expects "The file open fail".
    const auto missingFile = [] { return std::optional<std::string>(packagePath("missing.pak")); };
    const auto confirmed = kConfirmQuestion + " -> Yes";
    return {
        {"Step2MeterNotFound",
         meterAbsentBesideOther,
         standardFile,
         answer({}),
         {kOpenWarning, kMeterMissing},
         1,
         Link::Closed,
         false,
         MeterState::Unchanged},
        {"Step3DialogCancelled",
         normalMeter,
         noPackage,
         answer({}),
         {"file: cancelled", "select: enabled"},
         0,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step4FileMissing",
         normalMeter,
         missingFile,
         answer({}),
         {"file: chosen", "status: The file open fail\nPlease update again."},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step9_2MeterGoneAfterPowerCycle",
         [] { return meterInBootloader(true); },
         standardFile,
         answer({Answer::Yes}, "Please cycle", unplug),
         {"file: chosen", kBootIdnStatus, kCycleQuestion + " -> Yes", kOpenWarning,
          "status: The procedure is finish.\nPlease click \"Exit\" button.", "select: disabled"},
         1,
         Link::Closed,
         false,
         MeterState::UpdateMode},
        {"Step9_4StillInUpdateModeNo",
         [] { return meterInBootloader(false); },
         standardFile,
         answer({Answer::Yes, Answer::No}, "Please cycle", powerCycle),
         {"file: chosen", kBootIdnStatus, kCycleQuestion + " -> Yes", kStillQuestion + " -> No",
          "status: ", "select: disabled"},
         0,
         Link::Open,
         false,
         MeterState::UpdateMode},
        {"Step10OtherMeterModel",
         normalMeter,
         [] {
             // Every entry is retargeted to product 0x7731, so none matches the meter's 0x7730.
             // The box then matches the one for a package with no entries (next case).
             auto package = standardPackage();
             for (auto& entry : package.entries) entry.productId = "0x7731";
             return std::optional<std::string>(writePackageFile(package));
         },
         answer({}),
         {"file: chosen", kIdnStatus, kPrompt, "box[Kelvara]: The VID and PID is different.",
          kNotFinish},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step10PackageWithoutEntries",
         normalMeter,
         [] { return std::optional<std::string>(writePackageFile({})); },
         answer({}),
         {"file: chosen", kIdnStatus, kPrompt, "box[Kelvara]: The VID and PID is different.",
          kNotFinish},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step11MeterNewer",
         normalMeter,
         [] {
             // The package is older than the meter's 01.10 firmware, so the run stops with a box
             // whose caption is empty.
             return packageWithVersions({"01.09", "03", "06"});
         },
         answer({}),
         {"file: chosen", kIdnStatus, kPrompt,
          "box[]: The system version of meter is more advance then the file you select."},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step12ConfirmationNo",
         normalMeter,
         standardFile,
         answer({Answer::No}),
         {"file: chosen", kIdnStatus, kPrompt, kConfirmQuestion + " -> No", kNotFinish},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step13MeterGoneAfterConfirmation",
         normalMeter,
         standardFile,
         answer({Answer::Yes}, "DMM: ", unplug),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, kOpenWarning, kMeterMissing},
         1,
         Link::Closed,
         false,
         MeterState::Unchanged},
        {"Step15UpdateModeNotReached",
         [] { return meterWithFault(sim::FaultKind::Timeout, "*idn?\n", 2); },
         standardFile,
         answer({Answer::Yes}),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, "status: start update...",
          "status: USB0::0x3A5C::0x7730::KV23A17::INSTR\nupdate fail.\nPlease restart the "
          "procedure."},
         1,
         Link::Open,
         false,
         MeterState::Unchanged},
        {"Step17Lpc2148EraseRefused",
         [] { return meterWithFault(sim::FaultKind::AcceptanceClear, "erase_m0917\n"); },
         standardFile,
         answer({Answer::Yes}),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, "status: start update...",
          "status: " + kProgressHead,
          "status: " + kProgressHead +
              "The first file load fail.\nThe update is fail.\nPlease update again.\n"},
         1,
         Link::Locked,
         true,
         MeterState::UpdateMode},
        {"Step17Lpc2103FrameRefused",
         [] { return meterWithFrameFault(5); },
         standardFile,
         answer({Answer::Yes}),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, "status: start update...",
          "status: " + kProgressHead, "status: " + kProgressHead + kFirstDone,
          "status: " + kProgressHead + kFirstDone +
              "The second file load fail.\nThe update is fail.\nPlease update again.\n"},
         1,
         Link::Locked,
         true,
         MeterState::UpdateMode},
        {"Step17PanelEraseTimedOut",
         [] { return meterWithFault(sim::FaultKind::Timeout, "erase_p\n"); },
         standardFile,
         answer({Answer::Yes}),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, "status: start update...",
          "status: " + kProgressHead, "status: " + kProgressHead + kFirstDone,
          "status: " + kProgressHead + kFirstDone + kSecondDone,
          "status: " + kProgressHead + kFirstDone + kSecondDone + "The third file load fail.\n"},
         1,
         Link::Locked,
         true,
         MeterState::UpdateMode},
        {"Step19Finished",
         normalMeter,
         standardFile,
         answer({Answer::Yes}),
         {"file: chosen", kIdnStatus, kPrompt, confirmed, "status: start update...",
          "status: " + kProgressHead, "status: " + kProgressHead + kFirstDone,
          "status: " + kProgressHead + kFirstDone + kSecondDone,
          "status: " + kProgressHead + kFirstDone + kSecondDone + kThirdDone,
          "status: " + kProgressHead + kFirstDone + kSecondDone + kThirdDone + kFinish},
         1,
         Link::Closed,
         true,
         MeterState::Updated},
    };
}

class WorkflowStops : public ::testing::TestWithParam<StopCase> {};

// One run per case: the bench is built from the case's meter, started, then scripted, and select()
// is called once. The case's events, flags, link state and meter state are all checked afterwards.
TEST_P(WorkflowStops, ShowsItsTextsAndLeavesLinkAndFlagAsDesigned) {
    const StopCase& c = GetParam();
    Bench bench(c.meter());
    bench.workflow.startUp();
    // Clearing the events here leaves only what select() shows, which is what StopCase::events
    // lists.
    bench.ui.events.clear();
    bench.ui.file = c.package();
    // The script runs after the file is set and before select(), queuing answers and any bench
    // action.
    c.script(bench);

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events, c.events);
    EXPECT_EQ(bench.workflow.retryFlag(), c.retryFlag);
    // Only the case named Step19Finished may report a finished run.
    EXPECT_EQ(bench.workflow.lastRunFinished(), std::string(c.name) == "Step19Finished");
    if (bench.ui.lastStatus() != "<none>") {
        EXPECT_EQ(bench.workflow.statusText(), bench.ui.lastStatus());
    }
    EXPECT_EQ(bench.meterOpen(), c.link != Link::Closed);
    if (c.link == Link::Closed) {
        EXPECT_FALSE(bench.managerOpen());
    }
    EXPECT_EQ(bench.locked(), c.link == Link::Locked);
    // switched is checked purely by whether "syst:update\n" appears among the bench's writes.
    EXPECT_EQ(bench.sent("syst:update\n"), c.switched);
    EXPECT_EQ(bench.workflow.lastMeterState(), c.state);
    EXPECT_FALSE(bench.workflow.lastRunInterrupted());
    // A leftover answer means a question the case expected was never shown.
    EXPECT_TRUE(bench.ui.answers.empty()) << "questions not asked";
}

INSTANTIATE_TEST_SUITE_P(Select, WorkflowStops, ::testing::ValuesIn(stopCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Start-up and exit -------------------------------------------------------------------------

TEST(WorkflowStartUp, WithAnyInstrumentPromptsForTheFileAndEnablesSelect) {
    Bench bench(
        meterAbsentBesideOther());  // any USB instrument will do; the meter is not looked for
    bench.workflow.startUp();
    EXPECT_EQ(bench.ui.events, (std::vector<std::string>{kPrompt, "select: enabled"}));
    // Start-up with any instrument reports "connect" and leaves the retry flag at 0.
    EXPECT_EQ(bench.workflow.lastLinkResult(), "connect");
    EXPECT_EQ(bench.workflow.retryFlag(), 0);
    // These are the waits recorded by the sleeper double: one of 500 ms, then two of 1000 ms.
    EXPECT_EQ(bench.sleeper.sleeps(), (std::vector<std::uint32_t>{500, 1000, 1000}));
}

TEST(WorkflowStartUp, WithNoInstrumentWarnsAndDisablesSelect) {
    MeterConfig config;
    config.present = false;
    Bench bench(config);
    bench.workflow.startUp();
    EXPECT_EQ(bench.ui.events,
              (std::vector<std::string>{"warning[Kelvara]: Can not find USBTMC device!\n",
                                        "status: ", "select: disabled"}));
    EXPECT_EQ(bench.workflow.lastLinkResult(), "disconnect");
    EXPECT_EQ(bench.workflow.statusText(), "");
    EXPECT_EQ(bench.sleeper.sleeps(), (std::vector<std::uint32_t>{500, 1000, 1000, 1000, 1000}));
}

TEST(WorkflowExit, ClosesTheLinkAndAsksNothing) {
    Bench bench(normalMeter());
    bench.workflow.startUp();
    bench.ui.file.reset();
    bench.workflow.select();  // cancelled: the meter stays open
    ASSERT_TRUE(bench.meterOpen());
    bench.ui.events.clear();

    bench.workflow.exit();

    EXPECT_TRUE(bench.ui.events.empty());
    // After exit() the link result reads "NONE", and both the meter and the resource manager are
    // closed.
    EXPECT_EQ(bench.workflow.lastLinkResult(), "NONE");
    EXPECT_FALSE(bench.meterOpen());
    EXPECT_FALSE(bench.managerOpen());
}

// --- Runs that depend on an earlier one ----------------------------------------------------------

TEST(WorkflowRetry, SecondPressWithMeterStillAbsentOnlyWarnsAgain) {
    Bench bench(meterAbsentBesideOther());
    bench.workflow.startUp();
    bench.ui.file = standardFile();
    // The first press fails to find the meter and sets the retry flag. The second press below must
    // repeat only the warning.
    bench.workflow.select();
    bench.ui.events.clear();

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events, std::vector<std::string>{kOpenWarning});
    // The status keeps the missing-meter text from the first press, even though the second press
    // set no status of its own.
    EXPECT_EQ(bench.workflow.statusText(), kMeterMissing.substr(8));
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    EXPECT_FALSE(bench.meterOpen());
    EXPECT_TRUE(bench.meter.transcript().writes().empty()) << "no other instrument is ever opened";
}

TEST(WorkflowRetry, PressAfterARefusalReopensAndUpdates) {
    Bench bench(normalMeter());
    bench.workflow.startUp();
    bench.ui.file = standardFile();
    bench.ui.answers = {Answer::No};
    // Answering No to the confirmation stops the first run with retryFlag 1 and the meter left
    // open.
    bench.workflow.select();
    ASSERT_EQ(bench.workflow.retryFlag(), 1);
    bench.sleeper.clear();
    bench.ui.file = standardFile();
    // The second press needs the file and a Yes answer again, because the first press consumed its
    // answer.
    bench.ui.answers = {Answer::Yes};

    bench.workflow.select();

    EXPECT_TRUE(bench.workflow.lastRunFinished());
    // The quiet re-check and the run's own open each wait 500 ms and then 1000 ms for the find.
    const std::vector<std::uint32_t> firstSleeps(bench.sleeper.sleeps().begin(),
                                                 bench.sleeper.sleeps().begin() + 4);
    EXPECT_EQ(firstSleeps, (std::vector<std::uint32_t>{500, 1000, 500, 1000}));
}

}  // namespace
}  // namespace kelvara::doubles
