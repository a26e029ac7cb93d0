// SPDX-License-Identifier: Apache-2.0
// Signals sent to a real kelvara-cli child: the run stops after the exchange under way, says
// where the meter stands, and ends its --json output with the result. The child is held where
// the test wants it without any real waiting: at a question whose answer never comes, or in the
// middle of programming by a standard output pipe the test stops reading.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_packages.h"
#include "cli_runner.h"
#include "json_lines.h"

namespace kelvara::e2e {
namespace {

const std::string kNotice =
    "kelvara-cli: stopping after the exchange under way (a frame is never cut in half).\n";

std::vector<nlohmann::json> named(const std::vector<nlohmann::json>& all, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& event : all) {
        if (event["event"] == name) out.push_back(event);
    }
    return out;
}

void expectInterruptedResult(const std::vector<nlohmann::json>& all, const char* meterState) {
    ASSERT_FALSE(all.empty());
    const auto& result = all.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["finished"], false);
    EXPECT_EQ(result["exitCode"], 130);
    EXPECT_EQ(result["meterState"], meterState);
    EXPECT_EQ(result["interrupted"], true);
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class CliSignalAtQuestion : public ::testing::TestWithParam<SignalCase> {};

// The question is written before its answer is awaited: the test sees it with nothing typed.
TEST_P(CliSignalAtQuestion, EndsTheWaitAndLeavesTheMeterUnchanged) {
    CliChild child({"--visa", "sim", "update", writePackageFile(), "--json"});
    ASSERT_TRUE(child.readUntil(R"("event":"question","caption":"Confirm Upgrade Details")"))
        << child.out();
    child.signal(GetParam().signal);
    const CliRun run = child.finish();

    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(run.err, kNotice);
    const auto all = jsonLines(run.out);
    EXPECT_EQ(named(all, "answer"),
              (std::vector<nlohmann::json>{
                  {{"event", "answer"}, {"answer", "no"}, {"from", "interrupted"}}}));
    EXPECT_TRUE(named(all, "log").empty()) << "the meter was never switched into update mode";
    expectInterruptedResult(all, "unchanged");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["status"],
              "The update was stopped on request before the meter was switched into update mode.\n"
              "The meter was not changed. Start the update again when you are ready.");
}

INSTANTIATE_TEST_SUITE_P(Update, CliSignalAtQuestion,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CliSignal, ASecondSignalDoesNotEndTheProcessEither) {
    CliChild child({"--visa", "sim", "update", writePackageFile(), "--json"});
    ASSERT_TRUE(child.readUntil(R"("event":"question")")) << child.out();
    // Held stopped, the child has both signals pending when it goes on: each reaches it.
    child.signal(SIGSTOP);
    child.signal(SIGINT);
    child.signal(SIGHUP);
    child.signal(SIGCONT);
    const CliRun run = child.finish();

    EXPECT_EQ(run.exitCode, 130) << "ended by its own exit, not by the signal";
    EXPECT_EQ(run.err, kNotice + kNotice);
    expectInterruptedResult(jsonLines(run.out), "unchanged");
}

// LPC2148 gets 4000 frames: with a pipe of one page that the test stops reading, the child can
// write only a few hundred frame addresses past the point where the signal is sent.
constexpr std::size_t kLongImageFrames = 4000;
constexpr std::size_t kPipeBytes = 4096;

TEST(CliSignal, MidProgrammingStopsAfterTheFrameUnderWayAndSaysTheMeterWaitsInUpdateMode) {
    CliChild child(
        {"--visa", "sim", "update", writePackageFile({.lpc2148Frames = kLongImageFrames}), "--yes"},
        {}, kPipeBytes);
    ASSERT_TRUE(child.readUntil("Program Flash.....\n\r0x10100\r0x10200")) << child.out();
    child.signal(SIGTERM);
    const CliRun run = child.finish();

    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(
        run.out.rfind("update mode.....\nSatrt Program LPC2148...\n\n--> 0x0100\nErase OK!\n", 0),
        0U);
    EXPECT_EQ(run.out.find("Program LPC2148 OK!"), std::string::npos) << "stopped inside LPC2148";
    EXPECT_EQ(run.out.find("LPC2103"), std::string::npos);
    EXPECT_EQ(run.err.find(kNotice), run.err.find("kelvara-cli: ")) << run.err;
    const std::string tail =
        "--- Kelvara ---\n"
        "The update was stopped on request.\n"
        "The meter waits in update mode with its LPC2148 partly programmed.\n"
        "Run the update again with the same file to finish it.\n"
        "[OK]\n"
        "The update was interrupted.\n"
        "The meter waits in update mode: run the same update again to finish it.\n";
    ASSERT_GE(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
}

TEST(CliSignal, MidProgrammingJsonEndsWithTheResult) {
    CliChild child({"--visa", "sim", "update",
                    writePackageFile({.lpc2148Frames = kLongImageFrames}), "--yes", "--json"},
                   {}, kPipeBytes);
    const std::string first = R"("event":"progress","processor":"LPC2148","done":0,)";
    ASSERT_TRUE(child.readUntil(first)) << child.out();
    ASSERT_TRUE(
        child.readUntil(R"("event":"progress","processor":"LPC2148")", child.out().find(first) + 1))
        << child.out();
    child.signal(SIGTERM);
    const CliRun run = child.finish();

    EXPECT_EQ(run.exitCode, 130);
    const auto all = jsonLines(run.out);
    for (const auto& log : named(all, "log")) EXPECT_NE(log["line"], "Program LPC2148 OK!");
    expectInterruptedResult(all, "updateMode");
}

}  // namespace
}  // namespace kelvara::e2e
