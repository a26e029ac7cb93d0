// SPDX-License-Identifier: Apache-2.0
// The diagnostic log on a terminal that shows the progress line: the frame address that the log
// redraws after every frame would fight the progress line for the same screen line, so it is
// left out, together with the line end that closes it. Every other log text passes unchanged,
// after the progress line has been ended, so that it starts on a line of its own.
#pragma once

#include <string_view>

#include "cli/terminal_progress.h"
#include "platform/console_log.h"

namespace kelvara::cli {

class AddressLineFilter final : public ConsoleLog {
  public:
    AddressLineFilter(ConsoleLog& log, TerminalProgress& progress);
    void write(std::string_view text) override;

  private:
    ConsoleLog& log_;
    TerminalProgress& progress_;
    bool addressShown_ = false;  // a redraw was left out and its line is not closed yet
};

}  // namespace kelvara::cli
