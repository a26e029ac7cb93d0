// SPDX-License-Identifier: Apache-2.0
// The window's choice of meter when several are attached: asked once, before the window shows,
// so that every run of the window works on the one meter chosen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/chosen_meter.h"

class QWidget;

namespace kelvara {

// No question for one meter or none (the choice is then empty: the first meter found, as
// always). For several, the person picks one by its resource name; nothing when they cancel.
[[nodiscard]] std::optional<MeterChoice> askWhichMeter(const std::vector<std::string>& meters,
                                                       QWidget* owner);

}  // namespace kelvara
