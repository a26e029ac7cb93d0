// SPDX-License-Identifier: Apache-2.0
// Scenario files: a JSON description of a simulated meter, the instruments beside it, its
// faults and its timing (docs/scenario-format.md). Used by `--visa sim:FILE.json`, by the
// simulated VISA shared library and by the simulated USB device.
#pragma once

#include <string>

#include "sim/simulated_meter.h"

namespace kelvara::sim {

struct ScenarioResult {
    bool ok = false;
    MeterConfig config;
    std::string error;  // a sentence naming the file and what is wrong with it
};

[[nodiscard]] ScenarioResult loadScenarioFile(const std::string& path);
[[nodiscard]] ScenarioResult parseScenario(const std::string& jsonText, const std::string& origin);

}  // namespace kelvara::sim
