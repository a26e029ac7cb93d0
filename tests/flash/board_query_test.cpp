// SPDX-License-Identifier: Apache-2.0
// The board query on the wire: exactly the 11 bytes "syst:board?", the first reply byte as the
// answer, and a failed read that logs, closes both sessions and answers nothing.
#include <gtest/gtest.h>

#include "flash/board_query.h"
#include "flash_rig.h"

namespace kelvara::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

sim::MeterConfig normalMeter(std::string boardReply) {
    sim::MeterConfig config;
    config.boardReply = std::move(boardReply);
    return config;
}

struct ReplyCase {
    const char* what;
    std::string reply;
    char answer;
};

TEST(BoardQuery, AnswersTheFirstByteOfTheReply) {
    const ReplyCase cases[] = {
        {"digit and line feed", "2\n", '2'},
        {"longer text", "7abc\n", '7'},
        {"non-digit", "x\n", 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRig rig(normalMeter(c.reply));
        rig.open();
        BoardQuery query(rig.session, rig.log);
        EXPECT_EQ(query.queryBoardCode(), c.answer);
        const auto writes = rig.writes();
        ASSERT_EQ(writes.size(), 1U);
        EXPECT_EQ(writes[0], std::string("syst:board?"));
        EXPECT_EQ(writes[0].size(), 11U);  // no line feed
        EXPECT_EQ(rig.session.lastStatus(), VI_SUCCESS);
        EXPECT_EQ(rig.log.text(), "");
    }
}

TEST(BoardQuery, EmptyReplyAnswersNulWithoutFailing) {
    FlashRig rig(normalMeter("5\n"));
    rig.open();
    BoardQuery query(rig.session, rig.log);
    ASSERT_EQ(query.queryBoardCode(), '5');  // leaves "5\n" in the reply buffer
    // The next reply is empty: the answer must come from the bytes received, not from what the
    // buffer held before.
    rig.meter.replaceNextReply({});
    EXPECT_EQ(query.queryBoardCode(), std::optional<char>('\0'));
    EXPECT_EQ(rig.session.lastStatus(), VI_SUCCESS);
    EXPECT_EQ(rig.log.text(), "");
}

struct FailureCase {
    const char* what;
    FaultKind fault;
    ViStatus status;
};

TEST(BoardQuery, FailedReadLogsClosesBothSessionsAndAnswersNothing) {
    const FailureCase cases[] = {
        {"no reply", FaultKind::Timeout, VI_ERROR_TMO},
        {"meter gone", FaultKind::ConnectionLost, VI_ERROR_CONN_LOST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRig rig(normalMeter("2\n"));
        rig.meter.addFault(Fault{.kind = c.fault, .command = "syst:board?"});
        rig.open();
        const ViSession instrument = rig.session.instrument();
        const ViSession manager = rig.session.resourceManager();
        BoardQuery query(rig.session, rig.log);
        EXPECT_EQ(query.queryBoardCode(), std::nullopt);
        EXPECT_EQ(rig.session.lastStatus(), c.status);
        EXPECT_EQ(rig.log.text(), "ask syst:board? fail!\n");
        EXPECT_FALSE(rig.visa.isOpen(instrument));
        EXPECT_FALSE(rig.visa.isOpen(manager));
        // Every later query fails too, until the meter is opened again.
        EXPECT_EQ(query.queryBoardCode(), std::nullopt);
        EXPECT_EQ(rig.log.text(), "ask syst:board? fail!\nask syst:board? fail!\n");
    }
}

TEST(BoardQuery, ReplyThatFillsTheWholeReadCountsAsFailure) {
    FlashRig rig(normalMeter(std::string(150, '3')));
    rig.open();
    BoardQuery query(rig.session, rig.log);
    EXPECT_EQ(query.queryBoardCode(), std::nullopt);
    EXPECT_EQ(rig.session.lastStatus(), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(rig.log.text(), "ask syst:board? fail!\n");
}

}  // namespace
}  // namespace kelvara::testing
