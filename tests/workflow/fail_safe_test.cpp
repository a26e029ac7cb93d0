// SPDX-License-Identifier: Apache-2.0
// Paths on which an update must stop before it can flash the wrong image or downgrade the meter:
// a failed board or identity query, a package with no image for this meter's board, a package
// changed on disk after it was checked, a VISA lock that is refused, and a second program on the
// same meter. Each case says what the user is told and that the meter was left as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "support/environment.h"
#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

using sim::FaultKind;

const std::string kIdnStatus =
    "status: KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730";
const std::string kPrompt =
    "status: Please click \"select\" button and choose a DMM update file.\n";
const std::string kProgressHead =
    "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n";
const std::string kCheckConnection =
    "\nThe meter was not changed. Check that the meter is switched on and its USB cable is "
    "plugged in, then start the update again.";

sim::Fault faultOn(FaultKind kind, std::string command, int occurrence = 1) {
    sim::Fault fault;
    fault.kind = kind;
    fault.command = std::move(command);
    fault.occurrence = occurrence;
    return fault;
}

// Nothing on the meter was erased or programmed, and it was never told to switch.
void expectMeterUntouched(Bench& bench) {
    EXPECT_FALSE(bench.sent("syst:update\n"));
    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        EXPECT_FALSE(bench.meter.flash(target).erased) << static_cast<int>(target);
    }
    EXPECT_EQ(bench.workflow.lastMeterState(), MeterState::Unchanged);
    EXPECT_FALSE(bench.workflow.lastRunFinished());
}

std::vector<std::string> refusedWith(const std::string& text, std::vector<std::string> before) {
    before.push_back("status: " + text);
    before.push_back("box[Kelvara]: " + text);
    return before;
}

// --- A failed exchange is never read as an answer ------------------------------------------------

