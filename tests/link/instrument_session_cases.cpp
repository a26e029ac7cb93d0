// SPDX-License-Identifier: Apache-2.0
// How the instrument session finds, opens, identifies and closes the meter, run against every
// backend that reaches the simulated meter. The expected texts, sleeps and bytes are spelled
// out here on purpose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "instrument_session_cases.h"
#include "link/instrument_session.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"

namespace kelvara::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = sim::TranscriptEntry::Kind;

// The resource name under which the simulated meter appears, and the name of the foreign
// instrument that otherInstrumentOnly adds.
constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
constexpr const char* kOther = "USB0::0x0957::0x1798::MY54321::INSTR";

// The default config, which puts the meter on the bus at kMeter with its usual identity.
sim::MeterConfig meterOnly() {
    return {};
}

// present false and no others: the find sees no resource at all.
sim::MeterConfig noInstrument() {
    sim::MeterConfig config;
    config.present = false;
    return config;
}

// The meter is absent, so the only resource found is kOther.
sim::MeterConfig otherInstrumentOnly() {
    sim::MeterConfig config;
    config.present = false;
    config.others.push_back({kOther, "OTHER,Model 9,MY54321,1.0\n"});
    return config;
}

sim::MeterConfig meterWithIdentity(std::string identity) {
    sim::MeterConfig config;
    config.identity = std::move(identity);
    return config;
}

// --- probe and open --------------------------------------------------------------------------

TEST_P(InstrumentSessionCases, ProbeWithNoInstrumentTriesThreeTimesAndWarns) {
    // Request 7 is the probe. With nothing on the bus it answers "disconnect" after four 1000 ms
    // sleeps and one warning. It leaves the resource manager closed.
    start(noInstrument());
    EXPECT_EQ(session().deviceRequest(7), "disconnect");
    EXPECT_THAT(sleeper_.sleeps(), ElementsAre(1000, 1000, 1000, 1000));
    EXPECT_THAT(warnings_.shown, ElementsAre(Warning{"Can not find USBTMC device!\n", "Kelvara"}));
    EXPECT_FALSE(backend_->isOpen(session().resourceManager()));
}

// The probe takes whatever resource it finds. It records kOther's descriptor and keeps the
// resource manager open. It opens no instrument (the handle stays 0) and writes nothing, and it
// needs only two 1000 ms sleeps.
TEST_P(InstrumentSessionCases, ProbeSucceedsOnAnyInstrumentWithoutOpeningIt) {
    start(otherInstrumentOnly());
    EXPECT_EQ(session().deviceRequest(7), "connect");
    EXPECT_THAT(sleeper_.sleeps(), ElementsAre(1000, 1000));
    EXPECT_THAT(warnings_.shown, IsEmpty());
    EXPECT_STREQ(session().resourceDescriptor(), kOther);
    EXPECT_TRUE(backend_->isOpen(session().resourceManager()));
    EXPECT_EQ(session().instrument(), 0U);
    EXPECT_THAT(writes(), IsEmpty());
}

// Request 1 opens the meter. It looks for the meter's vendor and product ids, so the foreign
// instrument is never opened or written to. The failure costs 500 ms plus three 1000 ms sleeps,
// and the warning names the ids the VendorId and ProductId fields report.
TEST_P(InstrumentSessionCases, OpenWithOnlyAnotherInstrumentNeverOpensIt) {
    start(otherInstrumentOnly());
    EXPECT_EQ(session().deviceRequest(1), "disconnect");
    EXPECT_THAT(sleeper_.sleeps(), ElementsAre(500, 1000, 1000, 1000));
    EXPECT_THAT(
        warnings_.shown,
        ElementsAre(Warning{"Unable to locate the instrument (0x3A5C::0x7730)!\n", "Kelvara"}));
    EXPECT_EQ(field(IdentityField::VendorId), "0x3A5C");
    EXPECT_EQ(field(IdentityField::ProductId), "0x7730");
    EXPECT_EQ(session().instrument(), 0U);
    EXPECT_THAT(meter().transcript().entries(), IsEmpty());
    EXPECT_FALSE(backend_->isOpen(session().resourceManager()));
}

