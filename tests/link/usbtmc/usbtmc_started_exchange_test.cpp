// SPDX-License-Identifier: Apache-2.0
// The USBTMC channel on a pipe that starts transfers without waiting: a message and the read of
// its reply go out as three transfers started back to back, and every failure among them ends
// with what was started behind it called back and the same aborts as one transfer at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/usbtmc/usbtmc_channel.h"
#include "platform/sleeper.h"
#include "usbtmc_test_support.h"

namespace kelvara::usbtmc {
namespace {

using testing::Bytes;
using testing::hex;
using testing::ScriptedPipe;

// "ABC" as DEV_DEP_MSG_OUT with bTag 1, and the request for up to 100 bytes with bTag 2.
constexpr const char* kMessage = "start out 01 01 FE 00 03 00 00 00 01 00 00 00 41 42 43 00";
constexpr const char* kRequest = "start out 02 02 FD 00 64 00 00 00 00 00 00 00";
// A StatusWord of 0x200 answering bTag 2.
constexpr const char* kReply = "02 02 FD 00 04 00 00 00 01 00 00 00 00 02 00 00";

// Members are built before the constructor body runs, so the channel exists before the pipe
// accepts started transfers; pipe and sleeper are declared first because the channel is built with
// both of them.
class StartedExchange : public ::testing::Test {
  protected:
    StartedExchange() { pipe.acceptStartedTransfers(); }

    struct Read {
        ViStatus status;
        Bytes bytes;
    };

    IoResult write(std::string_view message) {
        const Bytes bytes(message.begin(), message.end());
        return channel.write(bytes);
    }

    // The buffer is trimmed to the count the channel reports, so a short reply compares as exactly
    // the bytes received.
    Read read(std::size_t count) {
        Bytes buffer(count);
        const IoResult result = channel.read(buffer);
        buffer.resize(result.count);
        return {result.status, buffer};
    }

    ScriptedPipe pipe;
    RecordingSleeper sleeper;
    UsbtmcChannel channel{pipe, sleeper};
};

// The write reports all 3 bytes sent once the message transfer has only been started. The read
// then starts the request and the IN transfer and finishes all three in the order they were
// started.
TEST_F(StartedExchange, WriteStartsTheMessageAndTheReadStartsTheRestBehindIt) {
    const IoResult written = write("ABC");
    EXPECT_EQ(written.status, VI_SUCCESS);
    EXPECT_EQ(written.count, 3U);
    EXPECT_EQ(pipe.log(), std::vector<std::string>{kMessage});

    pipe.sendIn(hex(kReply));
    const Read reply = read(100);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.bytes, hex("00 02 00 00"));
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{kMessage, kRequest, "start in 192", "finish",
                                                    "finish", "finish"}));
}

// The reply carries 8 bytes, so a read of 3 ends with VI_SUCCESS_MAX_CNT. The next read is served
// from the 5 bytes kept, and the unchanged log size shows it started no transfer.
TEST_F(StartedExchange, ReplyLongerThanTheCountKeepsTheRestForTheNextRead) {
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    pipe.sendIn(hex("02 02 FD 00 08 00 00 00 01 00 00 00 4B 45 4C 56 41 52 41 0A"));
    const Read first = read(3);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.bytes, hex("4B 45 4C"));
    const std::size_t transfers = pipe.log().size();
    const Read rest = read(100);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.bytes, hex("56 41 52 41 0A"));
    EXPECT_EQ(pipe.log().size(), transfers);
}

// The queued timeout meets the message when it is finished, after the write already returned
// success, so the failure surfaces in the read. The 2 transfers behind it are called back, then
// the bulk-OUT abort for tag 1 on endpoint 02 and its status check run, and the halt is cleared.
TEST_F(StartedExchange, MessageTimeoutCallsBackTheRestAndAbortsTheBulkOutTransfer) {
    pipe.failOut(PipeStatus::Timeout);
    pipe.answerControl(1, hex("01 01"));
    pipe.answerControl(2, hex("01 00 00 00 00 00 00 00"));
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    EXPECT_EQ(read(100).status, VI_ERROR_TMO);
    EXPECT_EQ(pipe.log(),
              (std::vector<std::string>{kMessage, kRequest, "start in 192", "finish", "cancel 2",
                                        "control A2 01 01 00 02 00 02 00",
                                        "control A2 02 00 00 02 00 08 00", "clear-halt 02"}));
}

