// SPDX-License-Identifier: Apache-2.0
// One fuzz input taken apart front to back: single bytes for choices, runs of bytes up to a
// separator for texts, and whatever remains. Running out is not an error: a short input reads
// as zeros and empty texts, so every input, however short, drives the code under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvara::fuzzing {

class FuzzInput {
  public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    [[nodiscard]] bool empty() const { return rest_.empty(); }

    [[nodiscard]] std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const std::uint8_t value = rest_.front();
        rest_ = rest_.subspan(1);
        return value;
    }

    // Up to count bytes.
    [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t count) {
        const auto taken = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    // The bytes before the next separator (dropped), or all that remain.
    [[nodiscard]] std::string textUntil(std::uint8_t separator) {
        const auto end = std::find(rest_.begin(), rest_.end(), separator);
        std::string text(rest_.begin(), end);
        rest_ = rest_.subspan(std::min(text.size() + 1, rest_.size()));
        return text;
    }

    [[nodiscard]] std::span<const std::uint8_t> rest() {
        const auto all = rest_;
        rest_ = {};
        return all;
    }

  private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace kelvara::fuzzing
