// SPDX-License-Identifier: Apache-2.0
// The bootloader's commands on the wire: the erase commands with their exact bytes and counts,
// the StatusWord taken only from 4-byte replies, and the switch into update mode.
#include <gtest/gtest.h>

#include "flash_rig.h"

namespace kelvara::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

struct EraseCase {
    std::int8_t code;
    std::string wire;
    std::uint32_t word;
};

// Each code runs on a fresh rig, so the transcript holds only that code's write and the StatusWord
// comes from that reply alone.
TEST(EraseTarget, SendsTheCommandOfEachCodeAndTakesItsStatusWord) {
    // Code 0's command ends without a line feed but is still 8 bytes, as long as code 1's
    // "erase_p\n"; each case expects a different single bit, so a swap between codes shows.
    const EraseCase cases[] = {
        {0, "erase_am", 0x1},
        {1, "erase_p\n", 0x10},
        {2, "erase_m0917\n", 0x100},
        {3, "erase_m0606\n", 0x1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        // The default FlashRig config is bootloaderMeter(), so the meter starts in its bootloader
        // and answers the erase commands.
        FlashRig rig;
        rig.open();
        EXPECT_TRUE(rig.bootloader.eraseTarget(c.code));
        EXPECT_EQ(rig.writes(), std::vector<std::string>{c.wire});
        EXPECT_EQ(rig.statusWord.value, c.word);
        EXPECT_EQ(rig.session.lastStatus(), VI_SUCCESS);
    }
}

// Length is checked apart from content: "erase_am" and "erase_p\n" count 8 bytes each, while
// "erase_m0917\n" and "erase_m0606\n" count 12.
TEST(EraseTarget, CountsEightBytesForTheFirstTwoCommandsAndTwelveForTheOthers) {
    const std::size_t counts[] = {8, 8, 12, 12};
    // code indexes counts directly, so the loop bound must stay at the array's four entries.
    for (std::int8_t code = 0; code < 4; ++code) {
        FlashRig rig;
        rig.open();
        ASSERT_TRUE(rig.bootloader.eraseTarget(code));
        ASSERT_EQ(rig.writes().size(), 1U);
        EXPECT_EQ(rig.writes()[0].size(), counts[code]) << "code " << int{code};
    }
}

// Both signs and both int8 extremes are tried; a refused code must cause no write and no read.
TEST(EraseTarget, RefusesCodesOutsideZeroToThreeWithoutAnyExchange) {
    for (const std::int8_t code :
         {std::int8_t{4}, std::int8_t{-1}, std::int8_t{127}, std::int8_t{-128}}) {
        // int{code} makes the trace print the number instead of a character.
        SCOPED_TRACE(int{code});
        FlashRig rig;
        rig.open();
        // A known value shows that a refused code leaves the StatusWord as it was rather than
        // clearing it.
        rig.statusWord.value = 0x12345678;
        EXPECT_FALSE(rig.bootloader.eraseTarget(code));
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
        EXPECT_EQ(rig.statusWord.value, 0x12345678U);
    }
}

TEST(EraseTarget, ReadsTheReplyLittleEndian) {
    FlashRig rig;
    rig.open();
    // The reply bytes arrive lowest first, so 0x78 0x56 0x34 0x12 must read as 0x12345678.
    rig.meter.replaceNextReply({0x78, 0x56, 0x34, 0x12});
    EXPECT_TRUE(rig.bootloader.eraseTarget(2));
    EXPECT_EQ(rig.statusWord.value, 0x12345678U);
}

struct EraseFaultCase {
    const char* name;
    FaultKind fault;
    bool result;
    // Rejected replies keep the seeded 0x12345678, while a 4-byte reply with the erase bit clear
    // overwrites it with 0.
    std::uint32_t wordAfter;  // the StatusWord was 0x12345678 before
};

// Only an exactly 4-byte reply updates the StatusWord and returns true; short, long, missing and
// lost replies all return false and leave it alone.
TEST(EraseTarget, TakesOnlyRepliesOfExactlyFourBytes) {
    const EraseFaultCase cases[] = {
        {"three bytes", FaultKind::ShortReply, false, 0x12345678},
        {"five bytes", FaultKind::LongReply, false, 0x12345678},
        {"no reply", FaultKind::Timeout, false, 0x12345678},
        {"meter gone", FaultKind::ConnectionLost, false, 0x12345678},
        // A 4-byte reply without the erase bit is still a reply: the caller judges the bit.
        {"erase bit clear", FaultKind::AcceptanceClear, true, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        rig.open();
        // The fault applies to commands starting with "erase_", and its last field picks the first
        // such command, as 2 picks the second in the sequence tests.
        rig.meter.addFault(Fault{c.fault, 0, 0, "erase_", 1});
        rig.statusWord.value = 0x12345678;
        EXPECT_EQ(rig.bootloader.eraseTarget(2), c.result);
        EXPECT_EQ(rig.statusWord.value, c.wordAfter);
        // The write is checked in every case: one erase command goes out and a bad reply brings no
        // retry.
        EXPECT_EQ(rig.writes(), std::vector<std::string>{"erase_m0917\n"});
    }
}

TEST(EraseTarget, RecordsAFailedReadInTheSession) {
    FlashRig rig;
    rig.open();
    rig.meter.addFault(Fault{FaultKind::Timeout, 0, 0, "erase_", 1});
    EXPECT_FALSE(rig.bootloader.eraseTarget(0));
    // The failed read's status stays in the session, where callers can read it through lastStatus.
    EXPECT_EQ(rig.session.lastStatus(), VI_ERROR_TMO);
}

// The bootloader's identity carries a marker, so no switch is sent, nothing sleeps and the same
// instrument handle stays open.
TEST(RequestUpdateMode, AMeterInItsBootloaderGetsOnlyTheIdentityQuery) {
    FlashRig rig;
    rig.open();
    const ViSession instrument = rig.session.instrument();
    EXPECT_EQ(rig.bootloader.requestUpdateMode(), UpdateModeResult::InUpdateMode);
    EXPECT_EQ(rig.writes(), std::vector<std::string>{"*idn?\n"});
    EXPECT_TRUE(rig.sleeper.sleeps().empty());
    EXPECT_EQ(rig.session.instrument(), instrument);
    EXPECT_TRUE(rig.visa.isOpen(instrument));
}

TEST(RequestUpdateMode, NormalFirmwareGetsTheSwitchAndTheMeterIsOpenedAgain) {
    // A default MeterConfig starts the meter in its normal firmware.
    FlashRig rig(sim::MeterConfig{});
    rig.open();
    const ViSession oldInstrument = rig.session.instrument();
    const ViSession oldManager = rig.session.resourceManager();

    EXPECT_EQ(rig.bootloader.requestUpdateMode(), UpdateModeResult::SwitchSent);

    EXPECT_EQ(rig.writes(), (std::vector<std::string>{"*idn?\n", "syst:update\n"}));
    // 1000 ms for the meter to re-enumerate, then the open's own 500 ms and first try's 1000 ms.
    EXPECT_EQ(rig.sleeper.sleeps(), (std::vector<std::uint32_t>{1000, 500, 1000}));
    // After "syst:update\n" the simulated meter has moved into its bootloader.
    EXPECT_EQ(rig.meter.mode(), sim::MeterMode::Bootloader);
    // Both old handles are closed, and the session holds a fresh instrument handle from the
    // reopen.
    EXPECT_FALSE(rig.visa.isOpen(oldInstrument));
    EXPECT_FALSE(rig.visa.isOpen(oldManager));
    EXPECT_NE(rig.session.instrument(), oldInstrument);
    EXPECT_TRUE(rig.visa.isOpen(rig.session.instrument()));
    // The meter came back within the reopen's tries, so no warning is shown.
    EXPECT_TRUE(rig.warnings.shown.empty());
}

struct IdentityCase {
    const char* identity;
    UpdateModeResult result;
};

// "update" and "ZOD" count wherever they stand in the identity, but "Update" and "zod" do not; an
// empty reply sends the switch.
TEST(RequestUpdateMode, JudgesTheIdentityByCaseSensitiveMarkersAnywhere) {
    const IdentityCase cases[] = {
        {"ZOD,KDM-6500\n", UpdateModeResult::InUpdateMode},
        {"update,KDM-6500\n", UpdateModeResult::InUpdateMode},
        {"KELVARA,KDM-6500 update,1\n", UpdateModeResult::InUpdateMode},
        {"KELVARA,KDM-6500,ZOD\n", UpdateModeResult::InUpdateMode},
        {"KELVARA,KDM-6500 Update,01.10.02.05\n", UpdateModeResult::SwitchSent},
        {"KELVARA,KDM-6500,zod\n", UpdateModeResult::SwitchSent},
        {"KELVARA,KDM-6500,01.10.02.05\n", UpdateModeResult::SwitchSent},
        {"", UpdateModeResult::SwitchSent},  // an empty reply holds no marker
        {"(no reply)", UpdateModeResult::IdentityFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        sim::MeterConfig config;
        config.identity = c.identity;
        if (c.result == UpdateModeResult::IdentityFailed) {
            // The timeout hits the first "*idn?\n", so this case's identity text is never read.
            config.faults.push_back({sim::FaultKind::Timeout, 0, 0, "*idn?\n", 1});
        }
        FlashRig rig(config);
        rig.open();
        EXPECT_EQ(rig.bootloader.requestUpdateMode(), c.result);
    }
}

// Without the stale bytes, a scan past the new reply's length would find nothing; with them, it
// would find "update" and "ZOD" and wrongly answer InUpdateMode.
TEST(RequestUpdateMode, JudgesAShortReplyByItsOwnBytesOnly) {
    FlashRig rig(sim::MeterConfig{});
    rig.open();
    // An older, longer reply whose markers stand past the end of the identity to come.
    const std::string stale = "KELVARA,KDM-6500,KV23A17,01.10.02.05 and then update, ZOD\n";
    rig.meter.replaceNextReply({stale.begin(), stale.end()});
    // Checks that the long stale reply really sits in the session's reply buffer before the
    // shorter default identity comes.
    ASSERT_STREQ(rig.session.exchange("*idn?\n").text(), stale.c_str());
    EXPECT_EQ(rig.bootloader.requestUpdateMode(), UpdateModeResult::SwitchSent);
}

TEST(RequestUpdateMode, AFailedIdentityReadEndsTheEntrySilently) {
    struct Case {
        const char* name;
        sim::MeterConfig config;
    };
    sim::MeterConfig timesOut;
    timesOut.faults.push_back(Fault{FaultKind::Timeout, 0, 0, "*idn?", 1});
    sim::MeterConfig overlong;
    // More than the 100 bytes a read asks for: the read ends before the message does.
    overlong.identity = std::string(150, 'K') + "\n";
    const Case cases[] = {{"timeout", timesOut}, {"reply longer than a read", overlong}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig(c.config);
        rig.open();
        const ViSession instrument = rig.session.instrument();
        EXPECT_EQ(rig.bootloader.requestUpdateMode(), UpdateModeResult::IdentityFailed);
        EXPECT_EQ(rig.writes(), std::vector<std::string>{"*idn?\n"});
        // Only "not success" is checked, since a timeout and an overfull read leave different
        // statuses.
        EXPECT_NE(rig.session.lastStatus(), VI_SUCCESS);
        EXPECT_TRUE(rig.sleeper.sleeps().empty());
        EXPECT_TRUE(rig.visa.isOpen(instrument));
        EXPECT_EQ(rig.meter.mode(), sim::MeterMode::Normal);
    }
}

TEST(RequestUpdateMode, ReportsTheSwitchEvenWhenTheMeterDoesNotComeBack) {
    sim::MeterConfig config;
    // The meter stays missing for 10 lookups, more than the reopen tries, so the switch is
    // reported but a warning appears.
    config.reenumerationMisses = 10;
    FlashRig rig(config);
    rig.open();
    EXPECT_EQ(rig.bootloader.requestUpdateMode(), UpdateModeResult::SwitchSent);
    // Exactly one warning is expected, naming the instrument the reopen could not find.
    EXPECT_EQ(rig.warnings.shown,
              std::vector<std::string>{"Unable to locate the instrument (0x3A5C::0x7730)!\n"});
}

}  // namespace
}  // namespace kelvara::testing