struct ExchangeCase {
    const char* name;
    std::string identity;  // the meter's firmware identity
    std::vector<sim::Fault> faults;
    std::optional<std::string> boardReply;
    std::vector<std::string> events;  // everything select() shows
    std::vector<std::string> writes;  // everything sent to the meter
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

// A board-2 meter at 01.20 and a package at 01.11 with an image per board: a refusal is the only
// safe end of every case (a board code read as 0 picks board 1's image; an identity read as
// empty passes the gate and downgrades).
sim::PackageDescription twoBoardPackage() {
    sim::PackageDescription package = standardPackage({"01.11", "03", "06"});
    auto board1 = package.entries.front();
    board1.name = "fw2_main_b_1.bin";
    board1.image = imageBytes(3 * 256, 9);
    package.entries.insert(package.entries.begin(), board1);
    return package;
}

const std::string kNewerMeter = "KELVARA,KDM-6500,KV23A17,01.20.02.05\n";
const std::vector<std::string> kFourBoardQueries(4, "syst:board?");

std::vector<std::string> boardQueriesThen(std::vector<std::string> more) {
    std::vector<std::string> all = kFourBoardQueries;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

std::vector<ExchangeCase> exchangeCases() {
    const std::string boardHead = "The meter did not answer the board query (syst:board?): ";
    const std::string idnHead = "The meter did not answer the identity query (*idn?): ";
    return {
        {"BoardQueryTimesOut",
         kNewerMeter,
         {faultOn(FaultKind::Timeout, "syst:board?")},
         {},
         refusedWith(boardHead + "no reply came in time." + kCheckConnection, {"file: chosen"}),
         {"syst:board?"}},
        {"ThirdBoardQueryLosesTheMeter",
         kNewerMeter,
         {faultOn(FaultKind::ConnectionLost, "syst:board?", 3)},
         {},
         refusedWith(boardHead + "the connection to the meter was lost." + kCheckConnection,
                     {"file: chosen"}),
         {"syst:board?", "syst:board?", "syst:board?"}},
        {"BoardReplyFillsTheWholeRead",
         kNewerMeter,
         {},
         std::string(150, '2'),
         refusedWith(boardHead + "its reply was longer than expected." + kCheckConnection,
                     {"file: chosen"}),
         {"syst:board?"}},
        {"IdentityTimesOut",
         kNewerMeter,
         {faultOn(FaultKind::Timeout, "*idn?\n")},
         {},
         refusedWith(idnHead + "no reply came in time." + kCheckConnection, {"file: chosen"}),
         boardQueriesThen({"L0", "*idn?\n"})},
        {"IdentityLosesTheMeter",
         kNewerMeter,
         {faultOn(FaultKind::ConnectionLost, "*idn?\n")},
         {},
         refusedWith(idnHead + "the connection to the meter was lost." + kCheckConnection,
                     {"file: chosen"}),
         boardQueriesThen({"L0", "*idn?\n"})},
        {"IdentityCutShort",
         kNewerMeter,
         {faultOn(FaultKind::ShortReply, "*idn?\n")},
         {},
         refusedWith("The meter's reply to the identity query (*idn?) shows no firmware "
                     "version: \"KEL\"." +
                         kCheckConnection,
                     {"file: chosen"}),
         boardQueriesThen({"L0", "*idn?\n"})},
        {"IdentityWithoutVersion",
         "KELVARA,KDM-6500,KV23A17,\n",
         {},
         {},
         refusedWith("The meter's reply to the identity query (*idn?) shows no firmware "
                     "version: \"KELVARA,KDM-6500,KV23A17,\\x0A\"." +
                         kCheckConnection,
                     {"file: chosen"}),
         boardQueriesThen({"L0", "*idn?\n"})},
    };
}

class FailedExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(FailedExchange, StopsTheRunBeforeUpdateModeAndSaysTheMeterWasNotChanged) {
    const ExchangeCase& c = GetParam();
    sim::MeterConfig config;
    config.identity = c.identity;
    config.faults = c.faults;
    if (c.boardReply) config.boardReply = *c.boardReply;
    Bench bench(config);
    bench.workflow.startUp();
    bench.ui.events.clear();
    bench.ui.file = writePackageFile(twoBoardPackage());

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events, c.events);
    EXPECT_EQ(bench.writes(), c.writes);
    expectMeterUntouched(bench);
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    EXPECT_TRUE(bench.ui.answers.empty());
}

INSTANTIATE_TEST_SUITE_P(Select, FailedExchange, ::testing::ValuesIn(exchangeCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FailedExchange, TheSameMeterAnsweringAfterwardsIsUpdatedWithItsOwnBoardsImage) {
    sim::MeterConfig config;
    config.faults = {faultOn(FaultKind::Timeout, "syst:board?")};
    Bench bench(config);
    bench.workflow.startUp();
    const auto package = twoBoardPackage();
    bench.ui.file = writePackageFile(package);
    bench.workflow.select();
    ASSERT_EQ(bench.workflow.lastMeterState(), MeterState::Unchanged);

    bench.ui.answers = {Answer::Yes};
    bench.workflow.select();

    ASSERT_TRUE(bench.workflow.lastRunFinished());
    // Entry 2 is board 2's LPC2148 image; entry 1 (board 1) must not be in the flash.
    EXPECT_EQ(bench.meter.flash(TargetId::Lpc2148).blocks, sim::expectedFlash(package.entries[1]));
    EXPECT_EQ(bench.workflow.lastMeterState(), MeterState::Updated);
}

// --- Versions and images that fit the meter -----------------------------------------------------

TEST(BoardFit, EntriesForAProcessorButNoneForThisBoardStopTheRun) {
    Bench bench(sim::MeterConfig{});  // board 2
    bench.workflow.startUp();
    bench.ui.events.clear();
    auto package = standardPackage();
    package.entries[0].name = "fw2_main_b_1.bin";
    auto board3 = package.entries[0];
    board3.name = "fw2_main_b_3.bin";
    package.entries.push_back(board3);
    bench.ui.file = writePackageFile(package);

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events,
              refusedWith("The update file holds images for the LPC2148, but none for this "
                          "meter's board (board 2).\nThe meter was not changed. Please choose the "
                          "update file made for this meter.",
                          {"file: chosen", kIdnStatus, kPrompt}));
    expectMeterUntouched(bench);
}

TEST(BoardFit, AProcessorWithoutAnyEntryIsNotComparedByTheGate) {
    Bench bench(sim::MeterConfig{});  // 01.10.02.05: its third group "02" is above an empty text
    bench.workflow.startUp();
    auto package = standardPackage();
    package.entries.erase(package.entries.begin() + 1);  // no LPC2103 entry at all
    bench.ui.file = writePackageFile(package);
    bench.ui.answers = {Answer::Yes};

    bench.workflow.select();

    ASSERT_TRUE(bench.workflow.lastRunFinished()) << bench.workflow.statusText();
    EXPECT_FALSE(bench.meter.flash(TargetId::Lpc2103).erased);
    EXPECT_NE(bench.workflow.statusText().find("The second file load complete .\n"),
              std::string::npos);
}

TEST(BoardFit, TheOtherProcessorIsStillCompared) {
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    auto package = standardPackage({"01.11", "01", "06"});  // LPC2103 01 is older than 02
    package.entries.erase(package.entries.begin());         // no LPC2148 entry at all
    bench.ui.file = writePackageFile(package);

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events.back(),
              "box[]: The system version of meter is more advance then the file you select.");
    expectMeterUntouched(bench);
}

