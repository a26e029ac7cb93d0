// SPDX-License-Identifier: Apache-2.0
// Whether a standard stream is an interactive terminal: decides between asking a person and
// reading piped answers, and whether a progress bar can redraw its line.
#pragma once

namespace kelvara {

enum class StandardStream { Input, Output, Error };

[[nodiscard]] bool isTerminal(StandardStream stream);

}  // namespace kelvara
