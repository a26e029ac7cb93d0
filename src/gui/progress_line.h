// SPDX-License-Identifier: Apache-2.0
// The window's progress line under the buttons, from the figures and the estimate of the time
// left.
#pragma once

#include <string>

#include "workflow/progress_estimate.h"

namespace kelvara {

// E.g. "Programming LPC2148: frame 120 of 3000, about 1 min 05 s left"; empty before the first
// figures.
[[nodiscard]] std::string progressLine(const ProgressEstimate& estimate);

}  // namespace kelvara
