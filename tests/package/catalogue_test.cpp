// SPDX-License-Identifier: Apache-2.0
// The catalogue: which entry each processor gets for the meter's board code, the version and ID
// texts it keeps, its getters' answers out of range, and what a failed step leaves behind.
#include <gtest/gtest.h>

#include <cstring>

#include "package/catalogue.h"
#include "package/entry_name.h"
#include "package_test_support.h"

namespace kelvara {
namespace {

using testing::entryOf;
using testing::packageOf;
using testing::ScratchDir;
using testing::writeBytes;

// Checks how the catalogue picks one entry per processor from the entry names and the board code.
// A run is resetCatalogue followed by catalogueEntry for entries 1 to entryCount. Each entry asks
// the BoardCodeSource once, then fills selectedEntry, selectedName and versionText, indexed by
// TargetId. The getters packageField, packageNumber and targetEntryName read that state back under
// their own numbering. Named pairs an entry name with the version text to store in it.
struct Named {
    std::string name;
    std::string version;
};

// Writes a package of the given entries (each image in its name's target format).
std::string writePackageOf(const ScratchDir& dir, const std::vector<Named>& entries,
                           const std::string& file = "package.pak") {
    // Builds the entries from the names alone: the target comes from the character before the
    // first underscore.
    std::vector<sim::EntryDescription> described;
    for (const auto& e : entries) {
        // Names with no known target, such as "fill7" or "readme.txt", are still written, in the
        // LPC2148 format. The catalogue judges them by their name, not by the image format.
        const auto target = targetOfChar(targetChar(e.name)).value_or(TargetId::Lpc2148);
        described.push_back(entryOf(e.name, target, e.version, 1));
    }
    const std::string path = dir.file(file);
    writeBytes(path, packageOf(described));
    return path;
}

// Counts the board queries while answering with a fixed code.
class CountingBoard final : public BoardCodeSource {
  public:
    explicit CountingBoard(char code) : code_(code) {}
    // Always answers the same code, so after a run `queries` can be compared with the number of
    // entries.
    std::optional<char> queryBoardCode() override {
        ++queries;
        return code_;
    }
    int queries = 0;

