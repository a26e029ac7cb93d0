// SPDX-License-Identifier: Apache-2.0
// The catalogue with a real board query against the simulated meter: the meter's board reply
// decides the choice, every catalogued entry costs one "syst:board?", and a failed query is
// judged as board code 0.
#include <gtest/gtest.h>

#include "flash/board_query.h"
#include "link/instrument_session.h"
#include "package/catalogue.h"
#include "package_test_support.h"
#include "platform/console_log.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara {
namespace {

using testing::entryOf;
using testing::packageOf;
using testing::ScratchDir;
using testing::writeBytes;

// Runs the catalogue against the simulated meter through the real session and board query, so each
// board code comes from the meter's reply to "syst:board?". MeterRig builds the chain in member
// order: the meter, the simulated VISA library over it, the session, the board query, and finally
// the catalogue over the image buffer and that query. Its constructor opens the session and then
// clears the transcript. NoWarnings discards every ownerless warning the session raises, so the
// tests need no window.
class NoWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view /*text*/, std::string_view /*caption*/) override {}
};

struct MeterRig {
    // Opening the meter writes commands of its own; clearing the transcript afterwards leaves only
    // the cataloguing traffic for the tests to compare.
    explicit MeterRig(sim::MeterConfig config) : meter(std::move(config)) {
        EXPECT_TRUE(session.openMeter());
        meter.transcript().clear();
    }
    // A full catalogue run: reset, then entries 1 to entryCount in order, returning 1 at the first
    // nonzero step. entryCount is read only after reset has set it from the package.
    int catalogueAll(const std::string& path) {
        if (catalogue.resetCatalogue(path) != 0) return 1;
        for (int k = 1; k <= catalogue.entryCount; ++k) {
            if (catalogue.catalogueEntry(path, k) != 0) return 1;
        }
        return 0;
    }

    // Declaration order is construction order, and each later member takes an earlier one by
    // reference (visa the meter, session the visa, board the session, catalogue the board), so
    // reordering these would hand out unbuilt objects.
    sim::SimulatedMeter meter;
    sim::SimVisaLibrary visa{meter};
    RecordingSleeper sleeper;
    NoWarnings warnings;
    InstrumentSession session{visa, sleeper, warnings};
    StringConsoleLog log;
    BoardQuery board{session, log};
    ImageBuffer image;
    Catalogue catalogue{image, board};
};

sim::MeterConfig boardReply(std::string reply) {
    sim::MeterConfig config;
    config.boardReply = std::move(reply);
    return config;
}

TEST(CatalogueWithMeter, BoardReplyTwoChoosesTheBoardTwoEntry) {
    ScratchDir dir;
    const std::string path = dir.file("p.pak");
    writeBytes(path, packageOf({entryOf("a2_x_y_0.bin", TargetId::Lpc2148, "1"),
                                entryOf("b2_x_y_2.bin", TargetId::Lpc2148, "2"),
                                entryOf("c2_x_y_0.bin", TargetId::Lpc2148, "3")}));
    // The reply "2\n" gives board code 2. Of the three LPC2148 entries, only b2_x_y_2.bin names
    // board 2, so entry 2 is chosen, and three entries cost three queries.
    MeterRig rig(boardReply("2\n"));
    ASSERT_EQ(rig.catalogueAll(path), 0);
    EXPECT_EQ(rig.catalogue.packageNumber(2), 2);
    EXPECT_EQ(rig.catalogue.targetEntryName(2), "b2_x_y_2.bin");
    EXPECT_EQ(rig.meter.transcript().writes(),
              (std::vector<std::string>{"syst:board?", "syst:board?", "syst:board?"}));
    EXPECT_EQ(rig.log.text(), "");
}

TEST(CatalogueWithMeter, FailedBoardQueryStopsTheCatalogueAndChoosesNothing) {
    ScratchDir dir;
    const std::string path = dir.file("p.pak");
    writeBytes(path, packageOf({entryOf("a0_x_y_1.bin", TargetId::Lpc2103, "1"),
                                entryOf("b0_x_y_2.bin", TargetId::Lpc2103, "2"),
                                entryOf("c0_x_y_1.bin", TargetId::Lpc2103, "3")}));
    MeterRig rig(boardReply("2\n"));
    // The timeout hits the first query, so entry 1 fails. Cataloguing stops after that one write,
    // and nothing is selected for any target.
    rig.meter.addFault(sim::Fault{.kind = sim::FaultKind::Timeout, .command = "syst:board?"});
    // A board-2 meter whose query timed out must not be taken for board 1 (entries 1 and 3).
    EXPECT_EQ(rig.catalogueAll(path), 1);
    EXPECT_TRUE(rig.catalogue.boardQueryFailed);
    EXPECT_EQ(rig.catalogue.packageNumber(0), 0);
    EXPECT_EQ(rig.catalogue.targetEntryName(0), "");
    EXPECT_EQ(rig.log.text(), "ask syst:board? fail!\n");
    EXPECT_EQ(rig.meter.transcript().writes(), std::vector<std::string>{"syst:board?"});
}

}  // namespace
}  // namespace kelvara
