// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "cli/command_suggestion.h"

namespace kelvara::cli {
namespace {

// Three commands, so a typo can sit near one, near none, or equally near two.
const std::vector<std::string> kCommands = {"list", "update", "inspect"};

TEST(CommandSuggestion, NamesTheCommandASlipOfTheKeyboardMeant) {
    struct Case {
        const char* typed;
        std::optional<std::string> meant;
    };
    // "lst" lacks a letter, "lits" swaps two, "Update" differs only in case and still names
    // update; an exact command, "" and a word as far off as "upgrade" get no suggestion.
    const Case cases[] = {
        {"lst", "list"},      {"lits", "list"},          {"udpate", "update"},
        {"updat", "update"},  {"upgrade", std::nullopt}, {"inspct", "inspect"},
        {"Update", "update"}, {"flash", std::nullopt},   {"list", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closestCommand(c.typed, kCommands), c.meant) << c.typed;
    }
}

TEST(CommandSuggestion, AWordEquallyNearTwoCommandsNamesNeither) {
    // "ab" is one letter short of both, and a tie gives no suggestion rather than picking one.
    EXPECT_EQ(closestCommand("ab", {"abc", "abd"}), std::nullopt);
}

TEST(CommandSuggestion, TheFirstWordSkipsOptionsAndTheirValues) {
    // "--visa" takes the next word as its value, so "sim" is skipped and "lst" is the first word.
    EXPECT_EQ(firstWord({"--visa", "sim", "lst"}, {"--visa"}), "lst");
    EXPECT_EQ(firstWord({"--visa=sim", "lst"}, {"--visa"}), "lst");
    // Every word is used up by the option and its value, so the first word is "".
    EXPECT_EQ(firstWord({"--visa", "sim"}, {"--visa"}), "");
    // "--" ends the options, so "-odd" counts as a word even though it starts with a dash.
    EXPECT_EQ(firstWord({"--", "-odd"}, {"--visa"}), "-odd");
}

}  // namespace
}  // namespace kelvara::cli
