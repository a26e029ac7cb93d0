// SPDX-License-Identifier: Apache-2.0
// The USBTMC channel against a scripted device: which transfers go out for a message, a reply
// and a device clear, and which VISA status each outcome gives.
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
using testing::toHex;

// Returns the first count bytes of a read buffer as text. count must not exceed the buffer's size.
std::string text(std::span<const std::uint8_t> bytes, ViUInt32 count) {
    return {bytes.begin(), bytes.begin() + count};
}

// Fixture that wires a channel to a scripted USB pipe and to a sleeper that records each wait.
class ChannelTest : public ::testing::Test {
  protected:
    struct Read {
        ViStatus status;
        std::string text;
    };

    // Reads into a buffer of exactly count bytes, so count is also the largest reply the channel
    // may return.
    Read read(std::size_t count) {
        Bytes buffer(count);
        const IoResult result = channel.read(buffer);
        return {result.status, text(buffer, result.count)};
    }

    IoResult write(std::string_view message) {
        const Bytes bytes(message.begin(), message.end());
        return channel.write(bytes);
    }

    ScriptedPipe pipe;
    RecordingSleeper sleeper;
    // Declared after pipe and sleeper, so both exist before the channel is constructed with them.
    UsbtmcChannel channel{pipe, sleeper};
};

// --- replies ------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::size_t count;
    // Transfers are hex strings in USBTMC form. Byte 0 is the message id (1 for a message out, 2
    // for a request or reply in), byte 1 the bTag and byte 2 its complement, bytes 4 to 7 the
    // little-endian transfer size, and bit 0 of byte 8 the EOM flag. Data follows, padded to a
    // multiple of four bytes.
    std::vector<const char*> deviceTransfers;
    // The requests the channel must send, in order. Each request's size field is the count still
    // wanted.
    std::vector<const char*> expectedOut;
    ViStatus status;
    std::string expectedText;
};

// Shown by its name, so that test listings stay the same from one build to the next.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelRead : public ChannelTest, public ::testing::WithParamInterface<ReadCase> {};

// The scripted device transfers are queued first, then one read of count bytes is made. The test
// checks the status, the text and every request sent.
TEST_P(ChannelRead, RequestsJoinsAndReports) {
    const ReadCase& c = GetParam();
    for (const char* transfer : c.deviceTransfers) pipe.sendIn(hex(transfer));
    const Read result = read(c.count);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.text, c.expectedText);
    const std::vector<std::string> expectedOut(c.expectedOut.begin(), c.expectedOut.end());
    EXPECT_EQ(pipe.outTransfers(), expectedOut);
}

