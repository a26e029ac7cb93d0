// SPDX-License-Identifier: Apache-2.0
#include "cli/terminal_progress.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "cli/printable_text.h"

namespace kelvara::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kNameWidth = 7;

std::string bar(long percent) {
    const long filled = percent * kBarWidth / 100;
    std::string text(kBarWidth, '-');
    for (long i = 0; i < filled; ++i) text[static_cast<std::size_t>(i)] = '#';
    return "[" + text + "]";
}

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& out, Clock nowMs)
    : out_(out), nowMs_(std::move(nowMs)) {}

void TerminalProgress::show(std::string_view processor, long framesDone, long framesTotal) {
    const bool newProcessor = !estimate_.hasFigures() || processor != estimate_.processor();
    const std::int64_t now = nowMs_();
    estimate_.update(processor, framesDone, framesTotal, now);
    if (newProcessor) ++processorNumber_;
    const bool last = estimate_.framesDone() >= estimate_.framesTotal();
    const bool due = !drawnOnce_ || now - lastDrawMs_ >= kRedrawIntervalMs;
    if (!newProcessor && !last && !due) return;
    // A processor whose last frame was drawn already has its line ended; a repeat adds nothing.
    if (!newProcessor && last && !lineOpen_) return;
    lastDrawMs_ = now;
    drawnOnce_ = true;
    draw();
    if (last) endLine();
}

void TerminalProgress::draw() {
    const long done = estimate_.framesDone();
    const long total = estimate_.framesTotal();
    const long percent = total > 0 ? done * 100 / total : 100;
    std::string line = "\r";
    if (processorCount_ > 0) {
        line += "Processor " + std::to_string(processorNumber_) + " of " +
                std::to_string(processorCount_) + "  ";
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, " %3ld%%  %ld/%ld frames", percent, done, total);
    // The processors' names padded to one width keep the bars of successive lines in line.
    std::string name = printableText(estimate_.processor());
    if (name.size() < kNameWidth) name.append(kNameWidth - name.size(), ' ');
    line += name + "  " + bar(percent) + figures;
    if (done >= total) {
        line += "  done";
    } else if (const auto left = estimate_.secondsLeft()) {
        line += "  about " + formatDuration(*left) + " left";
    }
    // A shorter line than the one before is padded, so that none of the old one is left over.
    const std::size_t length = line.size();
    if (lineOpen_ && length < lastLength_) line.append(lastLength_ - length, ' ');
    lastLength_ = length;
    out_ << line << std::flush;
    lineOpen_ = true;
}

void TerminalProgress::endLine() {
    if (!lineOpen_) return;
    out_ << '\n' << std::flush;
    lineOpen_ = false;
    lastLength_ = 0;
}

}  // namespace kelvara::cli