// A successful open sleeps 500 ms then 1000 ms, opens kMeter, and sets the instrument timeout to
// 10000 ms.
TEST_P(InstrumentSessionCases, OpenFindsTheMeterAndSetsTheTenSecondTimeout) {
    start(meterOnly());
    EXPECT_EQ(session().deviceRequest(1), "connect");
    EXPECT_THAT(sleeper_.sleeps(), ElementsAre(500, 1000));
    EXPECT_STREQ(session().resourceDescriptor(), kMeter);
    EXPECT_TRUE(backend_->isOpen(session().instrument()));
    EXPECT_EQ(backend_->timeoutOf(session().instrument()), 10000U);
    EXPECT_EQ(session().lastStatus(), VI_SUCCESS);
}

// Writing "syst:update\n" makes the simulated meter re-enumerate, and reenumerationMisses 2 hides
// it from the next two finds. The sleeper is cleared so that only the reopen is counted: its 500
// ms, the 1000 ms of a normal open, and one more 1000 ms per miss.
TEST_P(InstrumentSessionCases, OpenWaitsForAMeterThatIsStillEnumerating) {
    sim::MeterConfig config;
    config.reenumerationMisses = 2;
    start(config);
    ASSERT_EQ(session().deviceRequest(1), "connect");
    const std::string update = "syst:update\n";
    ViUInt32 sent = 0;
    (void)backend_->visa().viWrite(session().instrument(),
                                   reinterpret_cast<ViConstBuf>(update.data()), 12, &sent);
    session().closeSessions();
    sleeper_.clear();
    EXPECT_EQ(session().deviceRequest(1), "connect");  // missed twice, found at the third try
    EXPECT_THAT(sleeper_.sleeps(), ElementsAre(500, 1000, 1000, 1000));
    EXPECT_THAT(warnings_.shown, IsEmpty());
}

// Request 2 closes the instrument and the resource manager but leaves the stored handle values as
// they were. A second close still answers "NONE". The stale handle is rejected by viClose with
// VI_ERROR_INV_OBJECT and not reused by the next open.
TEST_P(InstrumentSessionCases, CloseSessionsClosesBothAndStaleHandlesAreHarmless) {
    start(meterOnly());
    ASSERT_EQ(session().deviceRequest(1), "connect");
    const ViSession instrument = session().instrument();
    const ViSession manager = session().resourceManager();
    EXPECT_EQ(session().deviceRequest(2), "NONE");
    EXPECT_FALSE(backend_->isOpen(instrument));
    EXPECT_FALSE(backend_->isOpen(manager));
    EXPECT_EQ(session().instrument(), instrument);  // handles keep their values
    EXPECT_EQ(session().deviceRequest(2), "NONE");
    EXPECT_EQ(backend_->visa().viClose(instrument), VI_ERROR_INV_OBJECT);
    // A new open never hands out a closed handle again.
    ASSERT_EQ(session().deviceRequest(1), "connect");
    EXPECT_NE(session().instrument(), instrument);
}

// Request 6 locks, 4 unlocks and 5 clears. The transcript shows they reach the meter in exactly
// that order.
TEST_P(InstrumentSessionCases, LockUnlockAndClearReachTheMeter) {
    start(meterOnly());
    ASSERT_EQ(session().deviceRequest(1), "connect");
    EXPECT_EQ(session().deviceRequest(6), "NONE");
    EXPECT_EQ(session().lastStatus(), VI_SUCCESS);
    EXPECT_TRUE(backend_->isLocked(session().instrument()));
    EXPECT_EQ(session().deviceRequest(4), "NONE");
    EXPECT_FALSE(backend_->isLocked(session().instrument()));
    EXPECT_EQ(session().deviceRequest(5), "NONE");
    std::vector<Kind> kinds;
    for (const auto& e : meter().transcript().entries()) kinds.push_back(e.kind);
    EXPECT_THAT(kinds, ElementsAre(Kind::Lock, Kind::Unlock, Kind::Clear));
}

