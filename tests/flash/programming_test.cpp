// SPDX-License-Identifier: Apache-2.0
// The programming sequence through packageRequest: the update-mode step, the chain over the
// three processors with its console lines and key waits, and a whole update from a package file
// into the simulated meter's flash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <variant>

#include "flash/board_query.h"
#include "flash/programming.h"
#include "flash_rig.h"
#include "package/catalogue.h"
#include "platform/key_wait.h"
#include "sim/package_builder.h"
#include "support/private_dir.h"

namespace kelvara::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

// A path that does not exist, so any attempt to load a package from it fails.
constexpr const char* kNoPackage = "/nonexistent/kelvara/none.pak";

// The extra members are declared after the FlashRig base and after one another, so each one is
// built only after everything it is given.
struct SequenceRig : FlashRig {
    using FlashRig::FlashRig;

    // Marks entry k as chosen for the target, as the catalogue does.
    void choose(TargetId target, int k) {
        // Both fields are set because a processor is programmed only when its selectedEntry equals
        // the requested entry and its selectedName is not empty.
        catalogue.selectedEntry[static_cast<std::size_t>(target)] = k;
        catalogue.selectedName[static_cast<std::size_t>(target)] = "entry";
    }

    BoardQuery boardQuery{session, log};
    Catalogue catalogue{image, boardQuery};
    CountingKeyWait keyWait;
    ProgrammingSequence sequence{catalogue,  image, bootloader, programmer,
                                 statusWord, log,   keyWait};
};

// The default config starts in normal firmware, unlike bootloaderMeter().
sim::MeterConfig normalMeter() {
    return sim::MeterConfig{};
}

// ---------------------------------------------------------------------------------------------
// Update mode

struct UpdateModeCase {
    const char* name;
    sim::MeterConfig config;
    std::vector<std::string> writes;
    std::string console;
    int result;
};

// Index 0 runs the update-mode step alone; it answers 0 when the meter is in its bootloader and 1
// after waiting for a key.
std::vector<UpdateModeCase> updateModeCases() {
    sim::MeterConfig staysNormal = normalMeter();
    // A bootloader that answers like the normal firmware: the switch seems to do nothing.
    staysNormal.bootloaderIdentity = "KELVARA,KDM-6500,KV23A17,01.10.02.05\n";
    sim::MeterConfig firstQueryFails = normalMeter();
    // The last Fault field picks which "*idn?" times out: 1 is the first query, 2 is the one after
    // the switch.
    firstQueryFails.faults.push_back(Fault{FaultKind::Timeout, 0, 0, "*idn?", 1});
    sim::MeterConfig secondQueryFails = normalMeter();
    secondQueryFails.faults.push_back(Fault{FaultKind::Timeout, 0, 0, "*idn?", 2});
    return {
        {"already in the bootloader", bootloaderMeter(), {"*idn?\n"}, "update mode.....\n", 0},
        {"switched at the first query",
         normalMeter(),
         {"*idn?\n", "syst:update\n", "*idn?\n"},
         "update mode.....\n",
         0},
        {"switch sent twice",
         staysNormal,
         {"*idn?\n", "syst:update\n", "*idn?\n", "syst:update\n"},
         "pass any key to exit\n",
         1},
        {"first identity read fails", firstQueryFails, {"*idn?\n"}, "pass any key to exit\n", 1},
        {"second identity read fails",
         secondQueryFails,
         {"*idn?\n", "syst:update\n", "*idn?\n"},
         "pass any key to exit\n",
         1},
    };
}

// The number of key waits equals the result: one wait on failure, none on success.
TEST(UpdateModeStep, AsksAtMostTwiceAndWaitsForAKeyWhenTheMeterStaysOut) {
    for (const auto& c : updateModeCases()) {
        SCOPED_TRACE(c.name);
        SequenceRig rig(c.config);
        rig.open();
        EXPECT_EQ(rig.sequence.packageRequest(kNoPackage, 0), c.result);
        EXPECT_EQ(rig.writes(), c.writes);
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_EQ(rig.keyWait.calls(), c.result);
    }
}

// Each call sends its own single query and succeeds, so a query count carried over from one call
// would show here.
TEST(UpdateModeStep, CountsItsQueriesAfreshAtEveryStep) {
    SequenceRig rig(bootloaderMeter());
    rig.open();
    EXPECT_EQ(rig.sequence.updateModeStep(), 0);
    EXPECT_EQ(rig.sequence.updateModeStep(), 0);
    EXPECT_EQ(rig.writes(), (std::vector<std::string>{"*idn?\n", "*idn?\n"}));
}