// Worked sizes: 0x64 is the count of 100. After 3 bytes without EOM, the next request (tag 2) asks
// for 0x61 = 97. After a short transfer that announced 10 bytes but carried 6, EOM is ignored and
// 0x5E = 94 is asked for. A wrong tag, a reply with message id 1, or a header under twelve bytes
// gives VI_ERROR_IO with no text.
INSTANTIATE_TEST_SUITE_P(
    Replies, ChannelRead,
    ::testing::Values(
        ReadCase{"OneTransferWithEom",
                 100,
                 {"02 01 FE 00 08 00 00 00 01 00 00 00 4B 45 4C 56 41 52 41 0A"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_SUCCESS,
                 "KELVARA\n"},
        ReadCase{"PaddingDropped",
                 100,
                 {"02 01 FE 00 05 00 00 00 01 00 00 00 31 32 33 34 0A 00 00 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_SUCCESS,
                 "1234\n"},
        ReadCase{"SpreadOverTransfersJoinedUntilEom",
                 100,
                 {"02 01 FE 00 03 00 00 00 00 00 00 00 4B 45 4C 00",
                  "02 02 FD 00 05 00 00 00 01 00 00 00 56 41 52 41 0A 00 00 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00", "02 02 FD 00 61 00 00 00 00 00 00 00"},
                 VI_SUCCESS,
                 "KELVARA\n"},
        ReadCase{"ShortTransferIgnoresEomAndAsksForTheRest",
                 100,
                 {"02 01 FE 00 0A 00 00 00 01 00 00 00 41 42 43 44 45 46",
                  "02 02 FD 00 04 00 00 00 01 00 00 00 47 48 49 4A"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00", "02 02 FD 00 5E 00 00 00 00 00 00 00"},
                 VI_SUCCESS,
                 "ABCDEFGHIJ"},
        ReadCase{"ShortTransferAndNothingMoreTimesOut",
                 100,
                 {"02 01 FE 00 0A 00 00 00 01 00 00 00 41 42 43 44 45 46"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00", "02 02 FD 00 5E 00 00 00 00 00 00 00"},
                 VI_ERROR_TMO,
                 "ABCDEF"},
        ReadCase{"CountFilledFirst",
                 4,
                 {"02 01 FE 00 04 00 00 00 00 00 00 00 41 42 43 44"},
                 {"02 01 FE 00 04 00 00 00 00 00 00 00"},
                 VI_SUCCESS_MAX_CNT,
                 "ABCD"},
        ReadCase{"ZeroLengthPacketBeforeTheHeaderSkipped",
                 100,
                 {"", "02 01 FE 00 02 00 00 00 01 00 00 00 4F 4B 00 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_SUCCESS,
                 "OK"},
        ReadCase{"WrongTagIsAnError",
                 100,
                 {"02 07 F8 00 02 00 00 00 01 00 00 00 4F 4B 00 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_ERROR_IO,
                 ""},
        ReadCase{"WrongMsgIdIsAnError",
                 100,
                 {"01 01 FE 00 02 00 00 00 01 00 00 00 4F 4B 00 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_ERROR_IO,
                 ""},
        ReadCase{"HeaderCutShortIsAnError",
                 100,
                 {"02 01 FE 00 02 00"},
                 {"02 01 FE 00 64 00 00 00 00 00 00 00"},
                 VI_ERROR_IO,
                 ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The whole 8-byte reply arrives with EOM in one transfer. A 4-byte read returns half with
// VI_SUCCESS_MAX_CNT and the rest is kept, so the second read sends no request at all.
TEST_F(ChannelTest, ReplyLongerThanTheCountIsKeptForTheNextRead) {
    pipe.sendIn(hex("02 01 FE 00 08 00 00 00 01 00 00 00 41 42 43 44 45 46 47 48"));
    const Read first = read(4);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.text, "ABCD");
    const Read second = read(100);
    EXPECT_EQ(second.status, VI_SUCCESS);
    EXPECT_EQ(second.text, "EFGH");
    EXPECT_EQ(pipe.outTransfers(), std::vector<std::string>{"02 01 FE 00 04 00 00 00 00 00 00 00"});
}

// Here the device itself stopped at 4 bytes without EOM, so the second read must send a new
// request, tag 2, for the full 100.
TEST_F(ChannelTest, RestLeftInTheDeviceComesWithTheNextRequest) {
    pipe.sendIn(hex("02 01 FE 00 04 00 00 00 00 00 00 00 41 42 43 44"));
    pipe.sendIn(hex("02 02 FD 00 04 00 00 00 01 00 00 00 45 46 47 48"));
    EXPECT_EQ(read(4).status, VI_SUCCESS_MAX_CNT);
    const Read rest = read(100);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.text, "EFGH");
    EXPECT_EQ(pipe.outTransfers(),
              (std::vector<std::string>{"02 01 FE 00 04 00 00 00 00 00 00 00",
                                        "02 02 FD 00 64 00 00 00 00 00 00 00"}));
}

TEST_F(ChannelTest, TransferLargerThanOneReadIsTakenInSeveralReads) {
    // 250 data bytes announced for a request of 100: the first read (three 64-byte packets) ends
    // full, so the transfer goes on in a second read without a header.
    std::string data;
    for (int i = 0; i < 25; ++i) data += "0123456789";
    // 0xFA announces 250 data bytes; the two bytes appended after the data pad the transfer to a
    // multiple of four.
    Bytes transfer = hex("02 01 FE 00 FA 00 00 00 01 00 00 00");
    transfer.insert(transfer.end(), data.begin(), data.end());
    transfer.insert(transfer.end(), {0, 0});
    pipe.sendIn(transfer);

    const Read first = read(100);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.text, data.substr(0, 100));
    // The first read returns exactly 100 bytes, while the log holds one request and two bulk-in
    // reads.
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{"out 02 01 FE 00 64 00 00 00 00 00 00 00",
                                                    "in 192", "in 192"}));
    const Read rest = read(200);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.text, data.substr(100));
    // Still three entries: the second read is served from bytes already taken in, with no new
    // transfer.
    EXPECT_EQ(pipe.log().size(), 3U);
}

TEST_F(ChannelTest, TimeoutAbortsTheBulkInTransferSoTheNextExchangeIsClean) {
    // Scripted control answers. INITIATE_ABORT_BULK_IN (request 3) succeeds.
    // CHECK_ABORT_BULK_IN_STATUS (request 4) first reports pending with data still queued, then
    // success.
    pipe.answerControl(3, hex("01 01"));
    pipe.answerControl(4, hex("02 01 00 00 00 00 00 00"));
    pipe.answerControl(4, hex("01 00 00 00 00 00 00 00"));
    // Nothing was sent in, so the bulk-in read times out. The channel then aborts the transfer of
    // tag 1 on endpoint 0x81, reads out the queued data, and polls the status again after one 10
    // ms wait.
    const Read timedOut = read(100);
    EXPECT_EQ(timedOut.status, VI_ERROR_TMO);
    EXPECT_EQ(timedOut.text, "");
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{
                              "out 02 01 FE 00 64 00 00 00 00 00 00 00",
                              "in 192",
                              "control A2 03 01 00 81 00 02 00",
                              "in 4224",
                              "control A2 04 00 00 81 00 08 00",
                              "in 4224",
                              "control A2 04 00 00 81 00 08 00",
                          }));
    EXPECT_EQ(sleeper.sleeps(), std::vector<std::uint32_t>{10});

    pipe.clearLog();
    // Tags continue from the 1 used by the aborted read: the message takes 2 and the next request
    // 3, so the scripted reply carries tag 3 to match.
    pipe.sendIn(hex("02 03 FC 00 08 00 00 00 01 00 00 00 4B 45 4C 56 41 52 41 0A"));
    EXPECT_EQ(write("*idn?\n").status, VI_SUCCESS);
    const Read next = read(100);
    EXPECT_EQ(next.status, VI_SUCCESS);
    EXPECT_EQ(next.text, "KELVARA\n");
    EXPECT_EQ(
        pipe.outTransfers(),
        (std::vector<std::string>{"01 02 FD 00 06 00 00 00 01 00 00 00 2A 69 64 6E 3F 0A 00 00",
                                  "02 03 FC 00 64 00 00 00 00 00 00 00"}));
}

TEST_F(ChannelTest, TimeoutWithNothingToAbortStillEndsInTmo) {
    pipe.answerControl(3, hex("80 01"));  // FAILED: no transfer of that bTag in progress
    // The abort request still went out, and a FAILED answer does not change the timeout status.
    EXPECT_EQ(read(100).status, VI_ERROR_TMO);
    EXPECT_EQ(pipe.log().back(), "control A2 03 01 00 81 00 02 00");
}

TEST_F(ChannelTest, DeviceGoneIsConnectionLostForGood) {
    // Once the pipe reports the device gone, the channel stays lost. Later writes, reads and
    // clears return VI_ERROR_CONN_LOST without any new transfer, as the unchanged log size shows.
    pipe.failIn(PipeStatus::Gone);
    EXPECT_EQ(read(100).status, VI_ERROR_CONN_LOST);
    EXPECT_TRUE(channel.connectionLost());
    const std::size_t transfers = pipe.log().size();
    EXPECT_EQ(write("*idn?\n").status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(read(100).status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(channel.clear(), VI_ERROR_CONN_LOST);
    EXPECT_EQ(pipe.log().size(), transfers);
}

TEST_F(ChannelTest, ZeroCountReadsNothing) {
    // A zero count is full from the start, so VI_SUCCESS_MAX_CNT comes back without any transfer.
    EXPECT_EQ(read(0).status, VI_SUCCESS_MAX_CNT);
    EXPECT_TRUE(pipe.log().empty());
}

// --- messages -----------------------------------------------------------------------------------

TEST_F(ChannelTest, MessageGoesOutAsOneTransferWithEom) {
    // The six bytes go out in one transfer with EOM set, plus two padding bytes to reach a
    // multiple of four.
    const IoResult result = write("*idn?\n");
    EXPECT_EQ(result.status, VI_SUCCESS);
    EXPECT_EQ(result.count, 6U);
    EXPECT_EQ(pipe.log(), std::vector<std::string>{
                              "out 01 01 FE 00 06 00 00 00 01 00 00 00 2A 69 64 6E 3F 0A 00 00"});
}

TEST_F(ChannelTest, MessageLongerThanOneTransferSetsEomOnTheLastOnly) {
    // 5000 bytes split as 0x1000 = 4096 without EOM and 0x388 = 904 with EOM, under tags 1 and 2.
    // A hex string of n bytes is 3n - 1 characters long, so the transfers are 12 + 4096 = 4108 and
    // 12 + 904 = 916 bytes; 904 needs no padding.
    const IoResult result = write(std::string(5000, 'A'));
    EXPECT_EQ(result.status, VI_SUCCESS);
    EXPECT_EQ(result.count, 5000U);
    const std::vector<std::string> out = pipe.outTransfers();
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].substr(0, 35), "01 01 FE 00 00 10 00 00 00 00 00 00");
    EXPECT_EQ(out[0].size(), 4108U * 3 - 1);
    EXPECT_EQ(out[1].substr(0, 35), "01 02 FD 00 88 03 00 00 01 00 00 00");
    EXPECT_EQ(out[1].size(), 916U * 3 - 1);
}

TEST_F(ChannelTest, TagWrapsFrom255ToOne) {
    // The 255 writes use tags 1 through 255, so the next one wraps to 1, skipping 0.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(write("L0").status, VI_SUCCESS);
    pipe.clearLog();
    ASSERT_EQ(write("L0").status, VI_SUCCESS);
    EXPECT_EQ(pipe.outTransfers(),
              std::vector<std::string>{"01 01 FE 00 02 00 00 00 01 00 00 00 4C 30 00 00"});
}

TEST_F(ChannelTest, WriteTimeoutAbortsTheBulkOutTransfer) {
    // The bulk-out transfer times out. INITIATE_ABORT_BULK_OUT (request 1) and
    // CHECK_ABORT_BULK_OUT_STATUS (request 2) are answered with success, the channel then clears
    // the halt on endpoint 0x02, and no byte counts as written.
    pipe.failOut(PipeStatus::Timeout);
    pipe.answerControl(1, hex("01 01"));
    pipe.answerControl(2, hex("01 00 00 00 06 00 00 00"));
    const IoResult result = write("*idn?\n");
    EXPECT_EQ(result.status, VI_ERROR_TMO);
    EXPECT_EQ(result.count, 0U);
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{
                              "out 01 01 FE 00 06 00 00 00 01 00 00 00 2A 69 64 6E 3F 0A 00 00",
                              "control A2 01 01 00 02 00 02 00",
                              "control A2 02 00 00 02 00 08 00",
                              "clear-halt 02",
                          }));
}

