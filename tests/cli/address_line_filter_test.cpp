// SPDX-License-Identifier: Apache-2.0
// The diagnostic log on the terminal that shows the progress line: the frame addresses are left
// out, every other byte of the log stays.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/address_line_filter.h"
#include "cli/terminal_progress.h"
#include "platform/console_log.h"

namespace kelvara::cli {
namespace {

// The filter writes what it keeps into log and ends progress's open line on screen; the progress
// lambda always returns 0, and the expected screen text carries no time estimate.
struct FilteredLog {
    std::ostringstream screen;
    StringConsoleLog log;
    TerminalProgress progress{screen, [] { return std::int64_t{0}; }};
    // Declared after log and progress, so both exist when the filter is built from them.
    AddressLineFilter filter{log, progress};
};

TEST(AddressLineFilter, LeavesOutTheFrameAddressesAndTheLineEndThatClosesThem) {
    FilteredLog terminal;
    // Each "\r0x..." piece is a frame address, and the lone "\n" that closes the run of addresses
    // is dropped with them.
    for (const char* text : {"Program Flash.....\n", "\r0x10100", "\r0x10200", "\n",
                             "Program Flash OK!\n", "Program LPC2148 OK!\n"}) {
        terminal.filter.write(text);
    }
    EXPECT_EQ(terminal.log.text(), "Program Flash.....\nProgram Flash OK!\nProgram LPC2148 OK!\n");
}

TEST(AddressLineFilter, KeepsARejectedFrameAndItsAddress) {
    FilteredLog terminal;
    // The address that arrives with its own "\n" is kept, because an address line ended at once
    // comes before the error about that frame; the earlier "\r0x2000" is still left out.
    for (const char* text : {"\r0x2000", "0x2100\n", "program datas err!!\n"}) {
        terminal.filter.write(text);
    }
    EXPECT_EQ(terminal.log.text(), "0x2100\nprogram datas err!!\n");
}

TEST(AddressLineFilter, EndsAnOpenProgressLineBeforeTheLogGoesOn) {
    FilteredLog terminal;
    terminal.progress.show("LPC2103", 1, 2);
    // A left-out address writes nothing to the screen, so the progress line stays open.
    terminal.filter.write("\r0x2000");
    EXPECT_EQ(terminal.screen.str(),
              "\rLPC2103  [###############---------------]  50%  1/2 frames");
    // The first kept text ends the progress line with "\n" on the screen before it reaches the
    // log.
    terminal.filter.write("--> NOT VI_SUCCESS!\n");
    EXPECT_EQ(terminal.screen.str(),
              "\rLPC2103  [###############---------------]  50%  1/2 frames\n");
    EXPECT_EQ(terminal.log.text(), "--> NOT VI_SUCCESS!\n");
}

}  // namespace
}  // namespace kelvara::cli
