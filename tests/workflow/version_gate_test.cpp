// SPDX-License-Identifier: Apache-2.0
// The version gate: LPC2148 against the meter's version head and LPC2103 against its third
// group, equal passes, a "T" anywhere in the three texts skips the comparison; and the number
// reading behind it.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "workflow/version_number.h"
#include "workflow_bench.h"

namespace kelvara::doubles {
namespace {

// Runs the workflow's select step against a simulated meter and checks the version gate it applies
// before update mode. Each GateCase sets the meter's identity and the package's three versions,
// then the test either answers No to the confirmation question or expects the refusal box. Either
// way no "syst:update" is sent. The later tests pin down versionNumber, which must read a text
// exactly as atof does, and readsAsNumber, which tells texts that convert from ones that do not.
// The meter's version groups here are 01, 10, 02 and 05: the head "01.10" reads 1.1 and the third
// group reads 2.
const std::string kNormalIdentity = "KELVARA,KDM-6500,KV23A17,01.10.02.05\n";

// One row of the gate table. The name becomes the test name through PrintTo and the name
// generator. The identity is the simulated meter's identity text, whose fourth comma field carries
// the version groups.
struct GateCase {
    const char* name;
    std::string identity;
    Versions versions;
    bool confirmationAsked;  // otherwise refused as older than the meter
};

void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGate, RefusesAnOlderPackageOrAsksForConfirmation) {
    const GateCase& c = GetParam();
    sim::MeterConfig config;
    config.identity = c.identity;
    Bench bench(config);
    bench.workflow.startUp();
    bench.ui.file = writePackageFile(standardPackage(c.versions));
    // Answering No stops the run right after the confirmation question, so the test ends at the
    // "not finish" status before any programming starts.
    if (c.confirmationAsked) bench.ui.answers = {Answer::No};

    bench.workflow.select();

    // At least two events are needed because the confirmation branch reads the second-to-last one.
    ASSERT_GE(bench.ui.events.size(), 2U);
    if (c.confirmationAsked) {
        // The question comes just before the closing status line, so it is the second-to-last
        // event.
        const std::string& asked = bench.ui.events[bench.ui.events.size() - 2];
        // rfind with position 0 is a prefix check, because the question text goes on with the
        // details of the meter.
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
    // Both a refusal and a No leave the retry flag at 1.
    EXPECT_EQ(bench.workflow.retryFlag(), 1);
    // Neither outcome may put the meter into update mode.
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

// A text with the value versionNumber must give for it.
struct NumberCase {
    const char* text;
    double value;
};

TEST(VersionNumber, ReadsTheLeadingDecimalNumberLikeAtof) {
    const NumberCase cases[] = {
        {"01.10", 1.1}, {"01.10.02.05", 1.1}, {"05", 5.0},   {"", 0.0},    {"T1.2", 0.0},
        {"abc", 0.0},   {" \t2.5", 2.5},      {"+1.5", 1.5}, {"-1", -1.0}, {"+-1", 0.0},
        {"1e2", 100.0}, {".5", 0.5},          {"7x", 7.0},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place; the next test demands identical bits.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(versionNumber(c.text), c.value) << '"' << c.text << '"';
}

// The reader must agree with atof itself, bit for bit, on every kind of text a version field can
// hold: hexadecimal, infinities and NaN, overflow, partial numbers, blanks and signs.
TEST(VersionNumber, AgreesWithAtofOfTheCLocale) {
    // The C locale makes '.' the decimal point, so "1,5" reads 1 and not 1.5 whatever locale the
    // test program was started in.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    const char* texts[] = {
        "01.10",   "01.10.02.05", "",       "T1.2",   "abc",      " \t\n2.5", "+1.5",
        "-1",      "+-1",         "1e2",    ".5",     "7x",       "0x20",     "0X1p3",
        "0x",      "0x.8",        "inf",    "-INF",   "Infinity", "infinit",  "nan",
        "NAN(12)", "1e400",       "-1e400", "1e-400", "1e",       "1e+",      "1.2.3",
        "00012",   "  -.5e1x",    ".",      "-",      "1,5",      "\v\f\r9",
    };
    for (const char* text : texts) {
        // atof is strtod(text, nullptr) by definition; Windows's own atof predates hexadecimal
        // numbers and infinities, its C library's strtod does not.
        const double expected = std::strtod(text, nullptr);
        const double actual = versionNumber(text);
        // NaN never compares equal to itself, so only NaN-ness is checked, and payloads such as
        // "NAN(12)" are not compared.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual)) << '"' << text << '"';
        } else {
            // memcmp compares bit patterns, which tells +0.0 from -0.0 where == would not.
            EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
                << '"' << text << "\": " << actual << " instead of " << expected;
        }
    }
}

TEST(VersionNumber, TellsATextThatHoldsANumberFromOneThatDoesNot) {
    // Leading blanks, hexadecimal, infinity, a sign and a bare fraction each count as a number.
    for (const char* text : {"01.10", " 5", "0x20", "inf", "-1", ".5"}) {
        EXPECT_TRUE(readsAsNumber(text)) << '"' << text << '"';
    }
    // Each of these gives strtod nothing to convert: empty, a blank, a lone point or sign, or text
    // before the digits.
    for (const char* text : {"", "KEL", "T1.2", " ", ".", "-", "+", "x1"}) {
        EXPECT_FALSE(readsAsNumber(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace kelvara::doubles
