// SPDX-License-Identifier: Apache-2.0
// What `kelvara-cli update` tells a script about the meter when it ends: the exit code, the
// last line on standard error, and the `result` event that ends --json output, for every way a
// run can end. And the reason given under a refusal of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_packages.h"
#include "cli_runner.h"
#include "json_lines.h"

namespace kelvara::e2e {
namespace {

// The size check comes first, so the subtraction cannot wrap below zero; an empty tail always
// matches. For example, text "abc" and tail "bc" compare the 2 characters starting at offset 1.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string kUnchanged = "The update did not finish.\nThe meter was not changed.\n";
const std::string kInUpdateMode =
    "The update did not finish.\n"
    "The meter waits in update mode: run the same update again to finish it.\n";

// One way an update run can end, checked once in plain text and once with --json.
struct EndCase {
    const char* name;
    // This is a function rather than a list so that package and scenario files are written while
    // the test runs; tempFile needs the running test's name, and no test runs while the cases are
    // built.
    std::function<std::vector<std::string>()> arguments;  // after kelvara-cli
    std::string input;
    int exitCode;
    // The expected meterState of the final result event.
    const char* meterState;
    std::string errTail;  // the last lines on standard error, without --json
};

// gtest prints a failing parameter with this, so the case appears by its name and not as raw
// bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class CliEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CliEnds, ExitCodeLastLineAndResultEventSayWhatBecameOfTheMeter) {
    const EndCase& c = GetParam();
    // Without --json, only the exit code and the tail of standard error are checked.
    const CliRun text = runCli(c.arguments(), c.input);
    EXPECT_EQ(text.exitCode, c.exitCode);
    EXPECT_TRUE(endsWith(text.err, c.errTail)) << text.err;

    // A second call writes the files again under the same test-named paths, so the --json run sees
    // equal inputs.
    auto arguments = c.arguments();
    arguments.push_back("--json");
    const CliRun json = runCli(arguments, c.input);
    EXPECT_EQ(json.exitCode, c.exitCode);
    const auto all = jsonLines(json.out);
    // Even a run that fails early must print at least the result line in --json mode.
    ASSERT_FALSE(all.empty()) << json.err;
    const auto& result = all.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["exitCode"], c.exitCode);
    EXPECT_EQ(result["meterState"], c.meterState);
    // "finished" is true exactly when the exit code is 0.
    EXPECT_EQ(result["finished"], c.exitCode == 0);
    EXPECT_EQ(result["interrupted"], false);
    // Every line before the last must be some other event, so a run has exactly one result, at the
    // end.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_NE(all[i]["event"], "result") << i;
}

