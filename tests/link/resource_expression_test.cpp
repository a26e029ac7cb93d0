// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/resource_expression.h"

namespace kelvara {
namespace {

// One row of the table: whether expression should match name.
struct ExpressionCase {
    std::string expression;
    std::string name;
    bool matches;
};

TEST(ResourceExpression, MatchesWholeNamesIgnoringCase) {
    // As the rows show: ? is one character and ?* any run of characters; + is one or more of the
    // previous item and * zero or more; brackets are classes, with ^ to negate; parentheses hold |
    // alternatives; a backslash escapes the next character; a malformed expression matches
    // nothing.
    const std::vector<ExpressionCase> cases = {
        {"USB?*INSTR", "USB0::0x3A5C::0x7730::KV23A17::INSTR", true},
        {"USB?*INSTR", "usb0::0x3a5c::0x7730::kv23a17::instr", true},
        {"USB?*INSTR", "TCPIP0::10.0.0.1::INSTR", false},
        {"USB?*INSTR", "USB0::0x3A5C::0x7730::KV23A17::INSTR::extra", false},  // whole name only
        {"USB?*INSTR", "USBINSTR", true},  // ?* is zero or more of any character
        {"USB?INSTR", "USBINSTR", false},  // ? alone needs one
        {"USB0::0x3A5C::0x7730::?*INSTR", "USB0::0x3A5C::0x7730::KV23A17::INSTR", true},
        {"USB0::0x3A5C::0x7730::?*INSTR", "USB0::0x3a5c::0x7730::X::INSTR", true},
        {"USB0::0x3A5C::0x7730::?*INSTR", "USB0::0x0957::0x1798::MY54321::INSTR", false},
        {"USB0::0x3A5C::0x7730::?*INSTR", "USB1::0x3A5C::0x7730::KV23A17::INSTR", false},
        {"?*", "anything at all", true},
        {"USB[0-9]::?*", "USB7::x", true},
        {"USB[^0-3]::?*", "USB2::x", false},
        {"USB[^0-3]::?*", "USB5::x", true},
        {"A+B", "AAAB", true},
        {"A+B", "B", false},
        {"AB*", "A", true},
        {"(GPIB|USB)0::?*", "GPIB0::12::INSTR", true},
        {"(GPIB|USB)0::?*", "ASRL0::INSTR", false},
        {"USB0\\?", "USB0?", true},
        {"USB0\\?", "USB0X", false},
        {"USB0.x", "USB0.x", true},  // a dot is an ordinary character
        {"USB0.x", "USB0Zx", false},
        {"USB[0", "USB0", false},     // malformed: matches nothing
        {"USB0\\", "USB0\\", false},  // trailing backslash: malformed
    };
    // EXPECT keeps going after a failing row, printing its expression and name, so every row is
    // checked.
    for (const auto& c : cases) {
        EXPECT_EQ(matchesResourceExpression(c.expression, c.name), c.matches)
            << c.expression << " against " << c.name;
    }
}

// Validity is checked apart from matching. An unclosed bracket or group, a * with nothing before
// it to repeat, and a trailing backslash are all reported as malformed.
TEST(ResourceExpression, MalformedExpressionsAreReported) {
    EXPECT_TRUE(isValidResourceExpression("USB?*INSTR"));
    EXPECT_FALSE(isValidResourceExpression("USB[0"));
    EXPECT_FALSE(isValidResourceExpression("(USB"));
    EXPECT_FALSE(isValidResourceExpression("*USB"));
    EXPECT_FALSE(isValidResourceExpression("USB\\"));
}

}  // namespace
}  // namespace kelvara
