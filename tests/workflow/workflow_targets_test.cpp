// SPDX-License-Identifier: Apache-2.0
// The programming phase seen from the workflow: which processors are programmed, the texts each
// adds, progress under the processors' names, the flash afterwards, and a meter found in its
// bootloader.
#include <gtest/gtest.h>

#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

// Checks the programming phase as the workflow drives it: which processors get programmed, the
// status texts and progress reported on the way, the flash left behind, and meters that start in
// their bootloader. Workbench starts the workflow once. Each select then writes a package, scripts
// the answers, clears the recorded events and runs the workflow's select, so event indices count
// from that select. kProgressHead is how the status text begins once update mode is entered: the
// meter's identity, a blank line, the resource and another blank line.
const std::string kProgressHead =
    "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n";
// The closing text of a finished run, appended after the processors' texts.
const std::string kFinish = "\nmeter update finish.\nPlease restart the meter.";

// startUp runs in the constructor, so every select goes to a started workflow.
struct Workbench {
    explicit Workbench(sim::MeterConfig config = {}) : bench(std::move(config)) {
        bench.workflow.startUp();
    }

    // Answers are consumed in order, one per question. Clearing the events makes the checks see
    // only this select.
    void select(const sim::PackageDescription& package, std::vector<Answer> answers) {
        bench.ui.file = writePackageFile(package);
        bench.ui.answers.assign(answers.begin(), answers.end());
        bench.ui.events.clear();
        bench.workflow.select();
    }

    Bench bench;
};

// A programmed processor must have been erased and must hold exactly the blocks that
// sim::expectedFlash derives from the entry's bytes.
void expectFlashHolds(Bench& bench, const sim::EntryDescription& entry) {
    const auto& flash = bench.meter.flash(entry.target);
    EXPECT_TRUE(flash.erased) << entry.name;
    EXPECT_EQ(flash.blocks, sim::expectedFlash(entry)) << entry.name;
}

// The single Yes answers the confirmation question. No key wait is asked for on success, unlike
// the failed run further down, which asks for one.
TEST(WorkflowTargets, CompleteRunProgramsEveryProcessorWithThePackagesBytes) {
    Workbench run;
    const auto package = standardPackage();
    run.select(package, {Answer::Yes});

    ASSERT_TRUE(run.bench.workflow.lastRunFinished());
    for (const auto& entry : package.entries) expectFlashHolds(run.bench, entry);
    EXPECT_EQ(run.bench.meter.mode(), sim::MeterMode::Bootloader)
        << "nothing takes it out of update mode";
    EXPECT_EQ(run.bench.workflow.lastLinkResult(), "NONE");
    EXPECT_EQ(run.bench.keys.calls(), 0);
}

TEST(WorkflowTargets, CompleteRunTalksToTheMeterInThisOrder) {
    Workbench run;
    run.select(standardPackage(), {Answer::Yes});

    // Every frame write begins with the byte 0xAB. Dropping those leaves only the command writes.
    auto writes = run.bench.writes();
    // Frames are checked by the flash; here the commands around them.
    std::erase_if(writes, [](const std::string& w) {
        return !w.empty() && static_cast<unsigned char>(w[0]) == 0xAB;
    });
    EXPECT_EQ(writes,
              (std::vector<std::string>{"syst:board?", "syst:board?",
                                        "syst:board?",    // cataloguing, one per entry
                                        "L0", "*idn?\n",  // identity
                                        "*idn?\n", "syst:update\n", "*idn?\n",  // into update mode
                                        "erase_m0917\n", "erase_am", "erase_p\n"}));
}

// Collapses consecutive steps of one processor into its name, giving the order in which processors
// reported. LPC2148 starts at 0 of its 3 frames and the panel ends at 2 of 2.
TEST(WorkflowTargets, ProgressIsForwardedUnderEachProcessorsName) {
    Workbench run;
    run.select(standardPackage(), {Answer::Yes});

    const auto& progress = run.bench.ui.progress;
    std::vector<std::string> seen;
    for (const auto& step : progress) {
        if (seen.empty() || seen.back() != step.processor) seen.push_back(step.processor);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"LPC2148", "LPC2103", "PANEL"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().processor, "LPC2148");
    EXPECT_EQ(progress.front().done, 0);
    EXPECT_EQ(progress.front().total, 3);
    EXPECT_EQ(progress.back().processor, "PANEL");
    EXPECT_EQ(progress.back().done, 2);
    EXPECT_EQ(progress.back().total, 2);
}

