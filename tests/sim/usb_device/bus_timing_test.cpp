// SPDX-License-Identifier: Apache-2.0
// The paced bus's arithmetic: when a transfer's completion reaches the host.
#include "sim/usb_device/bus_timing.h"

#include <gtest/gtest.h>

namespace kelvara::sim {
namespace {

using namespace std::chrono_literals;
using Clock = BusTiming::Clock;

// Fixed starting point; these tests expect completions to fall on whole frame periods counted from
// it.
const Clock::time_point kEpoch = Clock::time_point{} + 1h;

// A 264-byte frame in its DEV_DEP_MSG_OUT transfer, the request for its reply, and the reply
// with a 4-byte StatusWord.
constexpr std::size_t kFrameTransfer = 276;
// A request is a bare 12-byte header; the reply is that header plus the 4-byte status word.
constexpr std::size_t kRequest = 12;
constexpr std::size_t kReply = 16;

TEST(BusTiming, FullSpeedWireTimeCountsPacketsAndTheirOverhead) {
    const BusTiming bus(UsbBusSpeed::Full, kEpoch);
    // 5 packets: (276 + 5 * 13) bytes of 8 bits at 12 Mbit/s.
    EXPECT_EQ(bus.wireTime(kFrameTransfer), 227333ns);
    // One packet, even for nothing: 13 bytes.
    EXPECT_EQ(bus.wireTime(0), 8666ns);
    EXPECT_EQ(bus.framePeriod(), 1ms);
}

TEST(BusTiming, TransfersStartedBackToBackShareOneFrame) {
    BusTiming bus(UsbBusSpeed::Full, kEpoch);
    const auto frame = bus.schedule(kEpoch, kFrameTransfer);
    const auto request = bus.schedule(kEpoch, kRequest);
    const auto reply = bus.schedule(kEpoch, kReply);
    EXPECT_EQ(frame.crossed, kEpoch + 227333ns);
    // The request's 25 bytes (12 + 13) are 200 bits, taking 16666 ns at 12 Mbit/s. It starts only
    // once the frame has crossed.
    EXPECT_EQ(request.crossed, kEpoch + 227333ns + 16666ns);  // the wire is one at a time
    // Completion waits for the next 1 ms frame boundary, so all three transfers land on the same
    // one.
    EXPECT_EQ(frame.completes, kEpoch + 1ms);
    EXPECT_EQ(request.completes, kEpoch + 1ms);
    EXPECT_EQ(reply.completes, kEpoch + 1ms);
}

TEST(BusTiming, TransfersWaitedForOneByOneTakeAFrameEach) {
    BusTiming bus(UsbBusSpeed::Full, kEpoch);
    const auto frame = bus.schedule(kEpoch, kFrameTransfer);
    // Each transfer starts when the previous one completes, so each lands one boundary later.
    const auto request = bus.schedule(frame.completes, kRequest);
    const auto reply = bus.schedule(request.completes, kReply);
    EXPECT_EQ(frame.completes, kEpoch + 1ms);
    EXPECT_EQ(request.completes, kEpoch + 2ms);
    EXPECT_EQ(reply.completes, kEpoch + 3ms);
}

TEST(BusTiming, ReplyHeldBackByTheMeterCompletesAfterItsTime) {
    BusTiming bus(UsbBusSpeed::Full, kEpoch);
    const auto frame = bus.schedule(kEpoch, kFrameTransfer);
    (void)bus.schedule(kEpoch, kRequest);
    // The reply is ready at 1.227 ms after the epoch, so it completes at the 2 ms boundary.
    const auto reply = bus.schedule(frame.crossed + 1ms, kReply);
    EXPECT_EQ(reply.completes, kEpoch + 2ms);
}

TEST(BusTiming, TransferEndingOnABoundaryCompletesThere) {
    const BusTiming bus(UsbBusSpeed::Full, kEpoch);
    EXPECT_EQ(bus.frameBoundaryAfter(kEpoch + 3ms), kEpoch + 3ms);
    // Landing exactly on a boundary completes there; one nanosecond later waits for the next.
    EXPECT_EQ(bus.frameBoundaryAfter(kEpoch + 3ms + 1ns), kEpoch + 4ms);
}

TEST(BusTiming, HighSpeedUsesMicroframesAndBigPackets) {
    BusTiming bus(UsbBusSpeed::High, kEpoch);
    EXPECT_EQ(bus.framePeriod(), 125us);
    // One 512-byte packet: (276 + 13) bytes at 480 Mbit/s.
    EXPECT_EQ(bus.wireTime(kFrameTransfer), 4816ns);
    // A transfer ready at 130 µs misses the 125 µs microframe and completes at 250 µs.
    EXPECT_EQ(bus.schedule(kEpoch + 130us, kFrameTransfer).completes, kEpoch + 250us);
}

TEST(BusTiming, WithoutAPaceEverythingCompletesWhenReady) {
    BusTiming bus(UsbBusSpeed::Instant, kEpoch);
    const auto slot = bus.schedule(kEpoch + 5us, kFrameTransfer);
    EXPECT_EQ(slot.crossed, kEpoch + 5us);
    // With no pacing, the wire takes no time and nothing waits for a boundary.
    EXPECT_EQ(slot.completes, kEpoch + 5us);
}

TEST(BusTiming, SpeedsAreNamedAsInScenarios) {
    EXPECT_EQ(usbBusSpeedNamed("full-speed"), UsbBusSpeed::Full);
    EXPECT_EQ(usbBusSpeedNamed("high-speed"), UsbBusSpeed::High);
    EXPECT_EQ(usbBusSpeedNamed("off"), UsbBusSpeed::Instant);
    // Names must match exactly, including case.
    EXPECT_EQ(usbBusSpeedNamed("Full-Speed"), std::nullopt);
    EXPECT_EQ(usbBusSpeedNamed("fast"), std::nullopt);
}

TEST(MeterTime, CollectsWhatTheMeterWouldHaveSleptUntilTaken) {
    MeterTime meterTime;
    meterTime.sleepMs(400);
    meterTime.sleepMs(1);
    // Taking the owed time returns the sum of the sleeps and resets it to zero.
    EXPECT_EQ(meterTime.takeOwedMs(), 401U);
    EXPECT_EQ(meterTime.takeOwedMs(), 0U);
}

}  // namespace
}  // namespace kelvara::sim
