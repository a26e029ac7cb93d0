// SPDX-License-Identifier: Apache-2.0
#include "platform/paced_console_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/terminal.h"

namespace kelvara {

namespace {

// A text that only rewrites the current line: a carriage return and no line feed.
bool isRedraw(std::string_view text) {
    return !text.empty() && text.front() == '\r' && text.find('\n') == std::string_view::npos;
}

}  // namespace

PacedConsoleLog::PacedConsoleLog()
    : PacedConsoleLog(
          Output{[](std::string_view text) {
                     static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
                 },
                 [] { static_cast<void>(std::fflush(stdout)); }, [] { return Clock::now(); }},
          isTerminal(StandardStream::Output)) {}

PacedConsoleLog::PacedConsoleLog(Output output, bool terminal)
    : output_(std::move(output)), terminal_(terminal) {}

PacedConsoleLog::~PacedConsoleLog() {
    flush();
}

void PacedConsoleLog::write(std::string_view text) {
    if (terminal_) {
        writeToTerminal(text);
    } else {
        writeToFile(text);
    }
}

void PacedConsoleLog::flush() {
    if (heldLength_ > 0) output_.write({held_.data(), std::exchange(heldLength_, 0)});
    output_.flush();
}

bool PacedConsoleLog::intervalPassed(Clock::time_point& last) const {
    const Clock::time_point now = output_.now();
    if (last != Clock::time_point{} && now - last < kRedrawInterval) return false;
    last = now;
    return true;
}

void PacedConsoleLog::writeToTerminal(std::string_view text) {
    if (isRedraw(text) && text.size() <= held_.size()) {
        if (!intervalPassed(lastFlush_)) {
            // Only the newest redraw matters: it replaces the one held before it.
            std::copy(text.begin(), text.end(), held_.begin());
            heldLength_ = text.size();
            return;
        }
        heldLength_ = 0;
        output_.write(text);
        output_.flush();
        return;
    }
    // Anything else shows at once, after the line's last redraw.
    if (heldLength_ > 0) output_.write({held_.data(), std::exchange(heldLength_, 0)});
    output_.write(text);
    output_.flush();
}

void PacedConsoleLog::writeToFile(std::string_view text) {
    output_.write(text);
    // Whole lines are seen at once by whoever reads along; a line being redrawn now and then.
    if (text.find('\n') != std::string_view::npos) {
        output_.flush();
        lastFlush_ = output_.now();
    } else if (intervalPassed(lastFlush_)) {
        output_.flush();
    }
}

}  // namespace kelvara
