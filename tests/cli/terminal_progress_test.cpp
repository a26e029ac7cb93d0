// SPDX-License-Identifier: Apache-2.0
// The progress line as a person sees it on the terminal: a stream in place of standard error and
// a clock the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "cli/terminal_progress.h"

namespace kelvara::cli {
namespace {

// Each test gets a fresh stream and clock, so screen.str() holds exactly what that one test drew.
class TerminalProgressTest : public ::testing::Test {
  protected:
    std::ostringstream screen;
    std::int64_t nowMs = 0;
    // Declared after screen and nowMs so that both exist when the progress object is built; the
    // clock reads nowMs on every call, and frames sets it before each show.
    TerminalProgress progress{screen, [this] { return nowMs; }};

    void frames(std::string_view processor, long done, long total, std::int64_t atMs) {
        nowMs = atMs;
        progress.show(processor, done, total);
    }
};

TEST_F(TerminalProgressTest, NamesTheProcessorOfHowManyWithBarPercentFramesAndTimeLeft) {
    progress.setProcessorCount(2);
    frames("LPC2148", 0, 4, 0);
    frames("LPC2148", 1, 4, 1000);
    frames("LPC2148", 2, 4, 1050);  // within a tenth of a second: not redrawn
    frames("LPC2148", 4, 4, 2000);
    frames("PANEL", 0, 2, 2000);
    frames("PANEL", 1, 2, 2500);
    frames("PANEL", 2, 2, 3000);

    // At 1000 ms one of four frames is done: 25%, 7 of 30 marks (7.5 cut down), and three frames
    // left at one per second give about 3 s. The closing "done" is padded to the 16 characters of
    // the time-left tail it overwrites. The panel's time runs from its own first frame at 2000 ms:
    // one frame in 500 ms leaves one more, shown as about 1 s.
    EXPECT_EQ(screen.str(),
              "\rProcessor 1 of 2  LPC2148  [------------------------------]   0%  0/4 frames"
              "\rProcessor 1 of 2  LPC2148  [#######-----------------------]  25%  1/4 frames"
              "  about 3 s left"
              "\rProcessor 1 of 2  LPC2148  [##############################] 100%  4/4 frames"
              "  done          \n"
              "\rProcessor 2 of 2  PANEL    [------------------------------]   0%  0/2 frames"
              "\rProcessor 2 of 2  PANEL    [###############---------------]  50%  1/2 frames"
              "  about 1 s left"
              "\rProcessor 2 of 2  PANEL    [##############################] 100%  2/2 frames"
              "  done          \n");
}

TEST_F(TerminalProgressTest, WithoutACountTheLineStartsWithTheProcessor) {
    frames("LPC2103", 0, 200, 0);
    frames("LPC2103", 200, 200, 90000);
    // No time-left tail was ever drawn here, so "done" carries no padding.
    EXPECT_EQ(screen.str(),
              "\rLPC2103  [------------------------------]   0%  0/200 frames"
              "\rLPC2103  [##############################] 100%  200/200 frames  done\n");
}

TEST_F(TerminalProgressTest, TimeLeftComesFromTheRateOfThisProcessorInMinutes) {
    frames("LPC2148", 0, 3000, 0);
    frames("LPC2148", 30, 3000, 1000);
    // 30 frames in 1000 ms leave 2970 frames, which is 99 s at that rate and is shown as minutes
    // and seconds. 30 of 3000 is 1%, and 0.3 of a mark gives none.
    EXPECT_EQ(screen.str(),
              "\rLPC2148  [------------------------------]   0%  0/3000 frames"
              "\rLPC2148  [------------------------------]   1%  30/3000 frames"
              "  about 1 min 39 s left");
}

TEST_F(TerminalProgressTest, EndLineClosesAnOpenLineOnceAndOnlyThen) {
    progress.endLine();
    EXPECT_EQ(screen.str(), "");
    frames("PANEL", 0, 10, 0);
    progress.endLine();
    progress.endLine();
    // Only an open line is closed, by a single newline, so the first and third endLine calls write
    // nothing.
    EXPECT_EQ(screen.str(), "\rPANEL    [------------------------------]   0%  0/10 frames\n");
}

TEST_F(TerminalProgressTest, AProcessorNameCannotMoveTheCursor) {
    frames("P\x1b[2J", 1, 1, 0);
    // The escape byte is written as the text backslash, x, 1, B, so no control byte reaches the
    // terminal.
    EXPECT_EQ(screen.str(),
              "\rP\\x1B[2J  [##############################] 100%  1/1 frames  done\n");
}

}  // namespace
}  // namespace kelvara::cli