TEST_F(ChannelTest, NewMessageDropsTheUnreadRestOfTheLastReply) {
    // The first reply is left half read. The write takes tag 2, so the second scripted reply
    // carries tag 3 for the request that follows. Its text shows that EFGH was discarded.
    pipe.sendIn(hex("02 01 FE 00 08 00 00 00 01 00 00 00 41 42 43 44 45 46 47 48"));
    pipe.sendIn(hex("02 03 FC 00 02 00 00 00 01 00 00 00 4F 4B 00 00"));
    EXPECT_EQ(read(4).status, VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(write("L0").status, VI_SUCCESS);
    const Read next = read(100);
    EXPECT_EQ(next.status, VI_SUCCESS);
    EXPECT_EQ(next.text, "OK");
}

// --- device clear -------------------------------------------------------------------------------

TEST_F(ChannelTest, ClearPollsUntilDoneThenClearsTheBulkOutHalt) {
    // INITIATE_CLEAR (request 5) succeeds. CHECK_CLEAR_STATUS (request 6) is polled, pending once
    // and then successful, with one 10 ms wait between. The bulk-out halt is cleared last.
    pipe.answerControl(5, hex("01"));
    pipe.answerControl(6, hex("02 00"));
    pipe.answerControl(6, hex("01 00"));
    EXPECT_EQ(channel.clear(), VI_SUCCESS);
    EXPECT_EQ(pipe.log(), (std::vector<std::string>{
                              "control A1 05 00 00 00 00 01 00",
                              "control A1 06 00 00 00 00 02 00",
                              "control A1 06 00 00 00 00 02 00",
                              "clear-halt 02",
                          }));
    EXPECT_EQ(sleeper.sleeps(), std::vector<std::uint32_t>{10});
}

TEST_F(ChannelTest, ClearReadsOutDataTheDeviceStillHolds) {
    pipe.answerControl(5, hex("01"));
    // A pending answer with the low bit of its second byte set tells the channel the device still
    // holds bulk-in data. The channel reads it out, here the scripted OK transfer, before polling
    // again.
    pipe.answerControl(6, hex("02 01"));
    pipe.answerControl(6, hex("01 00"));
    pipe.sendIn(hex("02 09 F6 00 02 00 00 00 01 00 00 00 4F 4B 00 00"));
    EXPECT_EQ(channel.clear(), VI_SUCCESS);
    EXPECT_EQ(pipe.log()[2], "in 4224");
    pipe.clearLog();
    pipe.sendIn(hex("02 01 FE 00 02 00 00 00 01 00 00 00 4E 4F 00 00"));
    // The held OK was consumed by the clear, so the next read gets the reply scripted after it.
    EXPECT_EQ(read(100).text, "NO");
}

TEST_F(ChannelTest, ClearOfADeviceThatHangsEndsInTmo) {
    // With no answer scripted for INITIATE_CLEAR, the clear ends in VI_ERROR_TMO after that one
    // request.
    EXPECT_EQ(channel.clear(), VI_ERROR_TMO);
    EXPECT_EQ(pipe.log(), std::vector<std::string>{"control A1 05 00 00 00 00 01 00"});
}

TEST_F(ChannelTest, ClearPendingForeverGivesUpAfterTheControlTimeout) {
    pipe.answerControl(5, hex("01"));
    pipe.answerControl(6, hex("02 00"));
    // The device never reports success, so polling stops once the recorded waits total 1000 ms,
    // and the clear gives VI_ERROR_TMO.
    EXPECT_EQ(channel.clear(), VI_ERROR_TMO);
    EXPECT_EQ(sleeper.totalMs(), 1000U);
}

TEST_F(ChannelTest, ClearRefusedIsAnError) {
    // A FAILED answer to INITIATE_CLEAR is an I/O error, not a timeout.
    pipe.answerControl(5, hex("80"));
    EXPECT_EQ(channel.clear(), VI_ERROR_IO);
}

// The clear discards the four bytes left from the first reply. It uses no bulk tag, so the next
// request is tag 2 and the scripted reply matches it.
TEST_F(ChannelTest, ClearDropsTheUnreadRestOfTheLastReply) {
    pipe.sendIn(hex("02 01 FE 00 08 00 00 00 01 00 00 00 41 42 43 44 45 46 47 48"));
    EXPECT_EQ(read(4).status, VI_SUCCESS_MAX_CNT);
    pipe.answerControl(5, hex("01"));
    pipe.answerControl(6, hex("01 00"));
    ASSERT_EQ(channel.clear(), VI_SUCCESS);
    pipe.sendIn(hex("02 02 FD 00 02 00 00 00 01 00 00 00 4F 4B 00 00"));
    EXPECT_EQ(read(100).text, "OK");
}

}  // namespace
}  // namespace kelvara::usbtmc
