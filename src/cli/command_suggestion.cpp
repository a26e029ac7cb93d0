// SPDX-License-Identifier: Apache-2.0
#include "cli/command_suggestion.h"

#include <algorithm>

namespace kelvara::cli {

namespace {

// closestCommand starts bestDistance at kMostEdits + 1, so only a command at most two edits away
// can become the answer.
constexpr std::size_t kMostEdits = 2;

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring letters.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // The table is (a.size()+1) by (b.size()+1), stored row by row; at(i, j) is the distance
    // between the first i letters of a and the first j letters of b.
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * columns + j];
    };
    // Matching i letters against nothing takes i deletions, which fills the first column and,
    // below, the first row.
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // The two letters are swapped neighbours. For "udpate" against "update", at i=3, j=3
            // this gives at(1,1)+1 = 1, so the slip counts as one edit rather than two
            // substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::optional<std::string> closestCommand(std::string_view word,
                                          const std::vector<std::string>& commands) {
    std::optional<std::string> best;
    std::size_t bestDistance = kMostEdits + 1;
    // Another command at the best distance makes the answer ambiguous. A later, nearer command
    // clears the tie.
    bool tie = false;
    for (const auto& command : commands) {
        const std::size_t distance = editDistance(word, command);
        if (distance < bestDistance) {
            best = command;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    // A distance of 0 means the word already is a command, so there is nothing to suggest.
    if (tie || bestDistance == 0) return std::nullopt;
    return best;
}

std::string firstWord(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& optionsWithValue) {
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // An empty argument is returned as the word, which is the same as returning none.
        if (argument.empty() || argument.front() != '-') return argument;
        // "--" ends the options, so the argument after it is the word even if it starts with '-'.
        if (argument == "--") return k + 1 < arguments.size() ? arguments[k + 1] : std::string();
        // "--visa sim" takes the next argument; "--visa=sim" does not.
        if (std::ranges::find(optionsWithValue, argument) != optionsWithValue.end()) ++k;
    }
    return {};
}

}  // namespace kelvara::cli
