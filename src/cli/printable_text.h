// SPDX-License-Identifier: Apache-2.0
// Texts from an instrument or a package shown on a terminal: control characters become escapes,
// so a reply can never move the cursor or change the terminal's state (package/escaped_text.h,
// Terminal).
#pragma once

#include <string>
#include <string_view>

namespace kelvara::cli {

[[nodiscard]] std::string printableText(std::string_view text);

}  // namespace kelvara::cli