// Puts `more`, such as --yes or --check-flash, after the package path.
std::vector<std::string> update(const std::string& visa, const std::string& package,
                                std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--visa", visa, "update", package};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Exit codes: 0 finished, 1 not done with the meter unchanged, 2 a usage error, 3 the meter left
// in update mode; only "Declined" answers "n" instead of passing --yes.
INSTANTIATE_TEST_SUITE_P(
    Update, CliEnds,
    ::testing::Values(
        EndCase{"Finished", [] { return update("sim", writePackageFile(), {"--yes"}); }, "", 0,
                "updated", "\nmeter update finish.\nPlease restart the meter.\nUpdate finished.\n"},
        EndCase{"Declined", [] { return update("sim", writePackageFile()); }, "n\n", 1, "unchanged",
                "The procedure is not finish.\nPlease click \"Exit\" to leave or \"select\" button "
                "to continue.\n" +
                    kUnchanged},
        EndCase{"PackageForAnotherMeter",
                [] { return update("sim", writePackageFile({.vendorId = "0x1111"}), {"--yes"}); },
                "", 1, "unchanged", kUnchanged},
        EndCase{
            "PackageOlderThanTheMeter",
            [] { return update("sim", writePackageFile({.lpc2148Version = "01.09"}), {"--yes"}); },
            "", 1, "unchanged",
            "The system version of meter is more advance then the file you select.\n[OK]\n" +
                kUnchanged},
        EndCase{"FileNotFound", [] { return update("sim", tempFile("missing.pak"), {"--yes"}); },
                "", 1, "unchanged", kUnchanged},
        EndCase{"MeterNotFound",
                [] {
                    // scenarioFile returns "sim:" plus the path, so it is passed as the --visa
                    // value.
                    return update(scenarioFile(R"({"meter": {"present": false}})"),
                                  writePackageFile(), {"--yes"});
                },
                "", 1, "unchanged", "Can not find USBTMC device!\n[OK]\n" + kUnchanged},
        EndCase{"BackendCannotBeOpened",
                [] { return update(tempFile("no-such-visa.so"), writePackageFile(), {"--yes"}); },
                "", 1, "unchanged", kUnchanged},
        EndCase{"ProgrammingFailsAfterTheSwitch",
                [] {
                    // The one case where the meter ends in update mode: the fault is put on the
                    // "erase_am" command, and the tail tells the user to run the same update
                    // again.
                    return update(
                        scenarioFile(
                            R"({"faults": [{"kind": "acceptanceClear", "command": "erase_am"}]})"),
                        writePackageFile(), {"--yes"});
                },
                "", 3, "updateMode",
                "The second file load fail.\nThe update is fail.\nPlease update again.\n" +
                    kInUpdateMode},
        EndCase{"CheckFlashWithoutTheSimulatedMeter",
                [] {
                    // A usage error that still ends with the result event and the "not changed"
                    // lines, reporting meterState "unchanged".
                    return update("usb", writePackageFile(), {"--yes", "--check-flash"});
                },
                "", 2, "unchanged",
                "kelvara-cli: --check-flash needs the simulated meter (--visa sim or --visa "
                "sim:FILE.json).\n" +
                    kUnchanged}),
    [](const auto& test) { return std::string(test.param.name); });

// A missing VISA library stops the run before it begins: standard error stays empty and a single
// result line carries the error text.
TEST(CliEndsJson, ResultCarriesTheReasonWhenNoRunBegan) {
    const std::string visa = tempFile("no-such-visa.so");
    const CliRun run = runCli({"--visa", visa, "update", writePackageFile(), "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    const auto all = jsonLines(run.out);
    ASSERT_EQ(all.size(), 1U) << run.out;
    // The whole object is compared, so an extra or missing key fails. status and retryFlag are
    // null, and the error includes the loader's own message for the missing path.
    EXPECT_EQ(all[0],
              (nlohmann::json{
                  {"event", "result"},
                  {"finished", false},
                  {"exitCode", 1},
                  {"meterState", "unchanged"},
                  {"interrupted", false},
                  {"status", nullptr},
                  {"retryFlag", nullptr},
                  {"error", "Cannot load the VISA library \"" + visa + "\": " + visa +
                                ": cannot open shared object file: No such file or directory"}}));
}

// No --yes is given, so the run stops at its question and reads "y" from standard input.
TEST(CliEndsJson, AnswerFollowsItsQuestionAndResultIsLast) {
    const CliRun run = runCli({"--visa", "sim", "update", writePackageFile(), "--json"}, "y\n");
    EXPECT_EQ(run.exitCode, 0);
    const auto all = jsonLines(run.out);
    std::vector<std::string> names;
    for (const auto& event : all) {
        // log and progress events are dropped, so only the order of the structural events is
        // compared.
        if (event["event"] != "log" && event["event"] != "progress")
            names.push_back(event["event"]);
    }
    // The answer comes right after its question, and the result comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"backend", "status", "select", "file", "status",
                                               "status", "question", "answer", "status", "status",
                                               "status", "status", "status", "status", "result"}));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["meterState"], "updated");
}

// --- the reason under a refusal of the file ---------------------------------------------------

struct ReasonCase {
    const char* name;
    // It gets a fresh directory, creates whatever it needs there, and returns the path given to
    // update.
    std::function<std::string(const std::string& dir)> makeFile;  // the path to update with
    std::string message;  // the system's own text before the reason
    std::string reason;   // after "<path>: "
};

// Shows the case name in gtest output, as for EndCase.
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class CliReasons : public ::testing::TestWithParam<ReasonCase> {};

// Writes `size` copies of `fill` and returns the path, so the call can be used inside an
// expression.
std::string bytesFile(const std::string& path, std::size_t size, char fill) {
    writeFile(path, std::string(size, fill));
    return path;
}

