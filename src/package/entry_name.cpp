// SPDX-License-Identifier: Apache-2.0
#include "package/entry_name.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "package/processor_table.h"

namespace kelvara {

namespace {

// The text after the first "_", or all of it when there is none.
std::string_view afterFirstUnderscore(std::string_view text) {
    const auto at = text.find('_');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal integer at the start of text, after optional blanks and an optional sign; 0 when
// there is none. Saturates instead of overflowing, so an absurdly long digit run can never wrap
// round to a board number that matches.
int leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

char targetChar(const std::string& name) {
    if (name.empty()) return '\0';
    const auto at = name.find('_');
    if (at == std::string::npos || at == 0) return name[0];
    return name[at - 1];
}

int boardNumber(const std::string& name) {
    const std::string_view r1 = afterFirstUnderscore(name);
    const std::string_view r2 = afterFirstUnderscore(r1);
    if (r2.find('_') == std::string_view::npos) return 0;
    const std::string_view r3 = afterFirstUnderscore(r2);
    const auto dot = r3.find('.');
    const long d = dot == std::string_view::npos ? -1 : static_cast<long>(dot);
    const long n = static_cast<long>(r3.size()) - d - 3;
    if (n <= 0) return 0;
    return leadingInteger(r3.substr(0, static_cast<std::size_t>(n)));
}

const char* targetName(TargetId target) {
    const auto slot = slotOf(target);
    return slot < kProcessors.size() ? kProcessors[slot].name : "unknown";
}

std::optional<TargetId> targetNamed(std::string_view name) {
    for (const auto& processor : kProcessors) {
        if (name == processor.name) return processor.target;
    }
    return std::nullopt;
}

std::optional<TargetId> targetOfChar(char c) {
    for (const auto& processor : kProcessors) {
        if (c == processor.nameChar) return processor.target;
    }
    return std::nullopt;
}

}  // namespace kelvara
