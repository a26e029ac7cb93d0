// SPDX-License-Identifier: Apache-2.0
// `kelvara-cli update` end to end on the simulated meter (virtual time: nothing waits for real).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_runner.h"
#include "json_lines.h"
#include "sim/package_builder.h"

namespace kelvara::e2e {
namespace {

// Fills `size` bytes with seed + 5·i, cut to eight bits. For seed 1 that gives 1, 6, 11, … and
// wraps at i = 51 (1 + 255 = 256 becomes 0). Different seeds give each processor's image different
// content, so one processor's flash cannot pass for another's.
std::vector<std::uint8_t> imageBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 5);
    return bytes;
}

// LPC2148 three frames, LPC2103 two, panel two; all newer than the meter's 01.10.02.05.
std::string packageFileWith(const std::string& lpc2148Name, const std::string& lpc2148Version) {
    // Image sizes set the frame counts named above: 3 × 256 bytes gives LPC2148 three 256-byte
    // frames, and 2 × 32 gives the panel two 32-byte frames. The three version strings "01.11",
    // "03" and "06" come back joined as "01.11-03-06" in kConfirmation.
    sim::PackageDescription package;
    package.entries.push_back({lpc2148Name, TargetId::Lpc2148, "0x3A5C", "0x7730", lpc2148Version,
                               imageBytes(3 * 256, 1)});
    package.entries.push_back(
        {"fw0_aux_b_2.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", imageBytes(2 * 256, 2)});
    package.entries.push_back(
        {"fw1_panel_b_2.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", imageBytes(2 * 32, 3)});
    // A failed write is only an EXPECT, so the path is still returned. The run under test then
    // meets a missing or partial package rather than the test stopping here.
    const std::string path = tempFile("package.pak");
    std::string error;
    EXPECT_TRUE(sim::writePackage(package, path, error)) << error;
    return path;
}

// The package most tests use. Its entry name and versions are the ones kFullLog, kConfirmation and
// the flash-check lines expect, so changing them means changing those texts too.
std::string standardPackageFile() {
    return packageFileWith("fw2_main_b_2.bin", "01.11");
}

// Writes the scenario JSON to a temporary file and returns "sim:<path>" for --visa. Plain "sim"
// runs the default simulated meter instead.
std::string scenario(const std::string& json) {
    const std::string path = tempFile("scenario.json");
    writeFile(path, json);
    return "sim:" + path;
}

// The whole standard output of a finished update, compared byte for byte. Each "\r" before a frame
// address is kept as written; the JSON test below shows the same log folded to one line per
// address run.
const std::string kFullLog =
    "update mode.....\n"
    "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
    "\r0x10100\r0x10200\nProgram Flash OK!\nProgram LPC2148 OK!\n"
    "Satrt Program LPC2103...\n\n--> 0x01\nErase OK!\nProgram Flash.....\n"
    "\r0x2000\r0x2100\nProgram Flash OK!\nProgram LPC2103 OK!\n"
    "Satrt Program PANEL...\n\n--> 0x010\nErase OK!\nProgram Flash.....\n"
    "\r0xee00\r0xee20\nProgram Flash OK!\nProgram PANEL OK!\n";

// Confirmation text shown before the meter is touched. The double space after "Version:" and the
// two blank lines are part of the expected bytes.
const std::string kConfirmation =
    "--- Confirm Upgrade Details ---\n"
    "DMM: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
    "Serial Number: KV23A17\n"
    "Firmware Version: 01.10.02.05\n"
    "\n\n"
    "Would you like to update this DMM to Firmware Version:  01.11-03-06\n";

// True when `part` occurs anywhere in `text`, including when `part` is empty.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// With --yes and no --json, standard output holds only the meter's log. Backend, prompts,
// identity, the answer marked "(--yes)" and the statuses all go to standard error. The file prompt
// appears twice, once before and once after the meter is identified.
TEST(CliUpdate, FinishedRunKeepsTheLogOnStandardOutputAndTalksOnStandardError) {
    const CliRun run = runCli({"--visa", "sim", "update", standardPackageFile(), "--yes"});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kFullLog);
    EXPECT_EQ(run.err,
              "Backend: simulated meter\n"
              "Please click \"select\" button and choose a DMM update file.\n"
              "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730\n"
              "Please click \"select\" button and choose a DMM update file.\n" +
                  kConfirmation +
                  "[y/N] yes (--yes)\n"
                  "start update...\n"
                  "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n"
                  "The first file load complete.\n"
                  "The second file load complete.\n"
                  "The third file load complete.\n"
                  "\nmeter update finish.\nPlease restart the meter.\n"
                  "Update finished.\n");
}

