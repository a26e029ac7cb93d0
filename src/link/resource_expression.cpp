// SPDX-License-Identifier: Apache-2.0
#include "link/resource_expression.h"

#include <optional>
#include <regex>
#include <string>

namespace kelvara {

namespace {

void appendLiteral(std::string& out, char c) {
    static const std::string kRegexSpecial = R"(\^$.|?*+()[]{}-/)";
    if (kRegexSpecial.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
}

// Opens a bracket list at expression[i] == '[': a `^` right after it negates the list, and a `]`
// right after that is a member, not the list's end. Returns the index of the last character used.
std::size_t openList(std::string_view expression, std::size_t i, std::string& out) {
    out.push_back('[');
    if (i + 1 < expression.size() && expression[i + 1] == '^') out.push_back(expression[++i]);
    if (i + 1 < expression.size() && expression[i + 1] == ']') {
        out += "\\]";
        ++i;
    }
    return i;
}

// Translates a VISA expression into an ECMAScript pattern. The two languages share `*`, `+`,
// `|`, `( )` and bracket lists; `?` becomes `.`, and everything else is taken literally.
std::optional<std::string> toRegex(std::string_view expression) {
    std::string out;
    bool inList = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            if (i + 1 >= expression.size()) return std::nullopt;
            appendLiteral(out, expression[++i]);
        } else if (inList) {
            if (c == ']') inList = false;
            if (c == '[') out.push_back('\\');
            out.push_back(c);
        } else if (c == '[') {
            inList = true;
            i = openList(expression, i, out);
        } else if (c == '?') {
            out.push_back('.');
        } else if (c == '*' || c == '+' || c == '|' || c == '(' || c == ')') {
            out.push_back(c);
        } else {
            appendLiteral(out, c);
        }
    }
    if (inList) return std::nullopt;
    return out;
}

// libstdc++'s default matcher backtracks: an expression as short as "U****************++" takes
// it exponential time on a name that almost matches, and a find would hang. Its breadth-first
// matcher takes polynomial time for every pattern without back-references, which ours never
// have.
#if defined(__GLIBCXX__)
constexpr std::regex::flag_type kPolynomialTime = std::regex_constants::__polynomial;
#else
constexpr std::regex::flag_type kPolynomialTime{};
#endif

std::optional<std::regex> compile(std::string_view expression) {
    const auto pattern = toRegex(expression);
    if (!pattern) return std::nullopt;
    try {
        return std::regex(*pattern, std::regex::ECMAScript | std::regex::icase | kPolynomialTime);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

}  // namespace

bool isValidResourceExpression(std::string_view expression) {
    return compile(expression).has_value();
}

bool matchesResourceExpression(std::string_view expression, std::string_view name) {
    const auto regex = compile(expression);
    if (!regex) return false;
    return std::regex_match(name.begin(), name.end(), *regex);
}

}  // namespace kelvara
