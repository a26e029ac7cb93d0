// SPDX-License-Identifier: Apache-2.0
// Text that came from outside (a package, a meter's reply) made safe to show: no byte of it can
// move a terminal's cursor, change its state or break a JSON document. One escaper, three ways
// of writing what it escapes, because the three readers differ:
//   Display   a sentence a person reads (messages, the inspection table), quoted there:
//             quotes and backslashes escaped, every byte outside printable ASCII as \xNN
//   Json      a JSON string: the same, but \u00nn, as JSON has no \x; bytes from 0x80 on are
//             taken as Latin-1 so that the output is always valid UTF-8
//   Terminal  a line written straight to a terminal, unquoted: only control characters are
//             escaped (\n and \r by name), quotes and backslashes stay, and bytes from 0x80 on
//             pass, so a meter's UTF-8 text shows as it is
#pragma once

#include <string>
#include <string_view>

namespace kelvara {

enum class TextEscaping { Display, Json, Terminal };

// The text with its bytes escaped as `escaping` says (without surrounding quotes).
[[nodiscard]] std::string escapedText(std::string_view text, TextEscaping escaping);

}  // namespace kelvara