TEST_P(InstrumentSessionCases, UnknownRequestsAndFieldsAnswerNone) {
    start(meterOnly());
    for (const int code : {0, 8, -1}) EXPECT_EQ(session().deviceRequest(code), "NONE") << code;
    EXPECT_THAT(sleeper_.sleeps(), IsEmpty());
    for (const int index : {0, 13, -1}) EXPECT_EQ(session().identityField(index), "NONE") << index;
    for (int index = 1; index <= 12; ++index)
        EXPECT_EQ(session().identityField(index), "") << index;
}

// --- identity --------------------------------------------------------------------------------

TEST_P(InstrumentSessionCases, IdentityQuerySendsL0ThenIdnAndSplitsTheReply) {
    // Request 3 sends "L0" then "*idn?\n". Here the first comma is at index 7, so ModelText starts
    // at 0 and takes 36 characters, which is the whole reply without its newline. The version head
    // is the version's first 5 characters and each group is 2 characters. The ids and ResourceName
    // come from the resource name, not the reply.
    start(meterWithIdentity("KELVARA,KDM-6500,KV23A17,01.02.03.04\n"));
    openAndQuery();
    EXPECT_THAT(writes(), ElementsAre("L0", "*idn?\n"));
    EXPECT_EQ(field(IdentityField::IdnReply), "KELVARA,KDM-6500,KV23A17,01.02.03.04\n");
    EXPECT_EQ(field(IdentityField::VendorId), "0x3A5C");
    EXPECT_EQ(field(IdentityField::ProductId), "0x7730");
    EXPECT_EQ(field(IdentityField::SerialNumber), "KV23A17");
    EXPECT_EQ(field(IdentityField::FirmwareVersion), "01.02.03.04");
    EXPECT_EQ(field(IdentityField::FirmwareVersionHead), "01.02");
    EXPECT_EQ(field(IdentityField::FirmwareGroup1), "01");
    EXPECT_EQ(field(IdentityField::FirmwareGroup2), "02");
    EXPECT_EQ(field(IdentityField::FirmwareGroup3), "03");
    EXPECT_EQ(field(IdentityField::FirmwareGroup4), "04");
    EXPECT_EQ(field(IdentityField::ModelText), "KELVARA,KDM-6500,KV23A17,01.02.03.04");
    EXPECT_EQ(field(IdentityField::ResourceName), kMeter);
}

// One ModelText cut: the meter's reply and the text expected from it.
struct ModelCut {
    std::string reply;
    std::string modelText;
};

// Every expected cut is 36 characters long, taken from the first comma's index minus 25, floored
// at 0.
TEST_P(InstrumentSessionCases, ModelTextStartsTwentyFiveCharactersBeforeTheFirstComma) {
    const std::vector<ModelCut> cases = {
        // first comma at index 10: the cut starts at 0
        {"ABCDEFGHIJ,rest-of-the-identity-reply-is-long,1.0\n",
         "ABCDEFGHIJ,rest-of-the-identity-repl"},
        // first comma at index 30: the cut starts at 5
        {"012345678901234567890123456789,tail-of-reply-that-goes-on,9\n",
         "5678901234567890123456789,tail-of-re"},
        // no comma: the first 36 characters
        {"NO COMMA IN THIS REPLY AT ALL; WELL ONE", "NO COMMA IN THIS REPLY AT ALL; WELL "},
    };
    for (const auto& c : cases) {
        start(meterWithIdentity(c.reply));
        openAndQuery();
        EXPECT_EQ(field(IdentityField::ModelText), c.modelText) << c.reply;
    }
}

