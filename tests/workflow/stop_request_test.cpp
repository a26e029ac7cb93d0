// SPDX-License-Identifier: Apache-2.0
// A run asked to stop (Ctrl-C, a signal, the window closed): it ends after the exchange under way,
// says what state the meter is in, and a second run finishes what the first left.
#include <gtest/gtest.h>

#include "platform/stop_request.h"
#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

const std::string kProgressHead =
    "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n";
// Both the status line and the box show this text when the stop lands before the switch into
// update mode. Tests 308 and 322 pair it with MeterState::Unchanged.
const std::string kStoppedUnchanged =
    "The update was stopped on request before the meter was switched into update mode.\n"
    "The meter was not changed. Start the update again when you are ready.";

// Hands the workflow a pointer to its own StopRequest before startUp. It then points the file
// dialog at a freshly written standard package and clears startUp's events, so each test sees only
// what select() shows.
struct StoppableBench {
    StoppableBench() : bench(sim::MeterConfig{}) {
        bench.workflow.setStopRequest(&stop);
        bench.workflow.startUp();
        bench.ui.file = writePackageFile(standardPackage());
        bench.ui.events.clear();
    }
    // Reads the simulated flash flag for one processor, to show that a stop left the later
    // processors unerased.
    [[nodiscard]] bool erased(TargetId target) { return bench.meter.flash(target).erased; }

    // Members are built in declaration order and torn down in reverse. Declared before bench, stop
    // exists before the workflow gets its address and outlives the workflow.
    StopRequest stop;
    Bench bench;
};

// With the request already set, select() sends nothing to the meter; the empty write list proves
// the meter was never asked anything.
TEST(StopRequest, SetBeforeTheRunEndsItBeforeTheMeterIsAskedAnything) {
    StoppableBench run;
    run.stop.request();

    run.bench.workflow.select();

    EXPECT_EQ(run.bench.ui.events,
              (std::vector<std::string>{"status: " + kStoppedUnchanged,
                                        "box[Kelvara]: " + kStoppedUnchanged}));
    EXPECT_TRUE(run.bench.writes().empty());
    EXPECT_TRUE(run.bench.workflow.lastRunInterrupted());
    EXPECT_EQ(run.bench.workflow.lastMeterState(), MeterState::Unchanged);
}

TEST(StopRequest, DuringTheConfirmationEndsTheRunBeforeTheSwitch) {
    StoppableBench run;
    run.bench.ui.answers = {Answer::Yes};
    // onQuestion runs before the scripted answer is taken, so the stop arrives while the
    // confirmation is on screen. Even with Yes as the answer, "syst:update\n" must not go out and
    // the meter stays Normal.
    run.bench.ui.onQuestion = [&run](std::string_view) { run.stop.request(); };

    run.bench.workflow.select();

    EXPECT_EQ(run.bench.workflow.statusText(), kStoppedUnchanged);
    EXPECT_FALSE(run.bench.sent("syst:update\n"));
    EXPECT_EQ(run.bench.meter.mode(), sim::MeterMode::Normal);
    EXPECT_TRUE(run.bench.workflow.lastRunInterrupted());
    EXPECT_EQ(run.bench.workflow.lastMeterState(), MeterState::Unchanged);
}

TEST(StopRequest, WhileLpc2148IsProgrammedEndsBetweenTwoFramesAndASecondRunFinishes) {
    StoppableBench run;
    run.bench.ui.answers = {Answer::Yes};
    run.bench.ui.onProgress = [&run](const ProgressStep& step) {
        // The request is raised from inside the progress callback after the first reported LPC2148
        // frame. The workflow only acts on it at its next check, which lies between two frames.
        if (step.processor == "LPC2148" && step.done == 1) run.stop.request();
    };

    run.bench.workflow.select();

    const std::string stopped =
        "The update was stopped on request.\nThe meter waits in update mode with its LPC2148 "
        "partly programmed.\nRun the update again with the same file to finish it.";
    EXPECT_EQ(run.bench.workflow.statusText(), kProgressHead + "\n" + stopped);
    EXPECT_EQ(run.bench.ui.events.back(), "box[Kelvara]: " + stopped);
    EXPECT_TRUE(run.bench.workflow.lastRunInterrupted());
    EXPECT_FALSE(run.bench.workflow.lastRunFinished());
    EXPECT_EQ(run.bench.workflow.lastMeterState(), MeterState::UpdateMode);
    // One walked frame went out; the next one and the held-back first frame did not.
    const auto& lpc2148 = run.bench.meter.flash(TargetId::Lpc2148);
    EXPECT_EQ(lpc2148.writeOrder, (std::vector<std::uint32_t>{0x10100}));
    EXPECT_FALSE(run.erased(TargetId::Lpc2103));
    EXPECT_FALSE(run.erased(TargetId::Panel));
    EXPECT_EQ(run.bench.keys.calls(), 0) << "nobody waits at the console after a stop";
    EXPECT_NE(run.bench.log.text().find("--> stopped on request\n"), std::string::npos);

    // The next run finds the meter in its bootloader and finishes.
    run.stop.reset();
    // Without clearing the hook, the second run would stop itself again at its first LPC2148
    // frame.
    run.bench.ui.onProgress = {};
    run.bench.ui.answers = {Answer::Yes, Answer::Yes};
    // Two Yes answers are queued; the power cycle happens only when the question starting with
    // "Please cycle" appears.
    run.bench.ui.onQuestion = [&run](std::string_view text) {
        if (text.rfind("Please cycle", 0) == 0) run.bench.meter.powerCycle();
    };
    run.bench.workflow.select();

    EXPECT_TRUE(run.bench.workflow.lastRunFinished());
    EXPECT_EQ(run.bench.workflow.lastMeterState(), MeterState::Updated);
    // Every entry's flash must equal its expected image. This includes the LPC2148 left partly
    // written and the two processors the first run never reached.
    for (const auto& entry : standardPackage().entries) {
        EXPECT_EQ(run.bench.meter.flash(entry.target).blocks, sim::expectedFlash(entry))
            << entry.name;
    }
}

TEST(StopRequest, BetweenTwoProcessorsNamesNoneAsPartlyProgrammed) {
    StoppableBench run;
    run.bench.ui.answers = {Answer::Yes};
    run.bench.ui.onProgress = [&run](const ProgressStep& step) {
        // done == total fires after LPC2148's last frame. So the stop falls before LPC2103 starts,
        // and the message names no processor as partly programmed.
        if (step.processor == "LPC2148" && step.done == step.total) run.stop.request();
    };

    run.bench.workflow.select();

    EXPECT_EQ(run.bench.workflow.statusText(),
              kProgressHead +
                  "The first file load complete.\n\nThe update was stopped on request.\n"
                  "The meter waits in update mode.\nRun the update again with the same file to "
                  "finish it.");
    EXPECT_FALSE(run.erased(TargetId::Lpc2103));
    EXPECT_EQ(run.bench.workflow.lastMeterState(), MeterState::UpdateMode);
}

}  // namespace
}  // namespace kelvara::doubles