// --- Damaged data checked where it matters -------------------------------------------------------

std::string packageWithBrokenPanelFrame(const std::string& panelVersion) {
    auto bytes = sim::buildPackage(standardPackage({"01.11", "03", panelVersion}));
    // Entry 3 (the panel) starts after the header, three records and entries of 862 and 598
    // bytes; its second 38-byte frame 70 + 38 bytes into it.
    bytes[516 + 3 * 520 + 862 + 598 + 70 + 38] = 0x00;
    return writeBytes(bytes, "panel" + panelVersion + ".pak");
}

TEST(DamagedImage, APanelImageThePanelTestSkipsIsNoReasonToRefuse) {
    Bench bench(sim::MeterConfig{});  // the meter's panel group is "05"
    bench.workflow.startUp();
    bench.ui.file = packageWithBrokenPanelFrame("05");
    bench.ui.answers = {Answer::Yes};

    bench.workflow.select();

    ASSERT_TRUE(bench.workflow.lastRunFinished()) << bench.workflow.statusText();
    EXPECT_FALSE(bench.meter.flash(TargetId::Panel).erased);
}

TEST(DamagedImage, APanelImageThatWouldBeProgrammedIsRefusedBeforeTheQuestion) {
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    bench.ui.events.clear();
    bench.ui.file = packageWithBrokenPanelFrame("06");

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events,
              refusedWith("The update file is damaged and was not used:\nEntry 3 "
                          "(\"fw1_panel_b_2.bin\") at file offset 3644: frame 2 does not begin "
                          "with 0xAB.\nThe meter was not changed. Please choose a sound update "
                          "file.",
                          {"file: chosen", kIdnStatus, kPrompt}));
    expectMeterUntouched(bench);
}

