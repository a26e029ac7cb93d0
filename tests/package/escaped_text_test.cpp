// SPDX-License-Identifier: Apache-2.0
// The one escaper, in its three ways of writing a byte: for a person (and the sentences quoting
// it), for JSON, and for a line written straight to a terminal.
#include <gtest/gtest.h>

#include <string>

#include "package/escaped_text.h"

namespace kelvara {
namespace {

TEST(EscapedText, EachEscapingWritesEveryKindOfByteItsOwnWay) {
    struct Case {
        const char* what;
        std::string text;
        std::string display, json, terminal;
    };
    const Case cases[] = {
        {"printable ASCII", "Kelvara 1.20 ~", "Kelvara 1.20 ~", "Kelvara 1.20 ~", "Kelvara 1.20 ~"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c", "a\"b\\c"},
        {"line ends", "a\nb\r", "a\\x0Ab\\x0D", "a\\u000ab\\u000d", "a\\nb\\r"},
        {"other control bytes", std::string("\x01\x1B[2J\x7F", 6), "\\x01\\x1B[2J\\x7F",
         "\\u0001\\u001b[2J\\u007f", "\\x01\\x1B[2J\\x7F"},
        {"a zero byte", std::string("a\0b", 3), "a\\x00b", "a\\u0000b", "a\\x00b"},
        {"bytes from 0x80 on", "\xC3\xA9\xFF", "\\xC3\\xA9\\xFF", "\\u00c3\\u00a9\\u00ff",
         "\xC3\xA9\xFF"},
        {"empty", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escapedText(c.text, TextEscaping::Display), c.display);
        EXPECT_EQ(escapedText(c.text, TextEscaping::Json), c.json);
        EXPECT_EQ(escapedText(c.text, TextEscaping::Terminal), c.terminal);
    }
}

}  // namespace
}  // namespace kelvara