// One way of answering the confirmation: the bytes fed to standard input, the exit code expected,
// and the line echoed after the question.
struct AnswerCase {
    const char* name;
    std::string input;
    int exitCode;
    std::string answerLine;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class CliAnswers : public ::testing::TestWithParam<AnswerCase> {};

// The answer is read from standard input. Only a yes (exit 0) leads to the full log. Any no leaves
// standard output empty and ends with the not-finished message.
TEST_P(CliAnswers, ComeFromStandardInputLineByLine) {
    const AnswerCase& c = GetParam();
    const CliRun run = runCli({"--visa", "sim", "update", standardPackageFile()}, c.input);

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(contains(run.err, kConfirmation + c.answerLine + "\n")) << run.err;
    // Exit code 0 stands for a yes answer here, because every case in the table pairs 0 with yes
    // and 1 with no.
    if (c.exitCode == 0) {
        EXPECT_EQ(run.out, kFullLog);
    } else {
        EXPECT_EQ(run.out, "") << "the meter was never switched into update mode";
        EXPECT_TRUE(contains(run.err,
                             "The procedure is not finish.\nPlease click \"Exit\" to leave or "
                             "\"select\" button to continue.\nThe update did not finish.\n"))
            << run.err;
    }
}

// Case and surrounding spaces are ignored, so " YES " is yes. An empty line takes the default No,
// and no input at all answers no "(end of input)". "sure\ny\n" also gives no: the unclear first
// line ends the question, and the "y" after it is never used.
INSTANTIATE_TEST_SUITE_P(
    Update, CliAnswers,
    ::testing::Values(AnswerCase{"Y", "y\n", 0, "[y/N] yes (standard input)"},
                      AnswerCase{"YesInCapitals", " YES \n", 0, "[y/N] yes (standard input)"},
                      AnswerCase{"N", "n\n", 1, "[y/N] no (standard input)"},
                      AnswerCase{"EmptyLineTakesTheDefaultNo", "\n", 1,
                                 "[y/N] no (standard input)"},
                      AnswerCase{"EndOfInputAnswersNo", "", 1, "[y/N] no (end of input)"},
                      AnswerCase{"UnclearAnswerIsNo", "sure\ny\n", 1,
                                 "[y/N] no (unclear answer on standard input)"}),
    [](const auto& test) { return std::string(test.param.name); });

// Keeps, in their original order, the events whose "event" field equals `name`.
std::vector<nlohmann::json> eventsNamed(const std::vector<nlohmann::json>& events,
                                        const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& event : events) {
        if (event["event"] == name) out.push_back(event);
    }
    return out;
}

// With --json standard error stays empty and every standard output line is one event object, the
// first being "backend".
TEST(CliUpdateJson, StandardOutputCarriesOnlyEventsOneObjectPerLine) {
    const CliRun run =
        runCli({"--visa", "sim", "update", standardPackageFile(), "--yes", "--json"});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const auto events = jsonLines(run.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "backend");

    // Exactly one question, with its default of no stated in the event.
    const auto questions = eventsNamed(events, "question");
    ASSERT_EQ(questions.size(), 1U);
    EXPECT_EQ(questions[0]["caption"], "Confirm Upgrade Details");
    EXPECT_EQ(questions[0]["default"], "no");
    const auto answers = eventsNamed(events, "answer");
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0],
              (nlohmann::json{{"event", "answer"}, {"answer", "yes"}, {"from", "--yes"}}));

    // Gathers the "line" of each log event, in the order written.
    std::vector<std::string> log;
    for (const auto& event : eventsNamed(events, "log")) log.push_back(event["line"]);
    // A carriage return starts the console line over: one line per address run, the last address.
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "update mode.....",    "Satrt Program LPC2148...", "",        "--> 0x0100",
                  "Erase OK!",           "Program Flash.....",       "0x10200", "Program Flash OK!",
                  "Program LPC2148 OK!", "Satrt Program LPC2103...", "",        "--> 0x01",
                  "Erase OK!",           "Program Flash.....",       "0x2100",  "Program Flash OK!",
                  "Program LPC2103 OK!", "Satrt Program PANEL...",   "",        "--> 0x010",
                  "Erase OK!",           "Program Flash.....",       "0xee20",  "Program Flash OK!",
                  "Program PANEL OK!"}));

    // Progress counts frames: LPC2148 starts at 0 of 3, and the last event is the panel at 2 of 2.
    // Both totals match the frame counts of the package entries.
    const auto progress = eventsNamed(events, "progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(),
              (nlohmann::json{
                  {"event", "progress"}, {"processor", "LPC2148"}, {"done", 0}, {"total", 3}}));
    EXPECT_EQ(
        progress.back(),
        (nlohmann::json{{"event", "progress"}, {"processor", "PANEL"}, {"done", 2}, {"total", 2}}));

    // The result is always the last event. Its status equals the standard-error status text from
    // the plain run, without the trailing newline and without "Update finished.".
    const auto& result = events.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["finished"], true);
    EXPECT_EQ(result["exitCode"], 0);
    EXPECT_EQ(result["status"],
              "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n"
              "The first file load complete.\nThe second file load complete.\n"
              "The third file load complete.\n\nmeter update finish.\nPlease restart the meter.");
}

