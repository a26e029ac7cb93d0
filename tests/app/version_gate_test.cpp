// The version gate: LPC2148 against the meter's version head and LPC2103 against its third
// group, equal passes, a "T" anywhere in the three texts skips the comparison; and the number
// reading behind it.
#include <gtest/gtest.h>

#include "app/version_number.h"
#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

// The head "01.10" of the fourth field reads as 1.1 and its third group "02" as 2; these are the
// two numbers that the package's LPC2148 and LPC2103 versions are weighed against.
const std::string kNormalIdentity = "KELVARA,KDM-6500,KV23A17,01.10.02.05\n";

// One row of the parameterised test; name also becomes the test's name through the generator at
// the end of the instantiation.
struct GateCase {
    const char* name;
    std::string identity;
    Versions versions;
    bool confirmationAsked;  // otherwise refused as older than the meter
};

// Lets gtest print a failing case by its name rather than by the bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionGate : public ::testing::TestWithParam<GateCase> {};

// Each case builds a fresh bench on a meter with the given identity, starts up and selects a
// package built from the case's three versions.
TEST_P(VersionGate, RefusesAnOlderPackageOrAsksForConfirmation) {
    const GateCase& c = GetParam();
    sim::MeterConfig config;
    config.identity = c.identity;
    Bench bench(config);
    bench.workflow.startUp();
    bench.ui.file = writePackageFile(standardPackage(c.versions));
    // A case that expects the question answers No, so no case ever goes on into update mode.
    if (c.confirmationAsked) bench.ui.answers = {Answer::No};

    bench.workflow.select();

    ASSERT_GE(bench.ui.events.size(), 2U);
    if (c.confirmationAsked) {
        // The question is the second-to-last event, because the status text set after the No comes
        // last.
        const std::string& asked = bench.ui.events[bench.ui.events.size() - 2];
        EXPECT_EQ(asked.rfind("ask[Confirm Upgrade Details|No]: DMM: ", 0), 0U) << asked;
        EXPECT_EQ(bench.ui.events.back(),
                  "status: The procedure is not finish.\nPlease click \"Exit\" to leave or "
                  "\"select\" button to continue.");
    } else {
        EXPECT_EQ(bench.ui.events.back(),
                  "box[]: The system version of meter is more advance then the file you select.");
        EXPECT_EQ(bench.workflow.statusText(),
                  "Please click \"select\" button and choose a DMM update file.\n");
    }
    // A refusal and a declined question both leave the retry flag at 1.
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    // The meter is never told to enter update mode, whichever way the gate went.
    EXPECT_FALSE(bench.sent("syst:update\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Select, VersionGate,
    ::testing::Values(
        GateCase{"Lpc2148OlderThanHead", kNormalIdentity, {"01.09", "03", "06"}, false},
        GateCase{"BothEqualPass", kNormalIdentity, {"01.10", "02", "06"}, true},
        GateCase{"Lpc2148NewerButLpc2103Older", kNormalIdentity, {"01.11", "01", "06"}, false},
        GateCase{"OlderPanelIsNoPartOfTheGate", kNormalIdentity, {"01.11", "03", "01"}, true},
        GateCase{"TInPackageLpc2148SkipsComparison", kNormalIdentity, {"T1.00", "01", "06"}, true},
        GateCase{"TInPackageLpc2103SkipsComparison", kNormalIdentity, {"01.00", "T1", "06"}, true},
        GateCase{"TInMeterHeadSkipsComparison",
                 "KELVARA,KDM-6500,KV23A17,T1.10.02.05\n",
                 {"01.00", "01", "06"},
                 true},
        GateCase{
            "TInsidePackageLpc2148SkipsComparison", kNormalIdentity, {"01.0T", "01", "06"}, true},
        GateCase{"TInsideMeterHeadSkipsComparison",
                 "KELVARA,KDM-6500,KV23A17,01.T0.02.05\n",
                 {"01.00", "01", "06"},
                 true},
        GateCase{"LowerCaseTIsAnOrdinaryText", kNormalIdentity, {"t1.99", "03", "06"}, false},
        GateCase{"LeadingBlanksAreSkipped", kNormalIdentity, {" 01.09", "03", "06"}, false}),
    [](const auto& test) { return std::string(test.param.name); });

struct NumberCase {
    const char* text;
    double value;
};

// "+-1" is 0 because only one sign is read, "1e2" takes its exponent, "7x" stops at the x and ".5"
// needs no leading digit.
TEST(VersionNumber, ReadsTheLeadingDecimalNumberLikeAtof) {
    const NumberCase cases[] = {
        {"01.10", 1.1}, {"01.10.02.05", 1.1}, {"05", 5.0},   {"", 0.0},    {"T1.2", 0.0},
        {"abc", 0.0},   {" \t2.5", 2.5},      {"+1.5", 1.5}, {"-1", -1.0}, {"+-1", 0.0},
        {"1e2", 100.0}, {".5", 0.5},          {"7x", 7.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(versionNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kelvara::doubles