// ---------------------------------------------------------------------------------------------
// The chain

// What the meter should receive: commands as text, frames of the laid image by number.
using WireItem = std::variant<const char*, int>;

// Int items become the bytes of that frame of the laid image, cut at frameLength; text items pass
// through as they are.
std::vector<std::string> wire(const FlashRig& rig, std::size_t frameLength,
                              const std::vector<WireItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (std::holds_alternative<int>(item)) {
            out.push_back(frameInImage(rig.image, frameLength, std::get<int>(item)));
        } else {
            out.emplace_back(std::get<const char*>(item));
        }
    }
    return out;
}

TEST(ProgramLoadedEntry, ProgramsTheLpc2103WithTheLinesOfASuccessfulUpdate) {
    SequenceRig rig;
    rig.open();
    // Two LPC2103 frames from 0x2000, 256 data bytes apart, so the console lists 0x2000 and
    // 0x2100.
    const std::int32_t size = layEntry(rig.image, TargetId::Lpc2103, 0x2000, 2);
    rig.choose(TargetId::Lpc2103, 3);

    // Entry 3 is requested and entry 3 is chosen; the size is what layEntry returned, 70 + 2 × 264
    // = 598.
    EXPECT_EQ(rig.sequence.programLoadedEntry(3, size), 0);

    // "--> 0x01" is the StatusWord after erase code 0, whose reply sets 0x1.
    EXPECT_EQ(rig.log.text(),
              "Satrt Program LPC2103...\n\n"
              "--> 0x01\n"
              "Erase OK!\nProgram Flash.....\n"
              "\r0x2000\r0x2100\n"
              "Program Flash OK!\n"
              "Program LPC2103 OK!\n");
    // The erase goes first, then frames 0 and 1 in order.
    EXPECT_EQ(rig.writes(), wire(rig, 264, {"erase_am", 0, 1}));
    EXPECT_EQ(rig.keyWait.calls(), 0);
}

struct ChainCase {
    const char* name;
    // All chosen processors are marked with entry 1, the entry each case requests.
    std::vector<TargetId> chosen;  // the processors that chose entry 1
    TargetId format;
    std::uint32_t firstAddress;
    std::vector<Fault> faults;
    std::vector<WireItem> wire;
    std::string console;
    int result;
    int keyWaits;
};

