// SPDX-License-Identifier: Apache-2.0
// Choosing one of several meters, on the simulated bus: the meter KV23A17 beside a second one
// (KV99999) and an instrument of another maker.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/meter_choice.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::cli {
namespace {

// Two meters share the vendor and product IDs and differ only in serial. The third resource has
// other IDs entirely.
constexpr const char* kFirstMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
constexpr const char* kSecondMeter = "USB0::0x3A5C::0x7730::KV99999::INSTR";
constexpr const char* kOtherMaker = "USB0::0x0957::0x1798::MY54321::INSTR";

// Adds two instruments beside the default meter, KV23A17. They are pushed other maker first, yet
// the searches below expect the order kFirstMeter, kOtherMaker, kSecondMeter.
sim::MeterConfig twoMeters() {
    sim::MeterConfig config;
    config.others.push_back({kOtherMaker, "OTHER,Model 9,MY54321,1.0\n"});
    config.others.push_back({kSecondMeter, "KELVARA,KDM-6500,KV99999,01.10.02.05\n"});
    return config;
}

// `meter` is declared before `visa`, so it is built first and is already alive when the library is
// constructed on it.
struct Bench {
    sim::SimulatedMeter meter{twoMeters()};
    sim::SimVisaLibrary visa{meter};
};

// Every name a search for `expression` finds, in order.
std::vector<std::string> found(VisaLibrary& visa, const char* expression) {
    // Opens a resource manager. viFindRsrc gives the first name and the count, and viFindNext
    // gives the rest. The list is closed only when the search succeeded; no match returns an empty
    // vector.
    std::vector<std::string> names;
    ViSession manager = 0;
    EXPECT_EQ(visa.viOpenDefaultRM(&manager), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = {};
    if (visa.viFindRsrc(manager, expression, &list, &count, name) == VI_SUCCESS) {
        names.emplace_back(name);
        while (visa.viFindNext(list, name) == VI_SUCCESS) names.emplace_back(name);
        EXPECT_EQ(names.size(), count);
        EXPECT_EQ(visa.viClose(list), VI_SUCCESS);
    }
    EXPECT_EQ(visa.viClose(manager), VI_SUCCESS);
    return names;
}

TEST(MeterChoice, EverySearchSeesTheChosenMeterAloneAndEveryOtherInstrument) {
    struct Case {
        MeterChoice choice;
        std::vector<std::string> meters;  // what a search for the meter finds
        std::vector<std::string> all;     // what a search for any USB instrument finds
    };
    // Serial KV99999 hides the first meter. A resource written in lower case still picks KV23A17
    // and is reported in the bus's own spelling. "KV2" matches no meter even though it begins
    // KV23A17's serial, while the other maker's instrument stays visible. An empty choice hides
    // nothing.
    const Case cases[] = {
        {{"", "KV99999"}, {kSecondMeter}, {kOtherMaker, kSecondMeter}},
        {{"usb0::0x3a5c::0x7730::KV23A17::instr", ""}, {kFirstMeter}, {kFirstMeter, kOtherMaker}},
        {{"", "KV2"}, {}, {kOtherMaker}},
        {{}, {kFirstMeter, kSecondMeter}, {kFirstMeter, kOtherMaker, kSecondMeter}},
    };
    for (const auto& c : cases) {
        // A fresh bench for each case, so no session from one case carries into the next.
        Bench bench;
        ChosenMeterVisa chosen(bench.visa, c.choice);
        EXPECT_EQ(found(chosen, "USB0::0x3A5C::0x7730::?*INSTR"), c.meters) << c.choice.describe();
        EXPECT_EQ(found(chosen, "USB?*INSTR"), c.all) << c.choice.describe();
    }
}

TEST(MeterChoice, TheChosenMeterIsOpenedAndAnswersThroughTheFilter) {
    Bench bench;
    ChosenMeterVisa chosen(bench.visa, {"", "KV99999"});
    ViSession manager = 0;
    ViSession meter = 0;
    ASSERT_EQ(chosen.viOpenDefaultRM(&manager), VI_SUCCESS);
    ASSERT_EQ(chosen.viOpen(manager, kSecondMeter, VI_NULL, 0, &meter), VI_SUCCESS);
    ViUInt32 count = 0;
    // 6 is the length of "*idn?\n".
    ASSERT_EQ(chosen.viWrite(meter, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &count),
              VI_SUCCESS);
    std::array<ViByte, 100> reply{};
    ASSERT_EQ(chosen.viRead(meter, reply.data(), reply.size(), &count), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), count),
              "KELVARA,KDM-6500,KV99999,01.10.02.05\n");
    EXPECT_EQ(chosen.viClose(manager), VI_SUCCESS);
}

// With nobody to ask, the "1" on input is never read. The refusal lists the meters and names both
// options, and nothing is written to err.
TEST(MeterChoice, SeveralMetersAndNobodyToAskIsRefusedWithTheWayToChoose) {
    Bench bench;
    std::istringstream in("1\n");
    std::ostringstream err;
    const MeterSelection selection = selectMeter(bench.visa, false, in, err);
    EXPECT_FALSE(selection.choice.made());
    EXPECT_EQ(selection.refusal,
              "2 meters are attached:\n"
              "  USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  USB0::0x3A5C::0x7730::KV99999::INSTR\n"
              "Choose one with --serial SERIAL or --resource NAME; nothing was changed.");
    EXPECT_EQ(err.str(), "");
}

// "3" is out of range and "first" is not a number, so each gets the reminder and the question
// again. " 2 " is accepted despite its spaces; the prompt is printed three times in all.
TEST(MeterChoice, APersonPicksOneByItsNumberAndIsAskedAgainForAnythingElse) {
    Bench bench;
    std::istringstream in("3\nfirst\n 2 \n");
    std::ostringstream err;
    const MeterSelection selection = selectMeter(bench.visa, true, in, err);
    EXPECT_EQ(selection.refusal, "");
    EXPECT_EQ(selection.choice.resource, kSecondMeter);
    EXPECT_EQ(err.str(),
              "2 meters are attached:\n"
              "  1  USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  2  USB0::0x3A5C::0x7730::KV99999::INSTR\n"
              "Which meter do you want to update? [1-2] "
              "Please answer a number from 1 to 2. Which meter do you want to update? [1-2] "
              "Please answer a number from 1 to 2. Which meter do you want to update? [1-2] ");
}

// Input ending before any number is a refusal, not a default pick.
TEST(MeterChoice, TheEndOfInputPicksNone) {
    Bench bench;
    std::istringstream in("");
    std::ostringstream err;
    const MeterSelection selection = selectMeter(bench.visa, true, in, err);
    EXPECT_FALSE(selection.choice.made());
    EXPECT_EQ(selection.refusal, "no meter was chosen; nothing was changed.");
}

// With one meter, or none present, no choice is made, nothing is refused and nothing is printed.
TEST(MeterChoice, OneMeterOrNoneNeedsNoChoice) {
    sim::MeterConfig alone;
    sim::MeterConfig none;
    none.present = false;
    for (const auto& config : {alone, none}) {
        sim::SimulatedMeter meter(config);
        sim::SimVisaLibrary visa(meter);
        std::istringstream in;
        std::ostringstream err;
        const MeterSelection selection = selectMeter(visa, true, in, err);
        EXPECT_FALSE(selection.choice.made());
        EXPECT_EQ(selection.refusal, "");
        EXPECT_EQ(err.str(), "");
    }
}

}  // namespace
}  // namespace kelvara::cli
