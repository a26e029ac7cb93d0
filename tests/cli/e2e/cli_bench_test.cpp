// SPDX-License-Identifier: Apache-2.0
// kelvara-cli at the technician's bench, end to end on the simulated meter: the progress line on
// a terminal, choosing one of several meters, the record of a run, and a command line that
// takes options anywhere and names the command a slip of the keyboard meant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli_packages.h"
#include "cli_runner.h"

namespace kelvara::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// The diagnostic log of a whole run of the standard package, byte for byte.
const std::string kFullLog =
    "update mode.....\n"
    "Satrt Program LPC2148...\n\n--> 0x0100\nErase OK!\nProgram Flash.....\n"
    "\r0x10100\r0x10200\nProgram Flash OK!\nProgram LPC2148 OK!\n"
    "Satrt Program LPC2103...\n\n--> 0x01\nErase OK!\nProgram Flash.....\n"
    "\r0x2000\r0x2100\nProgram Flash OK!\nProgram LPC2103 OK!\n"
    "Satrt Program PANEL...\n\n--> 0x010\nErase OK!\nProgram Flash.....\n"
    "\r0xee00\r0xee20\nProgram Flash OK!\nProgram PANEL OK!\n";

// Two more instruments besides the scenario's own meter KV23A17: MY54321 answers with a foreign
// identity and is no meter, while KV99999 is a second meter, so two meters are attached.
const std::string kTwoMeters = R"({"others": [
    {"resource": "USB0::0x0957::0x1798::MY54321::INSTR", "identity": "OTHER,Model 9,MY54321,1.0\n"},
    {"resource": "USB0::0x3A5C::0x7730::KV99999::INSTR",
     "identity": "KELVARA,KDM-6500,KV99999,01.10.02.05\n"}]})";

// Binary mode keeps line ends as written; a file that cannot be opened gives "".
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- the progress line ----