// An empty command in frameRejected matches the frame writes; erase failures print no "-->" line
// when no 4-byte reply came, and "--> 0x00" when the erase bit was clear.
std::vector<ChainCase> chainCases() {
    const Fault eraseBitClear{FaultKind::AcceptanceClear, 0, 0, "erase_", 1};
    const Fault eraseShort{FaultKind::ShortReply, 0, 0, "erase_", 1};
    const Fault eraseTimeout{FaultKind::Timeout, 0, 0, "erase_", 1};
    const Fault secondEraseBitClear{FaultKind::AcceptanceClear, 0, 0, "erase_", 2};
    // In these cases an LPC2148 failure waits for a key without printing "pass any key to exit",
    // while failures after it print the line.
    const Fault frameRejected{FaultKind::AcceptanceClear, 0, 1, "", 1};
    const std::vector<TargetId> mains = {TargetId::Lpc2148, TargetId::Lpc2103};
    return {
        {"LPC2148, then LPC2103, then the panel, which fails its image check",
         {TargetId::Panel, TargetId::Lpc2103, TargetId::Lpc2148},
         TargetId::Lpc2148,
         0x10000,
         {},
         {"erase_m0917\n", 1, 0, "erase_am", 0, 1},
         "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
         "\r0x10100\n"
         "Program Flash OK!\nProgram LPC2148 OK!\n"
         "Satrt Program LPC2103...\n\n--> 0x01\nErase OK!\nProgram Flash.....\n"
         "\r0x2000\r0x2100\n"
         "Program Flash OK!\nProgram LPC2103 OK!\n"
         "Satrt Program PANEL...\n\n--> frame 0xefa0 reaches past the end of the image!\n"
         "pass any key to exit\n",
         1,
         1},
        {"LPC2148 erase bit clear",
         mains,
         TargetId::Lpc2148,
         0x10000,
         {eraseBitClear},
         {"erase_m0917\n"},
         "Satrt Program LPC2148...\n\n--> 0x00\n",
         1,
         1},
        {"LPC2148 erase answered with 3 bytes",
         mains,
         TargetId::Lpc2148,
         0x10000,
         {eraseShort},
         {"erase_m0917\n"},
         "Satrt Program LPC2148...\n\n",
         1,
         1},
        {"LPC2148 erase unanswered",
         mains,
         TargetId::Lpc2148,
         0x10000,
         {eraseTimeout},
         {"erase_m0917\n"},
         "Satrt Program LPC2148...\n\n",
         1,
         1},
        {"LPC2148 frame rejected",
         mains,
         TargetId::Lpc2148,
         0x10000,
         {frameRejected},
         {"erase_m0917\n", 1},
         "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
         "--> 0x00\n0x10100\nprogram datas err!!\n",
         1,
         1},
        {"LPC2103 erase bit clear after the LPC2148",
         mains,
         TargetId::Lpc2148,
         0x10000,
         {secondEraseBitClear},
         {"erase_m0917\n", 1, 0, "erase_am"},
         "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
         "\r0x10100\n"
         "Program Flash OK!\nProgram LPC2148 OK!\n"
         "Satrt Program LPC2103...\n\n--> 0x00\npass any key to exit\n",
         1,
         1},
        {"LPC2103 erase unanswered, panel never visited",
         {TargetId::Lpc2103, TargetId::Panel},
         TargetId::Lpc2103,
         0x2000,
         {eraseTimeout},
         {"erase_am"},
         "Satrt Program LPC2103...\n\npass any key to exit\n",
         1,
         1},
        {"LPC2103 frame rejected",
         {TargetId::Lpc2103},
         TargetId::Lpc2103,
         0x2000,
         {frameRejected},
         {"erase_am", 0},
         "Satrt Program LPC2103...\n\n--> 0x01\nErase OK!\nProgram Flash.....\n"
         "--> 0x00\n0x2000\nprogram datas err!!\npass any key to exit\n",
         1,
         1},
        {"panel erase bit clear",
         {TargetId::Panel},
         TargetId::Panel,
         0xEE00,
         {eraseBitClear},
         {"erase_p\n"},
         "Satrt Program PANEL...\n\n--> 0x00\npass any key to exit\n",
         1,
         1},
        {"panel programmed",
         {TargetId::Panel},
         TargetId::Panel,
         0xEE00,
         {},
         {"erase_p\n", 0, 1},
         "Satrt Program PANEL...\n\n--> 0x010\nErase OK!\nProgram Flash.....\n"
         "\r0xee00\r0xee20\n"
         "Program Flash OK!\nProgram PANEL OK!\n",
         0,
         0},
        {"no processor chose the entry", {}, TargetId::Lpc2148, 0x10000, {}, {}, "", 0, 0},
    };
}

// Each case lays two frames in its own format; the LPC2148 is expected to get frame 1 before frame
// 0 and print only 0x10100.
TEST(ProgramLoadedEntry, VisitsLpc2148Lpc2103AndPanelInOrderAndStopsAtTheFirstFailure) {
    for (const auto& c : chainCases()) {
        SCOPED_TRACE(c.name);
        SequenceRig rig;
        rig.open();
        const std::int32_t size = layEntry(rig.image, c.format, c.firstAddress, 2);
        for (const TargetId target : c.chosen) rig.choose(target, 1);
        for (const auto& fault : c.faults) rig.meter.addFault(fault);

        EXPECT_EQ(rig.sequence.programLoadedEntry(1, size), c.result);

        // 38 and 264 are the panel and processor frame lengths that layEntry used, so wire() cuts
        // the same frames out of the image.
        const std::size_t frameLength = c.format == TargetId::Panel ? 38 : 264;
        EXPECT_EQ(rig.writes(), wire(rig, frameLength, c.wire));
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_EQ(rig.keyWait.calls(), c.keyWaits);
    }
}

// The LPC2148 chose entry 2 and the LPC2103 has no name, so a request for entry 1 programs nothing
// and still answers 0.
TEST(ProgramLoadedEntry, SkipsAProcessorWhoseChoiceIsAnotherEntryOrHasNoName) {
    SequenceRig rig;
    rig.open();
    const std::int32_t size = layEntry(rig.image, TargetId::Lpc2148, 0x10000, 2);
    rig.choose(TargetId::Lpc2148, 2);
    rig.catalogue.selectedEntry[static_cast<std::size_t>(TargetId::Lpc2103)] = 1;  // no name
    EXPECT_EQ(rig.sequence.programLoadedEntry(1, size), 0);
    EXPECT_TRUE(rig.meter.transcript().entries().empty());
    EXPECT_EQ(rig.log.text(), "");
}