TEST(DamagedImage, AFileReplacedAfterTheStartIsNoticedBeforeItsProcessorIsErased) {
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    const auto original = standardPackage();
    const std::string path = writePackageFile(original);
    auto replacement = standardPackage();
    replacement.entries[0].image = imageBytes(3 * 256, 99);  // same size, other bytes
    bench.ui.file = path;
    bench.ui.answers = {Answer::Yes};
    bench.ui.onStatus = [&](std::string_view text) {
        if (text == "start update...") writeBytes(sim::buildPackage(replacement), "package.pak");
    };
    bench.ui.events.clear();

    bench.workflow.select();

    const std::string reason =
        "The update file changed on disk after it was checked, so the LPC2148 was not erased; "
        "the meter waits in update mode.\nPut the original file back, or choose a sound one, "
        "and run the update again to finish it.";
    const std::string failed =
        kProgressHead + "The first file load fail.\nThe update is fail.\nPlease update again.\n";
    ASSERT_GE(bench.ui.events.size(), 2U);
    EXPECT_EQ(bench.ui.events[bench.ui.events.size() - 2], "status: " + failed + reason);
    EXPECT_EQ(bench.ui.events.back(), "box[Kelvara]: " + reason);
    EXPECT_FALSE(bench.sent("erase_m0917\n"));
    EXPECT_FALSE(bench.meter.flash(TargetId::Lpc2148).erased);
    EXPECT_EQ(bench.meter.mode(), sim::MeterMode::Bootloader);
    EXPECT_EQ(bench.workflow.lastMeterState(), MeterState::UpdateMode);
    EXPECT_NE(bench.log.text().find("--> entry 1 is not the image that was checked!\n"),
              std::string::npos);

    // With the original file back, the next run finishes (the meter, still bootable, comes back
    // in its firmware after the power cycle).
    writeBytes(sim::buildPackage(original), "package.pak");
    bench.ui.onStatus = {};
    bench.ui.answers = {Answer::Yes, Answer::Yes};
    bench.ui.onQuestion = [&](std::string_view text) {
        if (text.rfind("Please cycle", 0) == 0) bench.meter.powerCycle();
    };
    bench.workflow.select();

    ASSERT_TRUE(bench.workflow.lastRunFinished()) << bench.workflow.statusText();
    for (const auto& entry : original.entries) {
        EXPECT_EQ(bench.meter.flash(entry.target).blocks, sim::expectedFlash(entry)) << entry.name;
    }
}

// --- One update per meter ------------------------------------------------------------------------

const std::string kBusy =
    "Another Kelvara program is updating the meter USB0::0x3A5C::0x7730::KV23A17::INSTR right "
    "now.\nThe meter was not changed by this program. Wait until the other update has ended, "
    "then start again.";

std::string lockFile() {
    return sharedLockDirectory() + "/kelvara-meter-KV23A17.lock";
}

// Two programs, each with its own link to one meter (here each its own simulated meter of the
// same serial, as two processes would see one real meter).
TEST(OneRunPerMeter, ASecondProgramIsRefusedAtOnceWhileTheFirstRuns) {
    Bench first(sim::MeterConfig{});
    Bench second(sim::MeterConfig{});
    first.workflow.startUp();
    second.workflow.startUp();
    first.ui.file = writePackageFile(standardPackage());
    second.ui.file = writePackageFile(standardPackage({"01.10", "02", "05"}), "older.pak");
    first.ui.answers = {Answer::Yes};
    std::vector<std::vector<std::string>> secondSaw;
    const auto tryTheSecond = [&] {
        second.ui.events.clear();
        second.sleeper.clear();
        second.workflow.select();
        secondSaw.push_back(second.ui.events);
        EXPECT_TRUE(second.writes().empty()) << "the second program sent nothing";
        // At once: before the meter is opened (which waits 1.5 s and, over USB, would find the
        // meter claimed by the first program and report it missing).
        EXPECT_TRUE(second.sleeper.sleeps().empty());
        EXPECT_FALSE(second.meterOpen());
        EXPECT_EQ(second.workflow.lastMeterState(), MeterState::Unchanged);
    };
    // At the question, and while the first programs (after the re-enumeration into update mode).
    first.ui.onQuestion = [&](std::string_view) { tryTheSecond(); };
    first.ui.onProgress = [&](const ProgressStep& step) {
        if (step.processor == "LPC2103" && step.done == 1) tryTheSecond();
    };

    first.workflow.select();

    ASSERT_TRUE(first.workflow.lastRunFinished());
    const std::vector<std::string> refused{"status: " + kBusy, "box[Kelvara]: " + kBusy};
    EXPECT_EQ(secondSaw, (std::vector<std::vector<std::string>>{refused, refused}));

    // Once the first run has ended, the meter is free again.
    FileLock probe;
    EXPECT_EQ(probe.tryLock(lockFile()), FileLock::Outcome::Locked);
    probe.unlock();
    second.ui.answers = {Answer::No};
    second.ui.events.clear();
    second.workflow.select();
    EXPECT_EQ(second.ui.events.back().rfind("status: The procedure is not finish.", 0), 0U);
}