TEST_P(CliReasons, FollowTheMessageOnTheTerminalAndInTheLog) {
    const ReasonCase& c = GetParam();
    // The directory is named after the test and removed first, so a folder or FIFO left by an
    // earlier run cannot change the outcome.
    const std::string dir = tempFile("reasons");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = c.makeFile(dir);
    // The reason line as it must appear: the path, a colon, the reason and a line feed.
    const std::string line = path + ": " + c.reason + "\n";

    const CliRun run = runCli({"--visa", "sim", "update", path, "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    // The system's message must be followed at once by the reason line, with nothing between them.
    EXPECT_NE(run.err.find(c.message + line), std::string::npos) << run.err;
    // Standard output holds exactly this one line and nothing else.
    EXPECT_EQ(run.out, line) << "the diagnostic log gets the reason too";

    const CliRun json = runCli({"--visa", "sim", "update", path, "--yes", "--json"});
    const auto all = jsonLines(json.out);
    bool found = false;
    // `found` stays true once set, and each event is compared as a whole object with exactly these
    // two keys.
    for (const auto& event : all)
        found =
            found || event == nlohmann::json{{"event", "reason"}, {"text", path + ": " + c.reason}};
    EXPECT_TRUE(found) << json.out;
    std::filesystem::remove_all(dir);
}

// Open failures give the system's error text. The too-short files give the header size instead.
// The 5000-byte file gives a count check, where 8 is (5000 − 516) / 520 = 8.6 rounded down. The
// short and empty files come after the "VID and PID" message; the others come after "file open
// fail".
INSTANTIATE_TEST_SUITE_P(
    Update, CliReasons,
    ::testing::Values(
        ReasonCase{"MissingFile", [](const std::string& dir) { return dir + "/missing.pak"; },
                   "The file open fail\nPlease update again.\n", "No such file or directory"},
        ReasonCase{"Directory",
                   [](const std::string& dir) {
                       // A directory whose name ends in .pak, so only its type can be refused.
                       std::filesystem::create_directory(dir + "/folder.pak");
                       return dir + "/folder.pak";
                   },
                   "The file open fail\nPlease update again.\n", "Is a directory"},
        ReasonCase{"Fifo",
                   [](const std::string& dir) {
                       // The EXPECT works here because makeFile runs inside the test body. The
                       // FIFO has no writer.
                       EXPECT_EQ(mkfifo((dir + "/pipe.pak").c_str(), 0600), 0);
                       return dir + "/pipe.pak";
                   },
                   "The file open fail\nPlease update again.\n",
                   "a FIFO; a package is read from a regular file"},
        ReasonCase{
            "PathThroughAFile",
            [](const std::string& dir) { return bytesFile(dir + "/plain", 10, 'x') + "/x.pak"; },
            "The file open fail\nPlease update again.\n", "Not a directory"},
        ReasonCase{"ShortFile",
                   [](const std::string& dir) { return bytesFile(dir + "/short.pak", 512, 'k'); },
                   "--- Kelvara ---\nThe VID and PID is different.\n[OK]\n",
                   "not a package: 512 bytes, a package starts with a 516-byte header"},
        ReasonCase{"EmptyFile",
                   [](const std::string& dir) { return bytesFile(dir + "/empty.pak", 0, 'k'); },
                   "--- Kelvara ---\nThe VID and PID is different.\n[OK]\n",
                   "not a package: 0 bytes, a package starts with a 516-byte header"},
        ReasonCase{"RandomBytes",
                   [](const std::string& dir) {
                       // The count field reads 0x41414141 = 1094795585: far more records than fit.
                       return bytesFile(dir + "/random.pak", 5000, 'A');
                   },
                   "The file open fail\nPlease update again.\n",
                   "not a package: its header counts 1094795585 entries, but a file of 5000 bytes "
                   "has room for 8 directory records of 520 bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CliReasons, UnreadableFileGivesTheSystemsReason) {
    // Mode 0 does not stop root from reading, so the test would not see a refusal.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = tempFile("locked.pak");
    writeFile(path, std::string(600, 'x'));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const CliRun run = runCli({"--visa", "sim", "update", path, "--yes"});
    // The file is removed right after the run and before the checks. Removing it needs permission
    // on the directory, not the file's mode 0.
    std::filesystem::remove(path);
    EXPECT_NE(
        run.err.find("The file open fail\nPlease update again.\n" + path + ": Permission denied\n"),
        std::string::npos)
        << run.err;
}

// inspect reads the same 5000-byte file as RandomBytes. It must give the count check on standard
// output and exit with 1, not list entries.
TEST(CliInspect, SaysWhyAFileIsNoPackageInsteadOfCountingEntries) {
    const std::string path = bytesFile(tempFile("random.pak"), 5000, 'A');
    const CliRun run = runCli({"inspect", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "Package \"" + path +
                  "\": not a package: its header counts 1094795585 entries, but a file of 5000 "
                  "bytes has room for 8 directory records of 520 bytes\n");
}

// The first line names the file, and the second gives the system's reason.
TEST(CliInspect, GivesTheSystemsReasonForAFileItCannotOpen) {
    const std::string path = tempFile("absent.pak");
    const CliRun run = runCli({"inspect", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Cannot open the package file \"" + path + "\".\n" + path +
                           ": No such file or directory\n");
}

}  // namespace
}  // namespace kelvara::e2e
