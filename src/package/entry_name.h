// SPDX-License-Identifier: Apache-2.0
// What an entry's name tells: the processor it is for (the character just before the first
// "_") and the board variant it is built for (the number after the third "_").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "package/target.h"

namespace kelvara {

// The character just before the first "_"; the first character when the name has no "_" or
// begins with one; the NUL character for an empty name.
[[nodiscard]] char targetChar(const std::string& name);

// The board number written after the third "_", just before the extension; 0 when the name
// names no board.
[[nodiscard]] int boardNumber(const std::string& name);

// The processor whose name character is c (package/processor_table.h); none otherwise.
[[nodiscard]] std::optional<TargetId> targetOfChar(char c);

// The processor's name in reports and descriptions ("LPC2103", "panel", ...).
[[nodiscard]] const char* targetName(TargetId target);

// The processor a name of targetName() stands for; none for any other text.
[[nodiscard]] std::optional<TargetId> targetNamed(std::string_view name);

}  // namespace kelvara