TEST(OneRunPerMeter, AnotherProgramHoldingTheLockIsNamedAndNothingIsSent) {
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    bench.ui.file = writePackageFile(standardPackage());
    bench.ui.events.clear();
    FileLock other;
    ASSERT_EQ(other.tryLock(lockFile()), FileLock::Outcome::Locked);
    bench.sleeper.clear();

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events, refusedWith(kBusy, {}));
    EXPECT_TRUE(bench.writes().empty());
    EXPECT_TRUE(bench.sleeper.sleeps().empty()) << "refused before the meter is opened";
    expectMeterUntouched(bench);
}

// The lock file's folder and name are joined with the system's separator.
#if defined(_WIN32)
constexpr const char* kLockFileInFolder = "\\kelvara-meter-KV23A17.lock";
#else
constexpr const char* kLockFileInFolder = "/kelvara-meter-KV23A17.lock";
#endif

TEST(OneRunPerMeter, ALockDirectoryThatCannotBeWrittenStopsTheRunAndSaysWhatToDo) {
    const std::string saved = sharedLockDirectory();
    const std::string missing = saved + "/no-such-folder";
    ASSERT_TRUE(testing::setEnvironment("KELVARA_LOCK_DIR", missing));
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    bench.ui.file = writePackageFile(standardPackage());
    bench.ui.events.clear();

    bench.workflow.select();
    ASSERT_TRUE(testing::setEnvironment("KELVARA_LOCK_DIR", saved));

    EXPECT_EQ(bench.ui.events,
              refusedWith("Kelvara could not create its lock file " + missing + kLockFileInFolder +
                              ", which keeps two programs from "
                              "updating one meter at once.\nThe meter was not changed. Set "
                              "KELVARA_LOCK_DIR to a folder you may write to, then start again.",
                          {}));
    EXPECT_TRUE(bench.writes().empty());
}

TEST(OneRunPerMeter, ARefusedVisaLockStopsTheRunBeforeAnyErase) {
    Bench bench(sim::MeterConfig{});
    bench.workflow.startUp();
    bench.ui.file = writePackageFile(standardPackage());
    bench.ui.answers = {Answer::Yes};
    // The meter drops off the bus right after it was seen in update mode: the lock is refused.
    bench.ui.onStatus = [&](std::string_view text) {
        if (text == kProgressHead) bench.meter.unplug();
    };

    bench.workflow.select();

    const std::string reason =
        "The meter could not be locked for this program alone: the connection to the meter was "
        "lost.\nNothing was erased; the meter waits in update mode. Close any other program that "
        "uses the meter, then run the update again to finish it.";
    EXPECT_EQ(bench.workflow.statusText(), kProgressHead + "\n" + reason);
    EXPECT_EQ(bench.ui.events.back(), "box[Kelvara]: " + reason);
    EXPECT_FALSE(bench.sent("erase_m0917\n"));
    EXPECT_EQ(bench.workflow.lastMeterState(), MeterState::UpdateMode);
    EXPECT_FALSE(bench.workflow.lastRunFinished());
}

}  // namespace
}  // namespace kelvara::doubles
