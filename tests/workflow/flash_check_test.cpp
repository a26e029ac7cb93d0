// SPDX-License-Identifier: Apache-2.0
// The flash check after an update of the simulated meter judges each processor's flash by the
// package's image for the meter's own board, read from the meter's description, whatever the
// updater chose: another board's image is a difference, not a match.
#include <gtest/gtest.h>

#include "package/entry_name.h"
#include "sim/package_flash_check.h"
#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

// LPC2148 images for board 1 and board 2; one LPC2103 and one panel image for every board.
sim::PackageDescription twoBoardPackage() {
    // Entries are numbered from 1 in this order, so the board-2 LPC2148 image is entry 2; the
    // LPC2103 and panel images carry board 0 in their names, which the last tests show serving any
    // board.
    sim::PackageDescription package;
    package.entries.push_back({"fw2_main_b_1.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", "01.11",
                               imageBytes(3 * 256, 1)});
    package.entries.push_back({"fw2_main_b_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", "01.11",
                               imageBytes(3 * 256, 2)});
    package.entries.push_back(
        {"fw0_aux_b_0.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", imageBytes(2 * 256, 3)});
    package.entries.push_back(
        {"fw1_panel_b_0.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", imageBytes(2 * 32, 4)});
    return package;
}

// Updates a meter that answers the board query with `boardReply`; the package stays on disk.
struct UpdatedMeter {
    // The whole update runs in the constructor: a single Yes answers the one question a run asks,
    // and the package file stays at `path` so the check can read it again afterwards.
    explicit UpdatedMeter(const std::string& boardReply,
                          const sim::PackageDescription& package = twoBoardPackage())
        : bench(config(boardReply)) {
        path = writePackageFile(package);
        bench.workflow.startUp();
        bench.ui.file = path;
        bench.ui.answers = {Answer::Yes};
        bench.workflow.select();
    }
    static sim::MeterConfig config(const std::string& boardReply) {
        sim::MeterConfig config;
        config.boardReply = boardReply;
        return config;
    }
    Bench bench;
    std::string path;
};

// `entry` is the package's 1-based entry number the flash was judged against, or 0 when no entry
// fits the meter's board.
struct Row {
    TargetId target;
    sim::FlashVerdict verdict;
    int entry;
    std::string detail;
    // The defaulted == and PrintTo below let EXPECT_EQ compare whole rows and print them readably
    // when they differ.
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << targetName(row.target) << " " << sim::verdictWord(row.verdict) << " " << row.entry
        << " \"" << row.detail << "\"";
}

// Keeps the check's own order of processors; the expected vectors below list LPC2148, LPC2103 and
// panel in that order.
std::vector<Row> rows(const sim::PackageFlashCheck& check) {
    std::vector<Row> out;
    for (const auto& p : check.processors) out.push_back({p.target, p.verdict, p.entry, p.detail});
    return out;
}

TEST(FlashCheck, TheImageForTheMetersBoardMatches) {
    UpdatedMeter meter("2\n");
    ASSERT_TRUE(meter.bench.workflow.lastRunFinished());
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path);
    // Read from the meter's "2\n" reply, not taken from the updater.
    EXPECT_EQ(check.boardCode, 2);
    EXPECT_EQ(rows(check),
              (std::vector<Row>{{TargetId::Lpc2148, sim::FlashVerdict::Matches, 2, ""},
                                {TargetId::Lpc2103, sim::FlashVerdict::Matches, 3, ""},
                                {TargetId::Panel, sim::FlashVerdict::Matches, 4, ""}}));
    EXPECT_TRUE(check.allMatch());
    EXPECT_TRUE(check.noneDiffers());
}

// The updater saw board 1 and chose its image; the meter is really a board-2 meter.
TEST(FlashCheck, AnotherBoardsImageIsADifferenceWhateverTheUpdaterChose) {
    UpdatedMeter meter("1\n");
    ASSERT_TRUE(meter.bench.workflow.lastRunFinished());
    // The meter now answers as board 2, so the check, asking the meter itself, finds board 1's
    // image in the LPC2148 where board 2's belongs.
    meter.bench.meter.config().boardReply = "2\n";
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path);
    EXPECT_EQ(
        rows(check),
        (std::vector<Row>{
            {TargetId::Lpc2148, sim::FlashVerdict::Differs, 0,
             "holds entry 1 (fw2_main_b_1.bin), which is not the image for the meter's board 2"},
            {TargetId::Lpc2103, sim::FlashVerdict::Matches, 3, ""},
            {TargetId::Panel, sim::FlashVerdict::Matches, 4, ""}}));
    EXPECT_FALSE(check.allMatch());
    EXPECT_FALSE(check.noneDiffers());
}

TEST(FlashCheck, ReadsThePackageItselfAndNamesTheFirstDifferentFrame) {
    UpdatedMeter meter("2\n");
    auto changed = twoBoardPackage();
    // With 256-byte frames, byte 300 lies in the second frame, bytes 256 to 511, which the detail
    // names at 0x10100, 0x100 past the first.
    changed.entries[1].image[300] ^= 0x5A;  // a byte of the second frame
    (void)writePackageFile(changed);
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path);
    ASSERT_EQ(check.processors.size(), 3U);
    EXPECT_EQ(
        rows(check)[0],
        (Row{TargetId::Lpc2148, sim::FlashVerdict::Differs, 2,
             "differs from entry 2 (fw2_main_b_2.bin): the frame at 0x10100 holds other bytes"}));
}

TEST(FlashCheck, AProcessorWithoutAnImageForTheBoardIsNotProgrammed) {
    sim::PackageDescription package = twoBoardPackage();
    package.entries.erase(package.entries.begin() + 1);  // LPC2148 only for board 1
    // Only the LPC2148 row is asserted; the run itself is not required to have finished.
    UpdatedMeter meter("2\n", package);
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path);
    ASSERT_FALSE(check.processors.empty());
    EXPECT_EQ(rows(check)[0],
              (Row{TargetId::Lpc2148, sim::FlashVerdict::NotProgrammed, 0,
                   "not programmed; the package holds no image of it for board 2"}));
}

TEST(FlashCheck, AnImageForNoBoardServesEveryBoard) {
    sim::PackageDescription package = twoBoardPackage();
    package.entries.erase(package.entries.begin());
    package.entries[0].name = "fw2_main_b_0.bin";
    // Board 7 has no image of its own anywhere in the package, so each processor falls back to its
    // board-0 image.
    UpdatedMeter meter("7\n", package);
    ASSERT_TRUE(meter.bench.workflow.lastRunFinished());
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path);
    EXPECT_EQ(check.boardCode, 7);
    EXPECT_EQ(rows(check),
              (std::vector<Row>{{TargetId::Lpc2148, sim::FlashVerdict::Matches, 1, ""},
                                {TargetId::Lpc2103, sim::FlashVerdict::Matches, 2, ""},
                                {TargetId::Panel, sim::FlashVerdict::Matches, 3, ""}}));
}

TEST(FlashCheck, AnUnreadablePackageIsNoMatch) {
    UpdatedMeter meter("2\n");
    // Without a readable package, allMatch and noneDiffers are both false: nothing is confirmed
    // either way.
    const auto check = sim::checkFlashAgainstPackage(meter.bench.meter, meter.path + ".missing");
    EXPECT_FALSE(check.readable);
    EXPECT_EQ(check.error, "cannot open the package " + meter.path + ".missing");
    EXPECT_FALSE(check.allMatch());
    EXPECT_FALSE(check.noneDiffers());
}

}  // namespace
}  // namespace kelvara::doubles