// Without --yes, --json still reads the answer from standard input and asks nothing on a terminal.
// "n" gives exit 1, an answer event from "standard input", and no log events.
TEST(CliUpdateJson, AnswerFromStandardInputFollowsTheQuestionEvent) {
    const CliRun run = runCli({"--visa", "sim", "update", standardPackageFile(), "--json"}, "n\n");

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "") << "nobody is asked on a terminal";
    const auto events = jsonLines(run.out);
    const auto questions = eventsNamed(events, "question");
    ASSERT_EQ(questions.size(), 1U);
    const auto answers = eventsNamed(events, "answer");
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0]["answer"], "no");
    EXPECT_EQ(answers[0]["from"], "standard input");
    EXPECT_TRUE(eventsNamed(events, "log").empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["finished"], false);
    EXPECT_EQ(events.back()["exitCode"], 1);
}

// Five events exactly: events[0] is not checked here, then the warning, an emptied status, the
// Select control disabled, and the result.
TEST(CliUpdateJson, NoInstrumentGivesTheProbesWarningAsAnEvent) {
    const CliRun run = runCli({"--visa", scenario(R"({"meter": {"present": false}})"), "update",
                               standardPackageFile(), "--json"});

    EXPECT_EQ(run.exitCode, 1);
    const auto events = jsonLines(run.out);
    ASSERT_EQ(events.size(), 5U) << run.out;
    EXPECT_EQ(events[1], (nlohmann::json{{"event", "warning"},
                                         {"caption", "Kelvara"},
                                         {"text", "Can not find USBTMC device!\n"},
                                         {"buttons", "OK"}}));
    EXPECT_EQ(events[2], (nlohmann::json{{"event", "status"}, {"text", ""}}));
    EXPECT_EQ(events[3], (nlohmann::json{{"event", "select"}, {"enabled", false}}));
    EXPECT_EQ(events[4]["event"], "result");  // no file dialog: "Select" was never pressed
}

// One way an update run stops. An empty `visa` means plain "sim". `package` is called only when
// the test runs, so each case makes its own temporary file; a null `package` leaves FILE off the
// command line.
struct StopCase {
    const char* name;
    std::string visa;  // scenario JSON, or empty for the default meter
    std::function<std::string()> package;
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string err;      // a part of standard error
    std::string outTail;  // how standard output ends
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class CliStops : public ::testing::TestWithParam<StopCase> {};

// Arguments are built as --visa X update [FILE] followed by the case's extra options.
TEST_P(CliStops, EndWithTheirMessageAndExitCode) {
    const StopCase& c = GetParam();
    std::vector<std::string> arguments{"--visa", c.visa.empty() ? "sim" : scenario(c.visa),
                                       "update"};
    if (c.package) arguments.push_back(c.package());
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    const CliRun run = runCli(arguments, c.input);

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    // Without this check, run.out.size() - c.outTail.size() would wrap around and substr would
    // throw std::out_of_range instead of failing cleanly.
    ASSERT_GE(run.out.size(), c.outTail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.outTail.size()), c.outTail);
}