TEST_P(InstrumentSessionCases, ReplyWithoutCommaOrMarkerIsCutFromItsStart) {
    start(meterWithIdentity("PLAINREPLYWITHOUTANYSEPARATORS-0123456789-XYZ"));
    openAndQuery();
    EXPECT_EQ(field(IdentityField::ModelText), "PLAINREPLYWITHOUTANYSEPARATORS-01234");
    EXPECT_EQ(field(IdentityField::FirmwareVersion), "PLAINREPLYW");
    EXPECT_EQ(field(IdentityField::FirmwareVersionHead), "PLAIN");
    EXPECT_EQ(field(IdentityField::FirmwareGroup1), "PL");
}

struct MarkerCase {
    std::string reply;
    bool updateMode;
};

// A reply counts as update mode when "ZOD" or "update" is first found past index 0. Only the first
// occurrence is checked, so "update" at 0 followed by a later one still counts as no marker, and
// "Update" does not match. In update mode FirmwareVersion keeps the previous query's value and the
// head and groups read "0".
TEST_P(InstrumentSessionCases, UpdateModeMarkerCountsOnlyAfterIndexZero) {
    const std::vector<MarkerCase> cases = {
        {"KELVARA,KDM-6500 update,ZOD\n", true},
        {"xZOD,01.10.02.05\n", true},
        {"xupdate,01.10.02.05\n", true},
        {"ZOD,01.10.02.05\n", false},                // at index 0 only
        {"update,01.10 and update again\n", false},  // the first "update" is at 0
        {"KELVARA,Update,01.10.02.05\n", false},     // case matters
    };
    for (const auto& c : cases) {
        start(meterWithIdentity("KELVARA,KDM-6500,KV23A17,07.08.09.10\n"));
        openAndQuery();  // a normal identity first, so that FirmwareVersion holds a value
        // The meter's reply is changed in place, and the identity query is repeated on the
        // still-open session.
        meter().config().identity = c.reply;
        session().deviceRequest(3);
        if (c.updateMode) {
            EXPECT_EQ(field(IdentityField::FirmwareVersion), "07.08.09.10") << c.reply;
            for (auto f : {IdentityField::FirmwareVersionHead, IdentityField::FirmwareGroup1,
                           IdentityField::FirmwareGroup2, IdentityField::FirmwareGroup3,
                           IdentityField::FirmwareGroup4}) {
                EXPECT_EQ(field(f), "0") << c.reply;
            }
        } else {
            EXPECT_NE(field(IdentityField::FirmwareVersionHead), "0") << c.reply;
        }
        // The free helper has to agree with the session's own marker test on each reply.
        EXPECT_EQ(showsUpdateModeMarkerPastIndexZero(c.reply), c.updateMode) << c.reply;
    }
}

// A meter started in its bootloader answers with the update marker on the first query. With no
// earlier normal reply to keep, FirmwareVersion stays empty while the groups read "0".
TEST_P(InstrumentSessionCases, UpdateModeBeforeAnyNormalQueryLeavesTheVersionEmpty) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    start(config);
    openAndQuery();
    EXPECT_EQ(field(IdentityField::IdnReply), "KELVARA,KDM-6500 update,ZOD\n");
    EXPECT_EQ(field(IdentityField::FirmwareVersion), "");
    EXPECT_EQ(field(IdentityField::FirmwareGroup4), "0");
}

// The second reply is 4 bytes, and the fields come only from those bytes, with nothing left over
// from the longer first reply. The version is the text after the comma, newline included.
TEST_P(InstrumentSessionCases, ShorterReplyAfterALongerOneYieldsOnlyTheNewBytes) {
    start(meterWithIdentity("KELVARA,KDM-6500,KV23A17,01.02.03.04\n"));
    openAndQuery();
    meter().config().identity = "A,1\n";
    session().deviceRequest(3);
    EXPECT_EQ(field(IdentityField::IdnReply), "A,1\n");
    EXPECT_EQ(field(IdentityField::FirmwareVersion), "1\n");
}