  private:
    char code_;
};

// Same sequence as a full run. Marked [[nodiscard]] so that a test cannot drop a failed step
// unnoticed.
[[nodiscard]] int catalogueAll(Catalogue& catalogue, const std::string& path) {
    if (catalogue.resetCatalogue(path) != 0) return 1;
    for (int k = 1; k <= catalogue.entryCount; ++k) {
        if (catalogue.catalogueEntry(path, k) != 0) return 1;
    }
    return 0;
}

TEST(CatalogueGetters, AnswerEmptyBeforeAnyPackageAndNoneOrZeroOutOfRange) {
    ImageBuffer image;
    FixedBoardCode board('2');
    const Catalogue catalogue(image, board);
    // Before any package, fields 1 to 7 and the in-range names are empty and the numbers are 0.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(catalogue.packageField(i), "") << i;
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(catalogue.targetEntryName(i), "") << i;
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(catalogue.packageNumber(i), 0) << i;
    // An index outside a getter's range gives "NONE" for texts but 0 for numbers. So
    // packageNumber's 0 cannot tell "nothing chosen" apart from "bad index".
    for (const int i : {0, 8, -1, 100}) EXPECT_EQ(catalogue.packageField(i), "NONE") << i;
    for (const int i : {4, -1, 99}) EXPECT_EQ(catalogue.packageNumber(i), 0) << i;
    for (const int i : {3, -1}) EXPECT_EQ(catalogue.targetEntryName(i), "NONE") << i;
}

TEST(CatalogueGetters, MapIndicesToTargetsAndTexts) {
    ScratchDir dir;
    auto lpc2148 = entryOf("m2_a_b_0.bin", TargetId::Lpc2148, "1.20", 1);
    auto lpc2103 = entryOf("s0_a_b_0.bin", TargetId::Lpc2103, "2.30", 1);
    auto panel = entryOf("p1_a_b_0.bin", TargetId::Panel, "3.40", 1);
    panel.vendorId = "0xVEND";
    panel.productId = "0xPROD";
    const std::string path = dir.file("three.pak");
    writeBytes(path, packageOf({lpc2148, lpc2103, panel}));
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    // Board code 2, but every entry here carries board 0, so each target's only entry is taken as
    // the fallback.
    ASSERT_EQ(catalogueAll(catalogue, path), 0);

    // packageField numbers the versions 1 = LPC2148, 2 = LPC2103, 3 = panel, then 4 and 5 for the
    // IDs. packageNumber and targetEntryName instead use TargetId order from 0: LPC2103, panel,
    // LPC2148.
    EXPECT_EQ(catalogue.packageField(1), "1.20");  // LPC2148
    EXPECT_EQ(catalogue.packageField(2), "2.30");  // LPC2103
    EXPECT_EQ(catalogue.packageField(3), "3.40");  // panel
    EXPECT_EQ(catalogue.packageField(4), "0xVEND");
    EXPECT_EQ(catalogue.packageField(5), "0xPROD");
    EXPECT_EQ(catalogue.packageField(6), "");
    EXPECT_EQ(catalogue.packageField(7), "");
    // Traced: the LPC2103 entry is number 2, the panel entry number 3, and the LPC2148 entry
    // number 1. Index 3 answers the entry count instead.
    EXPECT_EQ(catalogue.packageNumber(0), 2);  // LPC2103
    EXPECT_EQ(catalogue.packageNumber(1), 3);  // panel
    EXPECT_EQ(catalogue.packageNumber(2), 1);  // LPC2148
    EXPECT_EQ(catalogue.packageNumber(3), 3);  // entry count
    EXPECT_EQ(catalogue.targetEntryName(0), "s0_a_b_0.bin");
    EXPECT_EQ(catalogue.targetEntryName(1), "p1_a_b_0.bin");
    EXPECT_EQ(catalogue.targetEntryName(2), "m2_a_b_0.bin");
}

struct SelectionCase {
    const char* what;
    char boardCode;
    std::vector<Named> entries;
    // 1-based entry numbers, with 0 meaning nothing chosen for that target.
    std::array<std::int32_t, 3> chosen;   // by TargetId: LPC2103, panel, LPC2148
    std::array<std::string, 3> versions;  // by TargetId
};

// The cases together give the rule. A non-digit code counts as 0, and 0 or NUL count as 1. An
// entry whose board number equals the code is chosen, and a later match replaces an earlier one. A
// board-0 entry is a fallback, taken only while its target's slot is empty. versionText keeps the
// last targeted entry's version, chosen or not. Untargeted entries set nothing, but are still
// queried for.
TEST(CatalogueSelection, FollowsTheBoardRule) {
    const SelectionCase cases[] = {
        {"board 2: LPC2148 boards 0, 2, 0 -> entry 2",
         '2',
         {{"a2_x_y_0.bin", "1"}, {"b2_x_y_2.bin", "2"}, {"c2_x_y_0.bin", "3"}},
         {0, 0, 2},
         {"", "", "3"}},
        {"board 1: two LPC2103 entries for board 1 -> the second",
         '1',
         {{"a0_x_y_1.bin", "1"}, {"b0_x_y_1.bin", "2"}},
         {2, 0, 0},
         {"2", "", ""}},
        {"board 0 counts as board 1",
         '0',
         {{"a0_x_y_1.bin", "1"}, {"b0_x_y_1.bin", "2"}},
         {2, 0, 0},
         {"2", "", ""}},
        {"empty reply (NUL) counts as board 1",
         '\0',
         {{"a0_x_y_1.bin", "1"}, {"b0_x_y_1.bin", "2"}},
         {2, 0, 0},
         {"2", "", ""}},
        {"a non-digit code counts as board 0",
         'x',
         {{"a0_x_y_1.bin", "1"}, {"b0_x_y_2.bin", "2"}},
         {1, 0, 0},
         {"2", "", ""}},
        {"board 3: the only panel entry is for board 1 -> none, version still set",
         '3',
         {{"p1_x_y_1.bin", "7.5"}},
         {0, 0, 0},
         {"", "7.5", ""}},
        {"board 2: one entry per target without board -> each chosen",
         '2',
         {{"a2_x_y_0.bin", "1"}, {"b0_x_y_0.bin", "2"}, {"c1_x_y_0.bin", "3"}},
         {2, 3, 1},
         {"2", "3", "1"}},
        {"board 1: LPC2148 boards 0 then 0 -> the first",
         '1',
         {{"a2_x_y_0.bin", "1"}, {"b2_x_y_0.bin", "2"}},
         {0, 0, 1},
         {"", "", "2"}},
        {"board 1: boards 1 and 2 with 1.10 and 1.20 -> first chosen, version 1.20",
         '1',
         {{"a2_x_y_1.bin", "1.10"}, {"b2_x_y_2.bin", "1.20"}},
         {0, 0, 1},
         {"", "", "1.20"}},
        {"board 2: a matching entry replaces the fallback",
         '2',
         {{"a2_x_y_0.bin", "1"}, {"b2_x_y_2.bin", "2"}},
         {0, 0, 2},
         {"", "", "2"}},
        {"board 2: board 1 never matches a board-2 meter",
         '2',
         {{"a2_x_y_1.bin", "1"}},
         {0, 0, 0},
         {"", "", "1"}},
        {"board 9 matches board 9",
         '9',
         {{"a2_x_y_9.bin", "1"}, {"b2_x_y_0.bin", "2"}},
         {0, 0, 1},
         {"", "", "2"}},
        {"entries without a target take no part",
         '2',
         {{"readme.txt", "9"}, {"_2_x_y_0.bin", "9"}, {"a3_x_y_0.bin", "9"}},
         {0, 0, 0},
         {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = writePackageOf(dir, c.entries);
        ImageBuffer image;
        CountingBoard board(c.boardCode);
        Catalogue catalogue(image, board);
        ASSERT_EQ(catalogueAll(catalogue, path), 0);
        // Compares all three slots at once: selectedEntry and versionText are arrays in TargetId
        // order.
        EXPECT_EQ(catalogue.selectedEntry, c.chosen);
        EXPECT_EQ(catalogue.versionText, c.versions);
        for (std::size_t t = 0; t < 3; ++t) {
            const std::int32_t k = c.chosen[t];
            // Each chosen number must name the entry at that position in the case list, counted
            // from 1.
            EXPECT_EQ(catalogue.selectedName[t],
                      k == 0 ? "" : c.entries[static_cast<std::size_t>(k - 1)].name);
        }
        // The meter is asked once for every entry, whatever its target.
        EXPECT_EQ(board.queries, static_cast<int>(c.entries.size()));
    }
}

TEST(CatalogueSelection, IdsComeFromTheLastEntryWhateverItsTarget) {
    ScratchDir dir;
    auto first = entryOf("a2_x_y_0.bin", TargetId::Lpc2148, "1", 1);
    auto last = entryOf("notes", TargetId::Lpc2148, "1", 1);  // serves no target
    last.vendorId = "0x0001";
    last.productId = "0x0002";
    const std::string path = dir.file("ids.pak");
    writeBytes(path, packageOf({first, last}));
    ImageBuffer image;
    FixedBoardCode board('1');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, path), 0);
    // The IDs come from the last entry read, even though "notes" serves no target.
    EXPECT_EQ(catalogue.packageVendorId, "0x0001");
    EXPECT_EQ(catalogue.packageProductId, "0x0002");
    // The version also follows the last entry: entryOf gave "notes" the LPC2148 format, but its
    // name has no target, so its "1" cannot be told apart from the first entry's "1" here.
    EXPECT_EQ(catalogue.versionText[2], "1");
}

TEST(CatalogueSelection, WithoutResetEarlierChoicesBlockTheFallback) {
    ScratchDir dir;
    const std::string first = writePackageOf(dir, {{"a2_x_y_1.bin", "1"}}, "first.pak");
    const std::string second = writePackageOf(dir, {{"b2_x_y_0.bin", "2"}}, "second.pak");
    ImageBuffer image;
    FixedBoardCode board('1');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, first), 0);
    // Entry 1 of the second package is a board-0 fallback. The LPC2148 slot still holds entry 1 of
    // the first package, so the number and name stay, while the version text is overwritten with
    // "2".
    ASSERT_EQ(catalogue.catalogueEntry(second, 1), 0);
    EXPECT_EQ(catalogue.selectedEntry[2], 1);
    EXPECT_EQ(catalogue.selectedName[2], "a2_x_y_1.bin");
    EXPECT_EQ(catalogue.versionText[2], "2");
    // A reset clears everything; the fallback then applies.
    ASSERT_EQ(catalogueAll(catalogue, second), 0);
    EXPECT_EQ(catalogue.selectedName[2], "b2_x_y_0.bin");
}