// Exit codes across the table: 1 when no meter, no readable package or no yes, 3 on a programming
// failure, 2 on a bad command line, and 0 when the update completes. An empty outTail accepts any
// standard output. In the bootloader case --yes answers both [Y/n] prompts. In the failure case
// the single "y" answers only the confirmation, and the run exits without reading a key.
INSTANTIATE_TEST_SUITE_P(
    Update, CliStops,
    ::testing::Values(
        StopCase{"NoInstrument",
                 R"({"meter": {"present": false}})",
                 standardPackageFile,
                 {},
                 "",
                 1,
                 "--- Kelvara (warning) ---\nCan not find USBTMC device!\n[OK]\nThe update did not "
                 "finish.\n",
                 ""},
        StopCase{
            "MeterAbsentBesideAnother",
            R"({"meter": {"present": false}, "others": [{"resource": "USB0::0x0957::0x1798::MY1::INSTR"}]})",
            standardPackageFile,
            {},
            "",
            1,
            "--- Kelvara (warning) ---\nUnable to locate the instrument (0x3A5C::0x7730)!\n[OK]\n"
            "Can not find the meter ( PID and VID = 0x7730 and 0x3A5C ).\n"
            "Please power on the DMM and then select the update file.\n",
            ""},
        StopCase{"PackageMissing",
                 "",
                 [] { return tempFile("missing.pak"); },
                 {"--yes"},
                 "",
                 1,
                 "The file open fail\nPlease update again.\n",
                 ""},
        StopCase{"MeterInBootloaderIsUpdatedWithYes",
                 R"({"meter": {"startsInBootloader": true}})",
                 standardPackageFile,
                 {"--yes"},
                 "",
                 0,
                 "--- Kelvara ---\nPlease cycle the power of DMM and then click \"Yes\".\n[Y/n] "
                 "yes (--yes)\n"
                 "--- Kelvara ---\nDMM is still in \"Update Mode\" . You may click \"Yes\" to "
                 "proceed the "
                 "Firmware update or click \"No\" to leave the program.\n[Y/n] yes (--yes)\n"
                 "Please click \"select\" button and choose a DMM update file.\n"
                 "--- kelvara-cli ---\nThe system version will update to 01.11\n[OK]\n",
                 "Program PANEL OK!\n"},
        StopCase{"ProgrammingFailureDoesNotWaitForAKey",
                 R"({"faults": [{"kind": "acceptanceClear", "command": "erase_am"}]})",
                 standardPackageFile,
                 {},
                 "y\n",
                 3,
                 "The first file load complete.\nThe second file load fail.\nThe update is fail.\n"
                 "Please update again.\nThe update did not finish.\n",
                 "Satrt Program LPC2103...\n\n--> 0x00\npass any key to exit\n"},
        StopCase{"CheckFlashComparesEveryProcessor",
                 "",
                 standardPackageFile,
                 {"--yes", "--check-flash"},
                 "",
                 0,
                 "Flash check: LPC2148 matches: holds entry 1 (fw2_main_b_2.bin), 3 frames\n"
                 "Flash check: LPC2103 matches: holds entry 2 (fw0_aux_b_2.bin), 2 frames\n"
                 "Flash check: PANEL matches: holds entry 3 (fw1_panel_b_2.bin), 2 frames\n"
                 "Update finished.\n",
                 kFullLog},
        StopCase{
            "UnusableScenario", "{", standardPackageFile, {}, "", 1, "kelvara-cli: Scenario ", ""},
        StopCase{"FileMissingFromCommandLine", "", nullptr, {}, "", 2, "FILE is required", ""},
        StopCase{"UnknownOption", "", standardPackageFile, {"--force"}, "", 2, "--force", ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A meter identity carrying ESC is shown with the byte written as "\x1B". Answering "n" ends the
// run right after the confirmation.
TEST(CliUpdate, MeterRepliesCannotDriveTheTerminal) {
    const CliRun run = runCli(
        {"--visa",
         scenario(R"({"meter": {"identity": "KEL\u001b[2JVARA,KDM-6500,KV23A17,01.10.02.05\n"}})"),
         "update", standardPackageFile()},
        "n\n");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_TRUE(contains(
        run.err, "KEL\\x1B[2JVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730\n"))
        << run.err;
}

// An escape in the entry name and in the version is rewritten in both the question and the
// flash-check line, and the update still finishes with exit 0.
TEST(CliUpdate, PackageTextsCannotDriveTheTerminal) {
    const CliRun run =
        runCli({"--visa", "sim", "update", packageFileWith("x\x1b[2J2_main_b_2.bin", "01.1\x1b"),
                "--yes", "--check-flash"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_TRUE(contains(
        run.err, "Would you like to update this DMM to Firmware Version:  01.1\\x1B-03-06\n"))
        << run.err;
    EXPECT_TRUE(contains(
        run.err,
        "Flash check: LPC2148 matches: holds entry 1 (x\\x1B[2J2_main_b_2.bin), 3 frames\n"))
        << run.err;
}

// The 0xFF byte is not valid UTF-8. In the JSON question it becomes U+FFFD (bytes EF BF BD)
// instead of making the output unwritable, and the run still exits 0.
TEST(CliUpdateJson, BytesThatAreNotUtf8AreReplacedNotFatal) {
    const CliRun run = runCli({"--visa", "sim", "update",
                               packageFileWith("fw2_main_b_2.bin", "01.1\xff"), "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 0);
    const auto questions = eventsNamed(jsonLines(run.out), "question");
    ASSERT_EQ(questions.size(), 1U);
    EXPECT_TRUE(contains(questions[0]["text"].get<std::string>(),
                         "Firmware Version:  01.1\xEF\xBF\xBD-03-06"));
}

}  // namespace
}  // namespace kelvara::e2e