TEST(CliTerminal, TheProgressLineTakesTheAddressLinesPlaceOnTheLogsTerminal) {
    // With true the diagnostic log shares the terminal with the progress line, so both arrive in
    // err, where each line end shows as "\r\n".
    const CliRun run =
        runCliOnTerminal({"--visa", "sim", "update", writePackageFile(), "--yes"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The progress line appears at 0/3 right after "Program Flash.....", before any frame is
    // written.
    EXPECT_THAT(run.err, HasSubstr("Program Flash.....\r\n"
                                   "\rProcessor 1 of 3  LPC2148  [------------------------------]"
                                   "   0%  0/3 frames"));
    // The blanks after "done" cover whatever longer time text the same line held before it.
    EXPECT_THAT(run.err, ContainsRegex("\rProcessor 1 of 3  LPC2148  \\[#{30}\\] 100%  3/3 frames"
                                       "  done *\r\nProgram Flash OK!\r\nProgram LPC2148 OK!\r\n"));
    EXPECT_THAT(run.err, ContainsRegex("\rProcessor 2 of 3  LPC2103  \\[#{30}\\] 100%  2/2 frames"
                                       "  done *\r\nProgram Flash OK!\r\n"));
    EXPECT_THAT(run.err, ContainsRegex("\rProcessor 3 of 3  PANEL    \\[#{30}\\] 100%  2/2 frames"
                                       "  done *\r\nProgram Flash OK!\r\nProgram PANEL OK!\r\n"));
    // Every other log line stays; the frame addresses are gone.
    EXPECT_THAT(run.err, HasSubstr("Satrt Program PANEL...\r\n\r\n--> 0x010\r\nErase OK!\r\n"));
    // Address lines from the first and the last processor are both gone from the terminal.
    EXPECT_THAT(run.err, Not(HasSubstr("0x10100")));
    EXPECT_THAT(run.err, Not(HasSubstr("0xee20")));
}

// Only the frames take time, a second each, and that time is counted on the meter, so the estimate
// is exact and the test does not wait.
TEST(CliTerminal, TheTimeLeftComesFromTheMetersOwnTime) {
    // A second per frame, and nothing else takes time; the meter's time is counted, not slept.
    const std::string scenario = scenarioFile(R"({"virtualTime": true, "timing":
        {"roundTripMs": 0, "eraseMs": 0, "frameWriteMs": 1000, "reenumerateMs": 0}})");
    const CliRun run =
        runCliOnTerminal({"--visa", scenario, "update", writePackageFile(), "--yes"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Worked numbers: after 1 of 3 frames 1 s has passed and 2 frames remain, so "about 2 s left";
    // 1/3 is 33%, and 30 * 33 / 100 = 9.9 gives 9 of 30 marks; "done" with ten blanks is as long
    // as "about 1 s left".
    EXPECT_THAT(run.err,
                HasSubstr("\rProcessor 1 of 3  LPC2148  [------------------------------]   0%  "
                          "0/3 frames"
                          "\rProcessor 1 of 3  LPC2148  [#########---------------------]  33%  "
                          "1/3 frames  about 2 s left"
                          "\rProcessor 1 of 3  LPC2148  [###################-----------]  66%  "
                          "2/3 frames  about 1 s left"
                          "\rProcessor 1 of 3  LPC2148  [##############################] 100%  "
                          "3/3 frames  done          \r\n"));
}

TEST(CliTerminal, VerboseKeepsTheAddressLineAndTheProgressLineGivesWay) {
    // The options stand after the command here; --verbose keeps every address on the terminal, and
    // no progress line is drawn over them.
    const CliRun run = runCliOnTerminal(
        {"update", writePackageFile(), "--yes", "--verbose", "--visa", "sim"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Program Flash.....\r\n\r0x10100\r0x10200\r\n"
                                   "Program Flash OK!\r\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("Processor 1 of 3")));
}

// With false the log goes to out and stays exactly kFullLog with plain "\n", while err, still a
// terminal, carries the progress line.
TEST(CliTerminal, WithTheLogRedirectedItStaysByteForByteAndTheTerminalShowsTheProgress) {
    const CliRun run =
        runCliOnTerminal({"--visa", "sim", "update", writePackageFile(), "--yes"}, false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kFullLog);
    EXPECT_THAT(run.err, ContainsRegex("\rProcessor 3 of 3  PANEL    \\[#{30}\\] 100%  2/2 frames"
                                       "  done *\r\n"));
}

TEST(CliTerminal, NoProgressLineGoesToAFile) {
    // Neither stream is a terminal here, so neither output has a progress line.
    const CliRun run = runCli({"--visa", "sim", "update", writePackageFile(), "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kFullLog);
    EXPECT_THAT(run.err, Not(HasSubstr("Processor")));
    EXPECT_THAT(run.err, Not(HasSubstr("frames")));
}

// ---- several meters ----

TEST(CliMeterChoice, SeveralMetersAndNoChoiceAreRefusedBeforeAnyMeterIsTouched) {
    // One case confirms with --yes and one answers from a pipe; neither may pick a meter by
    // itself.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string input;
    };
    const Case cases[] = {
        {"--yes", {"--yes"}, ""},
        {"answers from a pipe", {}, "y\n"},
    };
    for (const auto& c : cases) {
        const std::string scenario = scenarioFile(kTwoMeters);
        std::vector<std::string> arguments{"--visa", scenario, "update", writePackageFile()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // Exit 1 with nothing in out: the meter was never put into update mode.
        const CliRun run = runCli(arguments, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // substr(4) drops the "sim:" that scenarioFile puts in front of the path; MY54321 is not
        // listed because it is not a meter.
        EXPECT_EQ(run.err,
                  "Backend: simulated meter (scenario " + scenario.substr(4) +
                      ")\n"
                      "kelvara-cli: 2 meters are attached:\n"
                      "  USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
                      "  USB0::0x3A5C::0x7730::KV99999::INSTR\n"
                      "Choose one with --serial SERIAL or --resource NAME; nothing was changed.\n"
                      "The update did not finish.\n"
                      "The meter was not changed.\n")
            << c.name;
    }
}

// Serial and resource both name KV23A17, and each run writes the same full log as with one meter
// attached.
TEST(CliMeterChoice, TheChosenMeterIsUpdatedAndNoOther) {
    const std::vector<std::vector<std::string>> choices = {
        {"--serial", "KV23A17"},
        {"--resource", "USB0::0x3A5C::0x7730::KV23A17::INSTR"},
    };
    for (const auto& choice : choices) {
        std::vector<std::string> arguments{"update", writePackageFile(), "--yes", "--visa",
                                           scenarioFile(kTwoMeters)};
        arguments.insert(arguments.end(), choice.begin(), choice.end());
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 0) << choice[0] << "\n" << run.err;
        EXPECT_EQ(run.out, kFullLog) << choice[0];
    }
}

TEST(CliMeterChoice, AMeterNotAttachedIsNotFound) {
    // No attached meter has serial KV00000, so the run fails with exit 1 and leaves every meter as
    // it was.
    const CliRun run = runCli({"--visa", scenarioFile(kTwoMeters), "update", writePackageFile(),
                               "--yes", "--serial", "KV00000"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("The meter was not changed.\n"));
}

TEST(CliMeterChoice, ListShowsTheChosenInstrumentAlone) {
    // The serial KV99999 leaves only that instrument in the list; the default meter and the
    // non-meter are filtered out.
    const CliRun run = runCli({"list", "--serial", "KV99999", "--visa", scenarioFile(kTwoMeters)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(".json)\n"
                                   "USB0::0x3A5C::0x7730::KV99999::INSTR\n"
                                   "  meter:    yes\n"
                                   "  identity: KELVARA,KDM-6500,KV99999,01.10.02.05\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("KV23A17")));
    EXPECT_THAT(run.out, Not(HasSubstr("MY54321")));
}

TEST(CliMeterChoice, ResourceAndSerialTogetherAreAUsageError) {
    // Both selectors at once are a usage error, which has exit code 2 rather than the 1 of a
    // failed run.
    const CliRun run = runCli({"--visa", "sim", "update", "x.pak", "--serial", "KV23A17",
                               "--resource", "USB0::0x3A5C::0x7730::KV23A17::INSTR"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("excludes"));
}

// ---- the record of a run ----

// The record's lines without their times, after checking that each line has one.
std::string withoutTimes(const std::string& record) {
    // The time stamp is a four-digit year, month and day, "T", hours, minutes, seconds, three
    // decimal places and "Z", 24 characters in all; with its blank that is 25, which substr(25)
    // then cuts off.
    static const std::regex kTimed(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    std::istringstream lines(record);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_search(line, kTimed)) << line;
        out += line.substr(25) + "\n";
    }
    return out;
}

TEST(CliRecord, ARunIsRecordedWholeWithItsOutcome) {
    const std::string package = writePackageFile();
    const std::string record = tempFile("run.log");
    // The "y\n" on stdin answers the question in place of --yes, so the question and its answer
    // appear in the record.
    const CliRun run = runCli({"--visa", "sim", "update", package, "--log", record}, "y\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kFullLog);
    const std::string text = withoutTimes(readFile(record));
    // The record starts with the tool's version, the package path, size and SHA-256, then the
    // backend.
    EXPECT_THAT(text, ContainsRegex("^kelvara-cli: [0-9.]+\npackage: " + package +
                                    "\npackage size: [0-9]+ bytes\n"
                                    "package SHA-256: [0-9a-f]{64}\n"
                                    "backend: simulated meter\n"));
    // Every line of the question gets its own "question text:" entry, blank lines included, and
    // "01.11-03-06" is the standard package's three versions joined by dashes.
    EXPECT_THAT(text, HasSubstr("question: Confirm Upgrade Details\n"
                                "question text: DMM: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
                                "question text: Serial Number: KV23A17\n"
                                "question text: Firmware Version: 01.10.02.05\n"
                                "question text:\nquestion text:\n"
                                "question text: Would you like to update this DMM to Firmware "
                                "Version:  01.11-03-06\n"
                                "answer: yes\n"
                                "status: start update...\n"
                                "processors to program: 3\n"
                                "log: update mode.....\n"));
    EXPECT_THAT(text, HasSubstr("status: USB0::0x3A5C::0x7730::KV23A17::INSTR\n"));
    // The record goes straight from 0/3 to 3/3 with no count between, and of the run of addresses
    // only the last, 0x10200, is kept as a log line.
    EXPECT_THAT(text, HasSubstr("log: Program Flash.....\n"
                                "progress: LPC2148 0/3 frames\n"
                                "progress: LPC2148 3/3 frames\n"
                                "log: 0x10200\n"
                                "log: Program Flash OK!\n"));
    // The record closes with the meter's details, the outcome, the meter's state and the exit
    // code.
    EXPECT_THAT(text, HasSubstr("status continues: meter update finish.\n"
                                "status continues: Please restart the meter.\n"
                                "meter: USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
                                "meter identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
                                "meter serial number: KV23A17\n"
                                "meter firmware: 01.10.02.05\n"
                                "outcome: Update finished.\n"
                                "meter state: updated\n"
                                "exit code: 0\n"));
}

TEST(CliRecord, ADeclinedRunIsRecordedWithItsAnswerAndExitCode) {
    const std::string record = tempFile("run.log");
    // "n\n" declines the question, so the run ends with exit 1, an empty out and the meter
    // recorded as unchanged.
    const CliRun run =
        runCli({"--visa", "sim", "update", writePackageFile(), "--log", record}, "n\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(withoutTimes(readFile(record)),
                HasSubstr("answer: no\n"
                          "status: The procedure is not finish.\n"
                          "status: Please click \"Exit\" to leave or \"select\" button to "
                          "continue.\n"
                          "meter: USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
                          "meter identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
                          "meter serial number: KV23A17\n"
                          "meter firmware: 01.10.02.05\n"
                          "outcome: The update did not finish.\n"
                          "outcome: The meter was not changed.\n"
                          "meter state: unchanged\n"
                          "exit code: 1\n"));
}

TEST(CliRecord, ALogPathThatCannotBeWrittenIsRefusedBeforeTheMeterIsTouched) {
    // The folder does not exist, so the record file cannot be created.
    const std::string record = tempFile("no-such-folder") + "/run.log";
    const CliRun run =
        runCli({"--visa", "sim", "update", writePackageFile(), "--yes", "--log", record});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // The system's reason for the failure is quoted, and the run stops with exit 2 before any
    // meter is opened.
    EXPECT_EQ(run.err, "kelvara-cli: --log: cannot write the log file " + record +
                           ": No such file or directory; choose a file in a folder you can "
                           "write to.\n"
                           "The update did not finish.\n"
                           "The meter was not changed.\n");
}

TEST(CliRecord, TheRecordIsNeverWrittenOverThePackage) {
    const std::string package = writePackageFile();
    const std::string before = readFile(package);
    // The same file by another name.
    const std::size_t slash = package.find_last_of('/');
    // Putting "/." before the file name gives the same file under a different path, so the check
    // has to compare the files themselves, not how their paths are spelled.
    const std::string samePackage = package.substr(0, slash) + "/." + package.substr(slash);
    const CliRun run = runCli({"--visa", "sim", "update", package, "--yes", "--log", samePackage});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kelvara-cli: --log: " + samePackage +
                           " is the package itself; choose another file for the record.\n"
                           "The update did not finish.\n"
                           "The meter was not changed.\n");
    // The package's bytes are untouched after the refusal.
    EXPECT_EQ(readFile(package), before);
}

// ---- the command line ----

TEST(CliCommandLine, OptionsMayStandAfterTheCommand) {
    // The same command with the option before and after it must give the same output.
    const CliRun before = runCli({"--visa", "sim", "list"});
    const CliRun after = runCli({"list", "--visa", "sim"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(after.out,
              "Backend: simulated meter\n"
              "USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  meter:    yes\n"
              "  identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST(CliCommandLine, AMistypedCommandGetsASuggestion) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // A near command gets a suggestion; a word near none lists every command instead; each case
    // exits 2 with nothing in out.
    const Case cases[] = {
        {{"lst"},
         "kelvara-cli: 'lst' is not a command. Did you mean 'list'?\n"
         "Run with --help for more information.\n"},
        {{"--visa", "sim", "udpate", "firmware.pak"},
         "kelvara-cli: 'udpate' is not a command. Did you mean 'update'?\n"
         "Run with --help for more information.\n"},
        {{"flash"},
         "kelvara-cli: 'flash' is not a command. The commands are: list update inspect.\n"
         "Run with --help for more information.\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(CliCommandLine, HelpEndsWithExamples) {
    // --help exits 0, and its output ends with the examples.
    const CliRun run = runCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, HasSubstr("\nExamples:\n  kelvara-cli list "));
    EXPECT_THAT(run.out, HasSubstr("  kelvara-cli update firmware.pak --serial KV23A17 --log "
                                   "run.log\n"));
}

}  // namespace
}  // namespace kelvara::e2e