TEST(CatalogueSelection, EntriesAbove99AreNeverChosen) {
    ScratchDir dir;
    std::vector<Named> entries;
    for (int k = 1; k <= 101; ++k) entries.push_back({"fill" + std::to_string(k), "0"});
    // Board code 2 has no board-2 match below entry 100, so this board-0 entry is the LPC2148
    // choice.
    entries[49] = {"a2_x_y_0.bin", "1.00"};   // entry 50: the fallback
    entries[99] = {"b2_x_y_2.bin", "2.00"};   // entry 100 matches board 2 but cannot be loaded
    entries[100] = {"c0_x_y_2.bin", "3.00"};  // entry 101 likewise
    const std::string path = writePackageOf(dir, entries);
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, path), 0);
    // Entries past 99 still count in entryCount and still set versionText, but never take a slot.
    // LPC2103 stays 0 even though entry 101 matches board 2.
    EXPECT_EQ(catalogue.entryCount, 101);
    EXPECT_EQ(catalogue.selectedEntry[2], 50);
    EXPECT_EQ(catalogue.selectedEntry[0], 0);
    EXPECT_EQ(catalogue.versionText[2], "2.00");  // the last LPC2148 entry's, chosen or not
    EXPECT_EQ(catalogue.versionText[0], "3.00");
}

