// SPDX-License-Identifier: Apache-2.0
#include "gui/progress_line.h"

#include <initializer_list>
#include <string_view>

#include "gui/window_texts.h"

namespace kelvara {
namespace {

// Puts the arguments in place of %1, %2, ... The arguments are never read as templates
// themselves, so a processor name with a '%' in it comes out as it is.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const auto index = static_cast<std::size_t>(next - '1');
        if (pattern[i] == '%' && next >= '1' && next <= '9' && index < arguments.size()) {
            out.append(arguments.begin()[index]);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

}  // namespace

std::string progressLine(const ProgressEstimate& estimate) {
    if (!estimate.hasFigures()) return {};
    const std::string done = std::to_string(estimate.framesDone());
    const std::string total = std::to_string(estimate.framesTotal());
    if (estimate.framesDone() == estimate.framesTotal())
        return fillIn(kProgressDone, {estimate.processor(), done, total});
    std::string line = fillIn(kProgressRunning, {estimate.processor(), done, total});
    if (const auto left = estimate.secondsLeft())
        line += fillIn(kProgressTimeLeft, {formatDuration(*left)});
    return line;
}

}  // namespace kelvara