// The first queued status is used up by the message and the stall by the request. The one IN
// transfer still outstanding is cancelled, and endpoint 02 is cleared without any abort request.
TEST_F(StartedExchange, RequestStallCallsBackTheReadAndClearsTheHalt) {
    pipe.failOut(PipeStatus::Ok);  // the message goes through
    pipe.failOut(PipeStatus::Stall);
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    EXPECT_EQ(read(100).status, VI_ERROR_IO);
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{kMessage, kRequest, "start in 192", "finish",
                                                    "finish", "cancel 1", "clear-halt 02"}));
}

// No IN transfer is scripted, so finishing the read times out, and the bulk-IN abort runs for tag
// 2 on endpoint 0x81. The device is read and the status checked after it, as when transfers are
// waited for.
TEST_F(StartedExchange, ReplyTimeoutAbortsTheBulkInTransferAsBefore) {
    pipe.answerControl(3, hex("01 02"));
    pipe.answerControl(4, hex("01 00 00 00 00 00 00 00"));
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    EXPECT_EQ(read(100).status, VI_ERROR_TMO);
    EXPECT_EQ(pipe.log(),
              (std::vector<std::string>{kMessage, kRequest, "start in 192", "finish", "finish",
                                        "finish", "control A2 03 02 00 81 00 02 00", "in 4224",
                                        "control A2 04 00 00 81 00 08 00"}));
}

// The first reply has 2 bytes and attributes 00, so the channel asks for the rest with a waited
// request, tag 3, for 0x62 = 98 = 100 - 2 bytes. The two pieces join into 4B 45 4C.
TEST_F(StartedExchange, ShortReplyWithoutEomAsksForTheRestOneTransferAtATime) {
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    pipe.sendIn(hex("02 02 FD 00 02 00 00 00 00 00 00 00 4B 45 00 00"));
    pipe.sendIn(hex("02 03 FC 00 01 00 00 00 01 00 00 00 4C 00 00 00"));
    const Read reply = read(100);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.bytes, hex("4B 45 4C"));
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{
                              kMessage, kRequest, "start in 192", "finish", "finish", "finish",
                              "out 02 03 FC 00 62 00 00 00 00 00 00 00", "in 192"}));
}

// The first message is finished before the second is started, and the second takes the next tag,
// 2.
TEST_F(StartedExchange, SecondMessageWaitsUntilTheFirstHasGoneOut) {
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    ASSERT_EQ(write("D").status, VI_SUCCESS);
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{
                              kMessage, "finish",
                              "start out 01 02 FD 00 01 00 00 00 01 00 00 00 44 00 00 00"}));
}

// The clear requests run on interface 0 only after the outstanding message is finished; requests 5
// and 6 are answered by the script.
TEST_F(StartedExchange, ClearWaitsForTheMessageFirst) {
    pipe.answerControl(5, hex("01"));
    pipe.answerControl(6, hex("01 00"));
    ASSERT_EQ(write("ABC").status, VI_SUCCESS);
    EXPECT_EQ(channel.clear(), VI_SUCCESS);
    EXPECT_EQ(pipe.log(),
              (std::vector<std::string>{kMessage, "finish", "control A1 05 00 00 00 00 01 00",
                                        "control A1 06 00 00 00 00 02 00", "clear-halt 02"}));
}

// A refused start returns before anything is logged, so the log stays empty while the channel
// reports the connection lost.
TEST_F(StartedExchange, DeviceGoneWhenStartingIsConnectionLost) {
    pipe.refuseStarts(PipeStatus::Gone);
    EXPECT_EQ(write("ABC").status, VI_ERROR_CONN_LOST);
    EXPECT_TRUE(channel.connectionLost());
    EXPECT_TRUE(pipe.log().empty());
}

// The inner channel ends while its message is only started, and its end finishes it; the fixture's
// pipe outlives it and records that finish.
TEST_F(StartedExchange, MessageStillOnItsWayIsWaitedForWhenTheChannelEnds) {
    {
        UsbtmcChannel closing{pipe, sleeper};
        ASSERT_EQ(closing.write(hex("41")).status, VI_SUCCESS);
    }
    EXPECT_EQ(pipe.log(),
              (std::vector<std::string>{"start out 01 01 FE 00 01 00 00 00 01 00 00 00 41 00 00 00",
                                        "finish"}));
}

}  // namespace
}  // namespace kelvara::usbtmc
