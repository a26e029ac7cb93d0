// SPDX-License-Identifier: Apache-2.0
// What an entry's name tells: its processor and its board variant, including the odd names the
// decoding rules must take exactly as they are.
#include <gtest/gtest.h>

#include <climits>

#include "package/entry_name.h"
#include "package/package_file.h"

namespace kelvara {
namespace {

struct NameCase {
    std::string name;
    char targetChar;
    int boardNumber;
};

TEST(EntryName, TargetCharacterAndBoardNumber) {
    const NameCase cases[] = {
        {"ab2_x_y_1.bin", '2', 1},
        {"ab0_x_y_12.bin", '0', 1},  // only the first digit is taken
        {"ab1_x_3.bin", '1', 0},     // two underscores: no board
        {"ab2_x_y_7", '2', 0},       // no dot: n = 1 - (-1) - 3 = -1
        {"ab2_x_y_123", '2', 1},     // no dot: n = 3 - (-1) - 3 = 1
        {"1abc", '1', 0},            // no underscore: the first character
        {"_2_x_y_1.bin", '_', 0},    // leading "_": target "_"; R3 "y_1.bin" gives N "y_1"
        {"kdm2_main_v120_3.bin", '2', 3},
        {"kdm6500_2_main_v120_3.bin", '0', 0},  // the character before the FIRST "_" counts
        {"ab2_x_y_ 4.abcd", '2', 4},            // blanks before the number are skipped
        {"ab2_x_y_-5.abcd", '2', -5},           // and a sign is taken
        {"ab2_x_y_+6.abcd", '2', 6},
        {"ab2_x_y_ 4.bin", '2', 0},                      // n = 1 takes only the blank
        {"ab2_x_y_z.bin", '2', 0},                       // no number at all
        {"ab2_x_y_9.tar.gz", '2', 9},                    // the first dot decides: N = "9.ta"
        {"ab2_x_y_99999999999999999999", '2', INT_MAX},  // saturates, never wraps round
        {"ab2_x_y_-99999999999999999999", '2', INT_MIN},
        {"", '\0', 0},
        {"2", '2', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(targetChar(c.name), c.targetChar);
        EXPECT_EQ(boardNumber(c.name), c.boardNumber);
    }
}

TEST(EntryName, TargetCharacterNamesProcessor) {
    EXPECT_EQ(targetOfChar('0'), TargetId::Lpc2103);
    EXPECT_EQ(targetOfChar('1'), TargetId::Panel);
    EXPECT_EQ(targetOfChar('2'), TargetId::Lpc2148);
    for (const char c : {'3', '_', 'a', '\0', '/'}) EXPECT_EQ(targetOfChar(c), std::nullopt) << c;
}

TEST(EntryName, ProcessorNamesRoundTrip) {
    EXPECT_STREQ(targetName(TargetId::Lpc2103), "LPC2103");
    EXPECT_STREQ(targetName(TargetId::Panel), "panel");
    EXPECT_STREQ(targetName(TargetId::Lpc2148), "LPC2148");
    for (const TargetId t : {TargetId::Lpc2103, TargetId::Panel, TargetId::Lpc2148}) {
        EXPECT_EQ(targetNamed(targetName(t)), t);
    }
    EXPECT_EQ(targetNamed("PANEL"), std::nullopt);  // exact and case-sensitive
    EXPECT_EQ(targetNamed("lpc2148"), std::nullopt);
}

}  // namespace
}  // namespace kelvara