// The fault makes the one "*idn?\n" read time out. The status is kept in lastStatus and every
// reply-derived field is empty. SerialNumber still reads KV23A17 because it is taken from the
// resource name.
TEST_P(InstrumentSessionCases, FailedIdentityReadIsRecordedAndGivesEmptyFields) {
    sim::MeterConfig config;
    config.faults.push_back({sim::FaultKind::Timeout, 0, 0, "*idn?\n", 1});
    start(config);
    openAndQuery();
    EXPECT_EQ(session().lastStatus(), VI_ERROR_TMO);
    EXPECT_EQ(field(IdentityField::IdnReply), "");
    EXPECT_EQ(field(IdentityField::ModelText), "");
    EXPECT_EQ(field(IdentityField::FirmwareVersion), "");
    EXPECT_EQ(field(IdentityField::SerialNumber), "KV23A17");
}

// --- one exchange ----------------------------------------------------------------------------

TEST_P(InstrumentSessionCases, ExchangeSendsTheMessageWhole) {
    // The transcript is cleared after opening, so only the exchange's write is checked. Its 5
    // bytes hold zeros at indices 1 and 3, and the write must not stop at the first one.
    start(meterOnly());
    ASSERT_TRUE(session().openMeter());
    meter().transcript().clear();
    const std::string message("\xAB\x00\x01\x00\n", 5);
    (void)session().exchange(message);
    EXPECT_THAT(writes(), ElementsAre(message));
}

// A reply holding zero bytes comes back whole. An empty reply succeeds with no bytes. A 150-byte
// reply yields only 100 bytes with VI_SUCCESS_MAX_CNT, so one read takes at most 100 bytes. A
// timed-out read gives VI_ERROR_TMO and no bytes. lastStatus always mirrors the reply's status.
TEST_P(InstrumentSessionCases, ExchangeHandsBackTheReplyAndTheStatusOfItsRead) {
    struct Case {
        const char* name;
        std::string reply;  // the meter's reply; empty with timesOut for none
        bool timesOut;
        ViStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {"a status word with zero bytes", std::string("\x00\x02\x00\x00", 4), false, VI_SUCCESS,
         std::string("\x00\x02\x00\x00", 4)},
        {"an empty reply", "", false, VI_SUCCESS, ""},
        {"longer than a read", std::string(150, 'K'), false, VI_SUCCESS_MAX_CNT,
         std::string(100, 'K')},
        {"no reply", "", true, VI_ERROR_TMO, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MeterConfig config;
        // The timeout fault is tied to the "syst:board?" query the exchange sends.
        if (c.timesOut) config.faults.push_back({sim::FaultKind::Timeout, 0, 0, "syst:board?", 1});
        start(config);
        ASSERT_TRUE(session().openMeter());
        // The meter's next reply is replaced with the case's bytes, including the empty reply.
        if (!c.timesOut) meter().replaceNextReply({c.reply.begin(), c.reply.end()});
        const MeterReply reply = session().exchange("syst:board?");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(session().lastStatus(), c.status);
        EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.end()), c.bytes);
    }
}

// Two replies are queued, longest first. The second text must end after "A,1\n" rather than show
// the tail of the first reply.
TEST_P(InstrumentSessionCases, ExchangeEndsTheReplyWhereItsOwnBytesEnd) {
    start(meterOnly());
    ASSERT_TRUE(session().openMeter());
    const std::string longer = "KELVARA,KDM-6500,KV23A17,01.10.02.05 update ZOD\n";
    meter().replaceNextReply({longer.begin(), longer.end()});
    meter().replaceNextReply({'A', ',', '1', '\n'});
    EXPECT_STREQ(session().exchange("*idn?\n").text(), longer.c_str());
    EXPECT_STREQ(session().exchange("*idn?\n").text(), "A,1\n");
}

// The serial is read as 7 characters from the resource name, so a 5-character serial takes the two
// colons after it: "A1B2C" plus "::".
TEST_P(InstrumentSessionCases, ShortSerialRunsIntoTheNextSeparator) {
    sim::MeterConfig config;
    config.serial = "A1B2C";
    start(config);
    openAndQuery();
    EXPECT_EQ(field(IdentityField::SerialNumber), "A1B2C::");
}

}  // namespace
}  // namespace kelvara::testing
