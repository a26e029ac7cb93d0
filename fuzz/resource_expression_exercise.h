// SPDX-License-Identifier: Apache-2.0
// Resource expressions as a user types them and resource names as a backend lists them: the
// input is an expression, a line feed, then a name. Names are at most 255 characters, as every
// VISA resource buffer holds; expressions are cut to the same length, as a search box would.
//
// Besides not crashing or hanging, a malformed expression matches nothing, and an expression of
// plain letters, digits and colons matches exactly the names that spell it in any letter case.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "link/resource_expression.h"

namespace kelvara::fuzzing {

inline constexpr std::size_t kLongestResourceText = 255;

inline bool isPlainExpression(const std::string& expression) {
    return std::all_of(expression.begin(), expression.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ':';
    });
}

inline bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

inline std::string exerciseResourceExpression(std::span<const std::uint8_t> bytes) {
    FuzzInput input(bytes);
    const std::string expression = input.textUntil('\n').substr(0, kLongestResourceText);
    const auto rest = input.rest();
    const std::string name(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            rest.size(), kLongestResourceText)));
    const bool valid = isValidResourceExpression(expression);
    const bool matches = matchesResourceExpression(expression, name);
    if (!valid && matches) return "a malformed expression matched a name";
    if (isPlainExpression(expression) && matches != equalIgnoringCase(expression, name)) {
        return "a plain expression did not match exactly the names that spell it";
    }
    return {};
}

}  // namespace kelvara::fuzzing