// One row of the target table. change edits the standard package before it is written, and
// programmed lists the processors whose flash must end up erased.
struct TargetCase {
    const char* name;
    std::function<void(sim::PackageDescription&)> change;
    std::string progress;               // what the processors add to the status text, in order
    std::vector<std::string> statuses;  // the status texts after update mode was entered
    std::vector<TargetId> programmed;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkflowTargetTable : public ::testing::TestWithParam<TargetCase> {};

// Statuses are collected from the first event that equals exactly the progress head onward. The
// substr removes the 8 characters of "status: " and the head, leaving only what the processors
// added. In the table's texts, a blank before the period marks the processor that had no image.
TEST_P(WorkflowTargetTable, AddsEachProcessorsTextAndProgramsOnlyWhatItShould) {
    const TargetCase& c = GetParam();
    auto package = standardPackage();
    c.change(package);
    Workbench run;
    run.select(package, {Answer::Yes});

    ASSERT_TRUE(run.bench.workflow.lastRunFinished());
    EXPECT_EQ(run.bench.workflow.statusText(), kProgressHead + c.progress + kFinish);
    std::vector<std::string> statuses;
    // Statuses before update mode, such as the select prompt, are ignored until the head appears.
    bool started = false;
    for (const auto& event : run.bench.ui.events) {
        if (event == "status: " + kProgressHead) started = true;
        if (started && event.rfind("status: ", 0) == 0)
            statuses.push_back(event.substr(8 + kProgressHead.size()));
    }
    EXPECT_EQ(statuses, c.statuses);
    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        const bool expected =
            std::find(c.programmed.begin(), c.programmed.end(), target) != c.programmed.end();
        // The erased flag tells whether a processor was programmed at all.
        EXPECT_EQ(run.bench.meter.flash(target).erased, expected) << static_cast<int>(target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Select, WorkflowTargetTable,
    ::testing::Values(
        TargetCase{"NoPanelImage",
                   [](auto& p) { p.entries.pop_back(); },
                   "The first file load complete.\nThe second file load complete.\n"
                   "The third file load complete .\n",
                   // The no-image text is shown with the next status write, here the final one.
                   {"", "The first file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n"
                    "The third file load complete .\n" +
                        kFinish},
                   {TargetId::Lpc2148, TargetId::Lpc2103}},
        TargetCase{"NoLpc2148Image",
                   // Without an LPC2148 version the gate would refuse; a test build skips it.
                   [](auto& p) {
                       // Removing the first entry drops the LPC2148 image, so the front entry is
                       // now LPC2103's. Giving it "T03" makes the gate skip the comparison.
                       p.entries.erase(p.entries.begin());
                       p.entries.front().version = "T03";
                   },
                   "The first file load complete .\nThe second file load complete.\n"
                   "The third file load complete.\n",
                   {"", "The first file load complete .\nThe second file load complete.\n",
                    "The first file load complete .\nThe second file load complete.\n"
                    "The third file load complete.\n",
                    "The first file load complete .\nThe second file load complete.\n"
                    "The third file load complete.\n" +
                        kFinish},
                   {TargetId::Lpc2103, TargetId::Panel}},
        TargetCase{"PanelVersionEqualToMeterIsSkipped",
                   [](auto& p) { p.entries.back().version = "05"; },
                   "The first file load complete.\nThe second file load complete.\n"
                   "The third file load complete.\n",
                   {"", "The first file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n"
                    "The third file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n"
                    "The third file load complete.\n" +
                        kFinish},
                   {TargetId::Lpc2148, TargetId::Lpc2103}},
        TargetCase{"PanelSlightlyNewerIsProgrammed",
                   [](auto& p) { p.entries.back().version = "05.01"; },
                   "The first file load complete.\nThe second file load complete.\n"
                   "The third file load complete.\n",
                   {"", "The first file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n"
                    "The third file load complete.\n",
                    "The first file load complete.\nThe second file load complete.\n"
                    "The third file load complete.\n" +
                        kFinish},
                   {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- A meter found in its bootloader -------------------------------------------------------------

const std::string kCycle = "Please cycle the power of DMM and then click \"Yes\".";

// Returns a Workbench whose meter starts in its bootloader; startUp already ran inside its
// constructor. lpc2148Bootable decides whether a power cycle brings the meter back to its
// firmware, which is how the two update-mode tests below differ.
Workbench bootloaderWorkbench(bool bootable) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = bootable;
    return Workbench(config);
}

// The callback sees every question but cycles the meter's power only for the cycle question. It
// keeps a raw pointer, so the Bench must outlive any question asked after this.
void powerCycleWhenAsked(Bench& bench) {
    Bench* at = &bench;
    bench.ui.onQuestion = [at](std::string_view text) {
        if (text == kCycle) at->meter.powerCycle();
    };
}

TEST(WorkflowUpdateMode, MeterBackInItsFirmwareGoesThroughTheNormalGate) {
    // Both answers to the cycle question must give the same run.
    for (const Answer toCycleQuestion : {Answer::Yes, Answer::No}) {  // the answer is not examined
        Workbench run = bootloaderWorkbench(true);
        powerCycleWhenAsked(run.bench);
        run.select(standardPackage(), {toCycleQuestion, Answer::Yes});

        const auto& events = run.bench.ui.events;
        ASSERT_GE(events.size(), 6U);
        // In update mode the status shows the bootloader's identity and the vendor and product ids
        // instead of the firmware identity.
        EXPECT_EQ(events[1], "status: KELVARA,KDM-6500 update,ZOD\n\nvid=0x3A5C  pid=0x7730");
        EXPECT_EQ(events[2].rfind("ask[Kelvara|Yes]: " + kCycle, 0), 0U);
        EXPECT_EQ(events[3],
                  "status: Please click \"select\" button and choose a DMM update file.\n");
        // The new identity is the one confirmed.
        EXPECT_EQ(events[4],
                  "ask[Confirm Upgrade Details|No]: DMM: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
                  "Serial Number: KV23A17\nFirmware Version: 01.10.02.05\n\n\n"
                  "Would you like to update this DMM to Firmware Version:  01.11-03-06 -> Yes");
        EXPECT_TRUE(run.bench.workflow.lastRunFinished());
        EXPECT_EQ(run.bench.workflow.retryFlag(), 1);
    }
}

// With the LPC2148 unbootable, the power cycle leaves the meter in its bootloader. The second Yes
// answers the "still in Update Mode" question, and no confirmation question follows.
TEST(WorkflowUpdateMode, MeterStillInBootloaderWithYesIsUpdatedWithoutComparison) {
    Workbench run = bootloaderWorkbench(false);
    powerCycleWhenAsked(run.bench);
    // Older than the meter's firmware: no comparison is made in update mode.
    const auto package = standardPackage({"01.00", "01", "01"});
    run.select(package, {Answer::Yes, Answer::Yes});

    const std::vector<std::string> expectedStart{
        "file: chosen",
        "status: KELVARA,KDM-6500 update,ZOD\n\nvid=0x3A5C  pid=0x7730",
        "ask[Kelvara|Yes]: " + kCycle + " -> Yes",
        "ask[Kelvara|Yes]: DMM is still in \"Update Mode\" . You may click \"Yes\" to proceed the "
        "Firmware update or click \"No\" to leave the program.\n -> Yes",
        "status: Please click \"select\" button and choose a DMM update file.\n",
        "box[]: The system version will update to 01.00",
        "status: start update..."};
    const auto& events = run.bench.ui.events;
    ASSERT_GE(events.size(), expectedStart.size());
    // Only the first seven events are fixed; the rest belong to programming.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 7), expectedStart);
    // In update mode the meter's fourth group reads "0": the panel's "01" is newer.
    EXPECT_EQ(run.bench.workflow.statusText(),
              "KELVARA,KDM-6500 update,ZOD\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n"
              "The first file load complete.\nThe second file load complete.\n"
              "The third file load complete.\n" +
                  kFinish);
    // The meter already was in update mode, so the command that enters it is never sent.
    EXPECT_FALSE(run.bench.sent("syst:update\n")) << "already in update mode";
    for (const auto& entry : package.entries) expectFlashHolds(run.bench, entry);
}

// Clearing acceptance at frame 2 keeps the LPC2148 unbootable, so the first run fails, waits for
// one key and leaves the meter in its bootloader. The second run then goes the update-mode way, as
// in the test above: one Yes for the cycle question and one for the update-mode question.
TEST(WorkflowUpdateMode, FailedRunLeavesMeterInBootloaderAndNextRunOffersTheUpdateAgain) {
    sim::MeterConfig config;
    sim::Fault fault;
    fault.kind = sim::FaultKind::AcceptanceClear;
    fault.frame = 2;  // LPC2148 stays unbootable
    config.faults.push_back(fault);
    Workbench run(config);
    run.select(standardPackage(), {Answer::Yes});
    ASSERT_FALSE(run.bench.workflow.lastRunFinished());
    ASSERT_EQ(run.bench.keys.calls(), 1);
    powerCycleWhenAsked(run.bench);

    run.select(standardPackage(), {Answer::Yes, Answer::Yes});

    EXPECT_TRUE(run.bench.workflow.lastRunFinished());
    // The second run rewrites the LPC2148 flash completely, replacing what the failed run left
    // there.
    EXPECT_EQ(run.bench.meter.flash(TargetId::Lpc2148).blocks,
              sim::expectedFlash(standardPackage().entries[0]));
}

}  // namespace
}  // namespace kelvara::doubles
