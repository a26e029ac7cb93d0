// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/instrument_listing.h"
#include "sim/sim_visa_library.h"

namespace kelvara {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The simulated meter comes from the default config, and one other instrument is added. The
// listing puts the meter first and the added instrument second. The only bytes the other
// instrument ever receives are the identity query, so listing sends nothing else to a foreign
// device.
TEST(InstrumentListing, ListsEveryInstrumentAndSendsOnlyTheIdentityQuery) {
    sim::MeterConfig config;
    config.others.push_back(
        {"USB0::0x0957::0x1798::MY54321::INSTR", "OTHER,Model 9,MY54321,1.0\n"});
    sim::SimulatedMeter meter(config);
    sim::SimVisaLibrary visa(meter);

    const InstrumentListing listing = listInstruments(visa);

    ASSERT_EQ(listing.instruments.size(), 2U);
    EXPECT_TRUE(listing.meterFound());
    EXPECT_EQ(listing.instruments[0].resourceName, "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    EXPECT_TRUE(listing.instruments[0].isMeter);
    EXPECT_FALSE(listing.instruments[0].inUpdateMode);
    EXPECT_EQ(listing.instruments[0].identity, "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
    EXPECT_EQ(listing.instruments[1].resourceName, "USB0::0x0957::0x1798::MY54321::INSTR");
    EXPECT_FALSE(listing.instruments[1].isMeter);
    EXPECT_EQ(listing.instruments[1].identity, "OTHER,Model 9,MY54321,1.0\n");
    EXPECT_THAT(meter.transcript().writes("USB0::0x0957::0x1798::MY54321::INSTR"),
                ElementsAre("*idn?\n"));
    // A count of zero shows that listing closes every session it opened while querying.
    EXPECT_EQ(visa.openObjectCount(), 0U);  // everything closed again
}

// With startsInBootloader the single instrument found is still listed, but flagged inUpdateMode.
TEST(InstrumentListing, MeterInItsBootloaderIsShownAsSuch) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    sim::SimulatedMeter meter(config);
    sim::SimVisaLibrary visa(meter);
    const InstrumentListing listing = listInstruments(visa);
    ASSERT_EQ(listing.instruments.size(), 1U);
    EXPECT_TRUE(listing.instruments[0].inUpdateMode);
}

// With present false and no others, the bus is empty: findStatus keeps the find error, and
// meterFound is false.
TEST(InstrumentListing, EmptyBusFindsNothing) {
    sim::MeterConfig config;
    config.present = false;
    sim::SimulatedMeter meter(config);
    sim::SimVisaLibrary visa(meter);
    const InstrumentListing listing = listInstruments(visa);
    EXPECT_EQ(listing.findStatus, VI_ERROR_RSRC_NFOUND);
    EXPECT_THAT(listing.instruments, IsEmpty());
    EXPECT_FALSE(listing.meterFound());
}

}  // namespace
}  // namespace kelvara
