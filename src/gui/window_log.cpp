// SPDX-License-Identifier: Apache-2.0
#include "gui/window_log.h"

#include <cstdio>
#include <ctime>

namespace kelvara {

// Keeps a reference only; `next` must outlive this log, since every write is passed on to it.
WindowLog::WindowLog(ConsoleLog& next) : next_(next) {}

void WindowLog::write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    next_.write(text);  // under the lock, so that both keep the writers' order
    const Clock::time_point now = Clock::now();
    for (const char c : text) {
        if (c == '\n') {
            // A line keeps the time its first character arrived (openSince_); a bare "\n" has no
            // characters, so it takes the time of its newline. open_ is cleared after the move
            // because a moved-from string's contents are unspecified.
            lines_.push_back({open_.empty() ? now : openSince_, std::move(open_)});
            open_.clear();
        } else if (c == '\r') {
            // Drops the partial line, so text redrawn after "\r" replaces it instead of adding to
            // it.
            open_.clear();
        } else {
            if (open_.empty()) openSince_ = now;
            open_.push_back(c);
        }
    }
    // Set after every write, even one that only ended lines, so the next takeNews reports a
    // change.
    openChanged_ = true;
}

WindowLog::News WindowLog::takeNews() {
    const std::lock_guard lock(mutex_);
    News news;
    // taken_ counts lines already handed out, so each ended line reaches the window exactly once.
    news.changed = openChanged_ || taken_ < lines_.size();
    for (; taken_ < lines_.size(); ++taken_) news.ended.push_back(lines_[taken_].text);
    news.open = open_;
    openChanged_ = false;
    return news;
}

std::string WindowLog::timestampedText() const {
    const std::lock_guard lock(mutex_);
    std::string text;
    const auto append = [&text](Clock::time_point time, const std::string& line) {
        text += formatLogTime(time);
        text += "  ";
        text += line;
        text += '\n';
    };
    for (const Line& line : lines_) append(line.time, line.text);
    // An unfinished line is written too, stamped with the time it began.
    if (!open_.empty()) append(openSince_, open_);
    return text;
}

std::string formatLogTime(WindowLog::Clock::time_point time) {
    const std::time_t seconds = WindowLog::Clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    char result[48];
    // The remainder of a time before the epoch is negative; adding 1000 brings it into 0–999, e.g.
    // -250 becomes 750.
    std::snprintf(result, sizeof result, "%.*s.%03d", static_cast<int>(length), buffer,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return result;
}

}  // namespace kelvara
