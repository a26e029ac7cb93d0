// SPDX-License-Identifier: Apache-2.0
// The diagnostic log: printf-style lines for the technician's console. Nothing reads it back.
// Formats are always literals of ours; text that comes from the meter is passed as an argument.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvara {

class ConsoleLog {
  public:
    virtual ~ConsoleLog() = default;

    // Writes text exactly as given.
    virtual void write(std::string_view text) = 0;

    // Formats into a fixed stack buffer (no allocation on the programming path) and writes it.
    // Output longer than the buffer is cut.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
};

// Standard output, flushed after every write so the progress line moves while programming.
class StdoutConsoleLog final : public ConsoleLog {
  public:
    void write(std::string_view text) override;
};

// Collects everything in memory; tests compare it byte for byte.
class StringConsoleLog final : public ConsoleLog {
  public:
    void write(std::string_view text) override { text_.append(text); }
    [[nodiscard]] const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

// Drops everything (benchmarks).
class NullConsoleLog final : public ConsoleLog {
  public:
    void write(std::string_view /*text*/) override {}
};

}  // namespace kelvara