TEST(CatalogueSelection, Entry99IsTheLastThatCanBeChosen) {
    ScratchDir dir;
    std::vector<Named> entries;
    for (int k = 1; k <= 100; ++k) entries.push_back({"fill" + std::to_string(k), "0"});
    entries[98] = {"a2_x_y_2.bin", "1.00"};  // entry 99 matches board 2
    entries[99] = {"b2_x_y_2.bin", "2.00"};  // entry 100 matches too, but cannot be loaded
    const std::string path = writePackageOf(dir, entries);
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, path), 0);
    // Boundary: entry 99 matches and is kept, and the later match at entry 100 does not replace
    // it.
    EXPECT_EQ(catalogue.selectedEntry[2], 99);
    EXPECT_EQ(catalogue.selectedName[2], "a2_x_y_2.bin");
}

TEST(CatalogueFailures, AFailedStepLeavesWhatEarlierEntriesProduced) {
    ScratchDir dir;
    auto bytes = packageOf({entryOf("a2_x_y_2.bin", TargetId::Lpc2148, "1", 1),
                            entryOf("b0_x_y_0.bin", TargetId::Lpc2103, "2", 1),
                            entryOf("c1_x_y_0.bin", TargetId::Panel, "3", 1)});
    testing::putLe32(bytes, testing::sizeFieldAt(3), 0x7FFFFFFF);  // entry 3 cannot be loaded
    const std::string path = dir.file("broken.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    CountingBoard board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogue.resetCatalogue(path), 0);
    ASSERT_EQ(catalogue.catalogueEntry(path, 1), 0);
    ASSERT_EQ(catalogue.catalogueEntry(path, 2), 0);
    // The failing step returns 1 before it asks the board, which leaves two queries. What entries
    // 1 and 2 produced survives: LPC2148 entry 1 matches board 2, LPC2103 entry 2 is a fallback,
    // and the panel slot stays 0.
    EXPECT_EQ(catalogue.catalogueEntry(path, 3), 1);
    EXPECT_EQ(board.queries, 2);  // no query for an entry that cannot be read
    EXPECT_EQ(catalogue.selectedEntry, (std::array<std::int32_t, 3>{2, 0, 1}));
    EXPECT_EQ(catalogue.versionText, (std::array<std::string, 3>{"2", "", "1"}));
    // The vendor ID is still the one read from entry 2, the last entry that loaded.
    EXPECT_EQ(catalogue.packageVendorId, "0x3A5C");
}

TEST(CatalogueFailures, UnopenablePackageLeavesTheCatalogueUnchanged) {
    ScratchDir dir;
    const std::string path = writePackageOf(dir, {{"a2_x_y_0.bin", "1"}});
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, path), 0);
    // Neither call can open the file. Both return 1 without clearing or changing the earlier run's
    // count, choice or version.
    EXPECT_EQ(catalogue.resetCatalogue(dir.file("missing.pak")), 1);
    EXPECT_EQ(catalogue.catalogueEntry(dir.file("missing.pak"), 1), 1);
    EXPECT_EQ(catalogue.entryCount, 1);
    EXPECT_EQ(catalogue.selectedEntry[2], 1);
    EXPECT_EQ(catalogue.versionText[2], "1");
}

TEST(CatalogueCost, ReadsOnlyTheEntryHeaderIntoTheBuffer) {
    ScratchDir dir;
    const std::string path = writePackageOf(dir, {{"a2_x_y_0.bin", "1.5"}});
    ImageBuffer image;
    // Fills the first 1024 bytes with 0x5C, so any byte the catalogue writes stands out.
    std::memset(image.data(), 0x5C, 1024);
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogueAll(catalogue, path), 0);
    EXPECT_EQ(image[62], '1');   // the unscrambled header
    EXPECT_EQ(image[70], 0x5C);  // no frame byte was read
}

}  // namespace
}  // namespace kelvara
