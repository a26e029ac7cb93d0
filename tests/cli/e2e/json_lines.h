// SPDX-License-Identifier: Apache-2.0
// kelvara-cli --json writes one event object a line: the lines read back, each checked to be one.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::e2e {

inline std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << line;
        EXPECT_TRUE(event.is_object() && event.contains("event")) << line;
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace kelvara::e2e