// A chosen entry of size 0 answers 1 with no exchange, no console line and no key wait, unlike the
// bad-image refusals.
TEST(ProgramLoadedEntry, AChosenEntryOfSizeZeroFailsWithoutAWordOrAWait) {
    SequenceRig rig;
    rig.open();
    layEntry(rig.image, TargetId::Lpc2148, 0x10000, 2);
    rig.choose(TargetId::Lpc2148, 1);
    rig.choose(TargetId::Lpc2103, 1);
    EXPECT_EQ(rig.sequence.programLoadedEntry(1, 0), 1);
    EXPECT_TRUE(rig.meter.transcript().entries().empty());
    EXPECT_EQ(rig.log.text(), "");
    EXPECT_EQ(rig.keyWait.calls(), 0);
}

struct BadImageCase {
    const char* name;
    TargetId target;
    int frames;
    int extra;
    // Index of the frame whose first byte is zeroed to remove its marker.
    int unmarked;  // -1: none
    std::string console;
};

// An image that cannot be programmed whole is refused while the processor still holds its
// firmware: no erase, no frame.
TEST(ProgramLoadedEntry, RefusesABadImageBeforeErasingItsProcessor) {
    // The panel case has no frame at all and 1 byte of filler, so the image check finds nothing to
    // program.
    const BadImageCase cases[] = {
        {"LPC2148 frame without marker", TargetId::Lpc2148, 3, 0, 2,
         "Satrt Program LPC2148...\n\n--> frame 0x10200 has no frame marker!\n"},
        {"LPC2103 last frame cut short", TargetId::Lpc2103, 2, 100, -1,
         "Satrt Program LPC2103...\n\n--> frame 0x2200 reaches past the end of the image!\n"
         "pass any key to exit\n"},
        {"panel image without a frame", TargetId::Panel, 0, 1, -1,
         "Satrt Program PANEL...\n\n--> image holds no frame!\npass any key to exit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRig rig;
        rig.open();
        // Frames start at the layout's own start address, so the messages name addresses the
        // processor would use.
        const std::uint32_t first = sim::frameLayout(c.target).startAddress;
        const std::int32_t size = layEntry(rig.image, c.target, first, c.frames, c.extra);
        if (c.unmarked >= 0) {
            // Frame k starts at 70 + k × frameLength, after the 70-byte header; zeroing its first
            // byte takes away the marker the image check looks for.
            rig.image[70 + static_cast<std::size_t>(c.unmarked) *
                               sim::frameLayout(c.target).frameLength()] = 0;
        }
        rig.choose(c.target, 1);

        EXPECT_EQ(rig.sequence.programLoadedEntry(1, size), 1);

        EXPECT_TRUE(rig.meter.transcript().entries().empty());
        // The flash was never erased, so the processor still holds its old firmware.
        EXPECT_FALSE(rig.meter.flash(c.target).erased);
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_EQ(rig.keyWait.calls(), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// packageRequest

TEST(PackageRequest, AnswersRequestsItCannotServeWithOneAndNoExchange) {
    // With the package path unreadable, none of these indices is served: negatives fall outside
    // every range, and the rest would need the package.
    const int indices[] = {-1, -100, 1, 99, 100, 101};
    for (const int index : indices) {
        SCOPED_TRACE(index);
        SequenceRig rig;
        rig.open();
        rig.choose(TargetId::Lpc2148, 1);
        EXPECT_EQ(rig.sequence.packageRequest(kNoPackage, index), 1);
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
        EXPECT_EQ(rig.log.text(), "");
        EXPECT_EQ(rig.keyWait.calls(), 0);
    }
}

// A package with one entry per processor, each for any board, written to the test's private
// directory.
class PackageOnDisk : public ::testing::Test {
  protected:
    // Three entries, one per processor, with different sizes and seeds, so a mix-up between
    // entries changes the flash.
    void SetUp() override {
        path_ = directory_.file("flash_sequence.pak");
        description_.entries = {
            entry("kd0_main_x_0.bin", TargetId::Lpc2103, 1000, 3),
            entry("kd2_main_x_0.bin", TargetId::Lpc2148, 2000, 5),
            entry("kd1_panel_x_0.bin", TargetId::Panel, 300, 7),
        };
        std::string error;
        ASSERT_TRUE(sim::writePackage(description_, path_, error)) << error;
    }

    static sim::EntryDescription entry(const char* name, TargetId target, std::size_t bytes,
                                       std::uint64_t seed) {
        sim::EntryDescription e;
        e.name = name;
        e.target = target;
        e.version = "01.20.00";
        e.image = sim::pseudoRandomImage(bytes, seed);
        return e;
    }

    PrivateDir directory_;
    std::string path_;
    sim::PackageDescription description_;
};

// 100 reads the catalogue; 101 to 103 choose one entry each; 0 switches into update mode; then
// each processor is programmed from its chosen entry.
TEST_F(PackageOnDisk, CataloguesSwitchesAndProgramsAllThreeProcessors) {
    SequenceRig rig(normalMeter());
    rig.open();

    ASSERT_EQ(rig.sequence.packageRequest(path_, 100), 0);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(rig.sequence.packageRequest(path_, 100 + k), 0);
    // selectedEntry is indexed by TargetId: LPC2103 chose entry 1, the panel entry 3 and the
    // LPC2148 entry 2.
    EXPECT_EQ(rig.catalogue.selectedEntry, (std::array<std::int32_t, 3>{1, 3, 2}));

    ASSERT_EQ(rig.sequence.packageRequest(path_, 0), 0);
    EXPECT_EQ(rig.meter.mode(), sim::MeterMode::Bootloader);
    // Clearing the log keeps the catalogue and switch output out of the programming check below.
    rig.log.clear();

    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        const int k = rig.catalogue.selectedEntry[static_cast<std::size_t>(target)];
        EXPECT_EQ(rig.sequence.packageRequest(path_, k), 0) << "entry " << k;
    }

    EXPECT_EQ(rig.meter.flash(TargetId::Lpc2148).blocks,
              sim::expectedFlash(description_.entries[1]));
    EXPECT_EQ(rig.meter.flash(TargetId::Lpc2103).blocks,
              sim::expectedFlash(description_.entries[0]));
    EXPECT_EQ(rig.meter.flash(TargetId::Panel).blocks, sim::expectedFlash(description_.entries[2]));
    EXPECT_EQ(rig.keyWait.calls(), 0);
    // 2000 bytes make 8 frames of 256, printed from 0x10100; 1000 bytes make 4 frames; 300 bytes
    // make 10 panel frames of 32 bytes.
    EXPECT_EQ(rig.log.text(),
              "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
              "\r0x10100\r0x10200\r0x10300\r0x10400\r0x10500\r0x10600\r0x10700\n"
              "Program Flash OK!\nProgram LPC2148 OK!\n"
              "Satrt Program LPC2103...\n\n--> 0x01\nErase OK!\nProgram Flash.....\n"
              "\r0x2000\r0x2100\r0x2200\r0x2300\n"
              "Program Flash OK!\nProgram LPC2103 OK!\n"
              "Satrt Program PANEL...\n\n--> 0x010\nErase OK!\nProgram Flash.....\n"
              "\r0xee00\r0xee20\r0xee40\r0xee60\r0xee80\r0xeea0\r0xeec0\r0xeee0\r0xef00\r0xef20\n"
              "Program Flash OK!\nProgram PANEL OK!\n");

    // After the update, a power cycle brings the meter back to normal firmware.
    rig.meter.powerCycle();
    EXPECT_EQ(rig.meter.mode(), sim::MeterMode::Normal);
}

TEST_F(PackageOnDisk, LoadsTheEntryItProgramsAfreshFromThePackage) {
    SequenceRig rig;
    rig.open();
    rig.choose(TargetId::Lpc2103, 1);
    // Leftovers of a longer entry in the buffer must not matter: the load brings entry 1 whole.
    layEntry(rig.image, TargetId::Lpc2148, 0x10000, 20);
    EXPECT_EQ(rig.sequence.packageRequest(path_, 1), 0);
    EXPECT_EQ(rig.meter.flash(TargetId::Lpc2103).blocks,
              sim::expectedFlash(description_.entries[0]));
    // One erase and 4 frames: entry 1 is 1000 bytes, which needs 4 frames of 256 bytes.
    EXPECT_EQ(rig.writes().size(), 1U + 4U);
}

TEST_F(PackageOnDisk, CataloguesThroughIndicesAboveOneHundred) {
    SequenceRig rig;
    rig.open();
    // 100 only reads the catalogue, which finds 3 entries.
    ASSERT_EQ(rig.sequence.packageRequest(path_, 100), 0);
    EXPECT_EQ(rig.catalogue.entryCount, 3);
    // 102 chooses entry 2, the LPC2148 one, and sends only the board query, not an update switch.
    ASSERT_EQ(rig.sequence.packageRequest(path_, 102), 0);
    EXPECT_EQ(rig.catalogue.selectedEntry, (std::array<std::int32_t, 3>{0, 0, 2}));
    EXPECT_EQ(rig.writes(), std::vector<std::string>{"syst:board?"});
}

}  // namespace
}  // namespace kelvara::testing
