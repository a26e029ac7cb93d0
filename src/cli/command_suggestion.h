// SPDX-License-Identifier: Apache-2.0
// What to say when the word where a command belongs is no command: the closest command, when
// one is close enough to be a slip of the keyboard ("lst", "udpate", "inspct").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::cli {

// The command nearest to `word` by edit distance (a swap of two neighbouring letters counts as
// one edit), if it is at most two edits away and nearer than every other command.
[[nodiscard]] std::optional<std::string> closestCommand(std::string_view word,
                                                        const std::vector<std::string>& commands);

// The first argument that is no option and no option's value, given which options take a value;
// empty when there is none.
[[nodiscard]] std::string firstWord(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& optionsWithValue);

}  // namespace kelvara::cli
