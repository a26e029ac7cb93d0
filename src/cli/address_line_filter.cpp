// SPDX-License-Identifier: Apache-2.0
#include "cli/address_line_filter.h"

namespace kelvara::cli {

namespace {

// A text that only rewrites the current line: a carriage return and no line feed.
bool isRedraw(std::string_view text) {
    return !text.empty() && text.front() == '\r' && text.find('\n') == std::string_view::npos;
}

}  // namespace

AddressLineFilter::AddressLineFilter(ConsoleLog& log, TerminalProgress& progress)
    : log_(log), progress_(progress) {}

void AddressLineFilter::write(std::string_view text) {
    if (isRedraw(text)) {
        addressShown_ = true;
        return;
    }
    // The line end after the last address closes a line that was never shown.
    if (addressShown_ && !text.empty() && text.front() == '\n') text.remove_prefix(1);
    addressShown_ = false;
    if (text.empty()) return;
    progress_.endLine();
    log_.write(text);
}

}  // namespace kelvara::cli
