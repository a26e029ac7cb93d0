// SPDX-License-Identifier: Apache-2.0
// Matching of VISA resource expressions, as viFindRsrc takes them: `?` any one character,
// `*` zero or more of the previous item, `+` one or more, `[list]` and `[^list]` with ranges,
// `\` escapes the next character, `|` alternatives and `( )` groups. The whole resource name
// must match, ignoring letter case. Every backend's viFindRsrc uses this one matcher.
#pragma once

#include <string_view>

namespace kelvara {

// True when name matches expression. A malformed expression (unbalanced brackets or
// parentheses, a trailing backslash) matches nothing.
[[nodiscard]] bool matchesResourceExpression(std::string_view expression, std::string_view name);

// False for a malformed expression; a backend answers VI_ERROR_INV_EXPR for it.
[[nodiscard]] bool isValidResourceExpression(std::string_view expression);

}  // namespace kelvara
