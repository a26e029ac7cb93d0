// SPDX-License-Identifier: Apache-2.0
// Scenario files as a user writes them: the whole input is the file's text.
//
// Besides not crashing, reading a scenario never lets an exception out, and either accepts it
// or says why not in a sentence that names the file.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "sim/scenario.h"

namespace kelvara::fuzzing {

inline std::string exerciseScenario(std::span<const std::uint8_t> bytes) {
    const std::string text(bytes.begin(), bytes.end());
    sim::ScenarioResult result;
    try {
        result = sim::parseScenario(text, "fuzzed.json");
    } catch (const std::exception& escaped) {
        return std::string("an exception escaped: ") + escaped.what();
    }
    if (result.ok != result.error.empty()) return "a scenario both accepted and refused";
    if (!result.ok && result.error.find("fuzzed.json") == std::string::npos) {
        return "a refusal that does not name the file: " + result.error;
    }
    return {};
}

}  // namespace kelvara::fuzzing
