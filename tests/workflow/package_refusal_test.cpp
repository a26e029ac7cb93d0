// SPDX-License-Identifier: Apache-2.0
// Packages refused before the meter leaves its firmware: unreadable ones (the catalogue cannot
// be built), damaged ones (the images that would be programmed are torn or could not be loaded
// by number; checked after the pairing and the versions, before the question), ones without an
// image for this meter's board, and ones changed on disk after they were checked.
#include <gtest/gtest.h>

#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

const std::string kIdnStatus =
    "status: KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730";
const std::string kPrompt =
    "status: Please click \"select\" button and choose a DMM update file.\n";

Bench& startBench(std::unique_ptr<Bench>& holder) {
    holder = std::make_unique<Bench>(sim::MeterConfig{});
    holder->workflow.startUp();
    holder->ui.events.clear();
    return *holder;
}

TEST(PackageRefusal, CatalogueStopsAtTheFirstEntryThatCannotBeRead) {
    std::unique_ptr<Bench> holder;
    Bench& bench = startBench(holder);
    auto bytes = sim::buildPackage(standardPackage());
    bytes.resize(bytes.size() - 10);  // the panel entry, last in the file, is cut short
    bench.ui.file = writeBytes(bytes, "cut.pak");

    bench.workflow.select();

    EXPECT_EQ(bench.ui.events,
              (std::vector<std::string>{"file: chosen",
                                        "status: The file open fail\nPlease update again."}));
    EXPECT_EQ(bench.writes(), (std::vector<std::string>{"syst:board?", "syst:board?"}));
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    EXPECT_TRUE(bench.meterOpen());
}

struct DamageCase {
    const char* name;
    std::function<std::string()> package;
    std::string finding;
    int boardQueries;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedPackage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPackage, IsRefusedBeforeTheQuestionAndTheSwitch) {
    const DamageCase& c = GetParam();
    std::unique_ptr<Bench> holder;
    Bench& bench = startBench(holder);
    bench.ui.file = c.package();

    bench.workflow.select();

    const std::string text = "The update file is damaged and was not used:\n" + c.finding +
                             "\nThe meter was not changed. Please choose a sound update file.";
    EXPECT_EQ(bench.ui.events,
              (std::vector<std::string>{"file: chosen", kIdnStatus, kPrompt, "status: " + text,
                                        "box[Kelvara]: " + text}));
    auto expectedWrites =
        std::vector<std::string>(static_cast<std::size_t>(c.boardQueries), "syst:board?");
    expectedWrites.insert(expectedWrites.end(), {"L0", "*idn?\n"});
    EXPECT_EQ(bench.writes(), expectedWrites);
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    EXPECT_FALSE(bench.workflow.lastRunFinished());
    EXPECT_TRUE(bench.meterOpen());
    EXPECT_FALSE(bench.locked());
}

std::string packageWithFrameMarkerCleared() {
    auto bytes = sim::buildPackage(standardPackage());
    // Entry 1 (LPC2148) starts after the header and three directory records; its second frame
    // begins 70 + 264 bytes into it.
    bytes[516 + 3 * 520 + 70 + 264] = 0x00;
    return writeBytes(bytes, "marker.pak");
}

// The frames are checked a batch at a time; frame 36 of 40 lies past the first 8 KiB of them.
std::string packageWithLateFrameUnmarked() {
    sim::PackageDescription package = standardPackage();
    package.entries[0].image = imageBytes(40 * 256, 1);  // LPC2148: 40 frames
    auto bytes = sim::buildPackage(package);
    bytes[516 + 3 * 520 + 70 + 35 * 264] = 0x00;
    return writeBytes(bytes, "late-marker.pak");
}

std::string packageWithPartialLastFrame() {
    auto bytes = sim::buildPackage(standardPackage());
    // Shorten the LPC2103 entry (record 2, size field at 516 + 520 + 4) by 100 bytes.
    const std::size_t sizeField = 516 + 520 + 4;
    const std::uint32_t size = bytes[sizeField] | (bytes[sizeField + 1] << 8);
    const std::uint32_t cut = size - 100;
    bytes[sizeField] = static_cast<std::uint8_t>(cut);
    bytes[sizeField + 1] = static_cast<std::uint8_t>(cut >> 8);
    return writeBytes(bytes, "partial.pak");
}

std::string packageOfHundredEntries() {
    sim::PackageDescription package = standardPackage();
    for (int i = 0; i < 97; ++i) {
        // Entries that serve no processor ("9"): only their number matters here.
        package.entries.push_back(
            {"fw9_spare_b_2.bin", TargetId::Panel, "0x3A5C", "0x7730", "01", {}});
    }
    return writePackageFile(package, "hundred.pak");
}

INSTANTIATE_TEST_SUITE_P(
    Select, DamagedPackage,
    ::testing::Values(
        DamageCase{
            "FrameWithoutMarker", packageWithFrameMarkerCleared,
            "Entry 1 (\"fw2_main_b_2.bin\") at file offset 2410: frame 2 does not begin with 0xAB.",
            3},
        DamageCase{"LateFrameWithoutMarker", packageWithLateFrameUnmarked,
                   "Entry 1 (\"fw2_main_b_2.bin\") at file offset 11386: frame 36 does not begin "
                   "with 0xAB.",
                   3},
        DamageCase{"LastFrameCutShort", packageWithPartialLastFrame,
                   "Entry 2 (\"fw0_aux_b_2.bin\") at file offset 3272: its last frame is cut "
                   "short: 164 of 264 bytes.",
                   3},
        DamageCase{"MoreEntriesThanCanBeProgrammed", packageOfHundredEntries,
                   "Entry 100 at file offset 51996: the package lists 100 entries, but only "
                   "entries 1 to 99 "
                   "can be programmed.",
                   100}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelvara::doubles
