// SPDX-License-Identifier: Apache-2.0
#include "platform/paced_console_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// What reached the stream, and what of it was flushed, on a clock the test moves.
struct Stream {
    std::string written;
    // A copy of written taken at each flush, so it holds only what would have reached the screen.
    std::string flushed;
    int flushes = 0;
    // Time moves only when a test adds to now, so every interval below is exact.
    PacedConsoleLog::Clock::time_point now = PacedConsoleLog::Clock::time_point{} + 1h;

    // The three callbacks capture this, so the Stream must outlive the log. Each test declares its
    // log after its stream, which destroys the log first.
    PacedConsoleLog::Output output() {
        return {[this](std::string_view text) { written.append(text); },
                [this] {
                    flushed = written;
                    ++flushes;
                },
                [this] { return now; }};
    }
};

TEST(PacedConsoleLog, TerminalLineIsRedrawnAtMostTenTimesASecondAndEndsOnTheLastAddress) {
    Stream stream;
    std::optional<PacedConsoleLog> log(std::in_place, stream.output(), true);
    log->write("\r0x10100");
    stream.now += 30ms;
    log->write("\r0x10200");
    stream.now += 30ms;
    log->write("\r0x10300");
    // The first redraw shows at once, and the two within 60 ms of it are held. A later one
    // replaces them, so 0x10200 and 0x10300 never reach the stream.
    EXPECT_EQ(stream.flushed, "\r0x10100");
    stream.now += 50ms;  // 110 ms after the last redraw that showed
    log->write("\r0x10400");
    EXPECT_EQ(stream.flushed, "\r0x10100\r0x10400");
    stream.now += 10ms;
    log->write("\r0x10500");
    // A newline shows the held 0x10500 first, although only 10 ms have passed since the last
    // redraw, and then itself.
    log->print("\n");
    EXPECT_EQ(stream.flushed, "\r0x10100\r0x10400\r0x10500\n");
    log->print("--> NOT VI_SUCCESS!\n");
    EXPECT_EQ(stream.flushed, "\r0x10100\r0x10400\r0x10500\n--> NOT VI_SUCCESS!\n");
}

TEST(PacedConsoleLog, TerminalShowsTheHeldRedrawBeforeAFailureAndWhenTheLogEnds) {
    Stream stream;
    {
        PacedConsoleLog log(stream.output(), true);
        log.print("\r0x%x", 0x2000);
        log.print("\r0x%x", 0x2100);
        log.print("--> 0x0%x\n", 0x100);
        log.print("\r0x%x", 0x2200);
        log.print("\r0x%x", 0x2300);
        // The clock never moves, so 0x2100 shows only because the failure line comes after it, and
        // 0x2200 is dropped in favour of 0x2300.
        EXPECT_EQ(stream.flushed, "\r0x2000\r0x2100--> 0x0100\n");
    }
    // Destroying the log writes and flushes the redraw it still held.
    EXPECT_EQ(stream.flushed, "\r0x2000\r0x2100--> 0x0100\n\r0x2300");
}

TEST(PacedConsoleLog, FileOrPipeKeepsEveryByteAndFlushesLinesAndNowAndThen) {
    Stream stream;
    PacedConsoleLog log(stream.output(), false);
    for (unsigned address = 0x10100; address < 0x10600; address += 0x100) {
        log.print("\r0x%x", address);
        stream.now += 10ms;
    }
    EXPECT_EQ(stream.written, "\r0x10100\r0x10200\r0x10300\r0x10400\r0x10500");
    EXPECT_EQ(stream.flushes, 1);  // the first; the rest wait for the buffer or the interval
    // The loop's writes came 10 ms apart. This print comes 150 ms after the first flush and
    // flushes again, and the newline after it flushes at once.
    stream.now += 100ms;
    log.print("\r0x%x", 0x10600);
    EXPECT_EQ(stream.flushes, 2);
    log.print("\n");
    EXPECT_EQ(stream.flushes, 3);
    EXPECT_EQ(stream.flushed, "\r0x10100\r0x10200\r0x10300\r0x10400\r0x10500\r0x10600\n");
}

}  // namespace
}  // namespace kelvara
