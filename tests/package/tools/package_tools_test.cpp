// SPDX-License-Identifier: Apache-2.0
// The package tools as child processes: a description made into a package, the package
// inspected, and every way a user can get the command line or the file wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../package_test_support.h"

namespace kelvara {
namespace {

using testing::ScratchDir;

struct ToolRun {
    // Stays -1 when the child did not exit normally, for example when a signal ended it.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes for the shell and turns each quote inside it into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs program through the shell with standard input from /dev/null, so a tool that reads input
// sees end of file instead of waiting. Both outputs go to files in dir that each run overwrites.
// The wait status from std::system is decoded with WIFEXITED and WEXITSTATUS.
ToolRun run(const ScratchDir& dir, const char* program, const std::vector<std::string>& arguments) {
    std::string command = shellQuoted(program);
    for (const auto& argument : arguments) command += " " + shellQuoted(argument);
    const std::string out = dir.file("stdout.txt");
    const std::string err = dir.file("stderr.txt");
    command += " </dev/null >" + shellQuoted(out) + " 2>" + shellQuoted(err);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

const char* const kDescription = R"({
  "entries": [
    {"name": "kdm2_main_v120_0.bin", "version": "1.20", "image": {"size": 1000, "seed": 1}},
    {"name": "kdm2_main_v121_2.bin", "version": "1.21", "image": {"size": 1000, "seed": 2}},
    {"name": "kdm1_panel_v110_0.bin", "version": "1.10", "image": {"size": 100, "seed": 3}}
  ]
})";

class PackageTools : public ::testing::Test {
  protected:
    // Makes the package of kDescription; its path.
    std::string makePackage() {
        // The checks here are EXPECT rather than ASSERT because gtest's ASSERT macros return from
        // the function, which works only in functions returning void.
        const std::string description = dir.file("demo.json");
        writeText(description, kDescription);
        const std::string package = dir.file("demo.pak");
        const ToolRun made =
            run(dir, KELVARA_SIM_PATH, {"make-package", description, "-o", package});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, "Wrote " + package + ": 3 entries.\n");
        EXPECT_EQ(made.err, "");
        return package;
    }

    ScratchDir dir;
};

TEST_F(PackageTools, MadePackageInspectsAsSound) {
    const std::string package = makePackage();
    const ToolRun inspected = run(dir, KELVARA_CLI_PATH, {"inspect", package, "--board", "2"});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    EXPECT_EQ(inspected.err, "");
    // Only fragments of the report are matched with find, so the rest of the text can change
    // without failing here. The table fragment must still match to the space.
    EXPECT_NE(inspected.out.find("Package \"" + package + "\": 3 entries in "), std::string::npos);
    EXPECT_NE(inspected.out.find("board  LPC2148  LPC2103    panel\n"
                                 "    2        2        -        3\n"),
              std::string::npos)
        << inspected.out;
    EXPECT_NE(inspected.out.find("Findings: none. The package is sound.\n"), std::string::npos);

    const ToolRun json = run(dir, KELVARA_CLI_PATH, {"inspect", package, "--json"});
    EXPECT_EQ(json.exitCode, 0);
    // parse throws on output that is not JSON, and gtest counts the exception as a failure.
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["entryCount"], 3);
    EXPECT_EQ(report["choices"].size(), 10U);
    EXPECT_EQ(report["sound"], true);
}

TEST_F(PackageTools, MalformedPackageExitsOneWithItsFindings) {
    const std::string package = makePackage();
    std::string bytes = readFile(package);
    // Cutting five bytes from the end leaves the last entry, entry 3, reaching past the file, so
    // inspect names it and exits 1.
    bytes.resize(bytes.size() - 5);
    const std::string cut = dir.file("cut.pak");
    writeText(cut, bytes);
    const ToolRun inspected = run(dir, KELVARA_CLI_PATH, {"inspect", cut});
    EXPECT_EQ(inspected.exitCode, 1);
    EXPECT_NE(inspected.out.find("  Entry 3 (\"kdm1_panel_v110_0.bin\") at file offset "),
              std::string::npos)
        << inspected.out;
}

TEST_F(PackageTools, UnreadablePackageIsOneLineOnStandardErrorWithTheSystemsReason) {
    const std::string missing = dir.file("missing.pak");
    const ToolRun text = run(dir, KELVARA_CLI_PATH, {"inspect", missing});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out, "");
    // The error is two lines: the tool's sentence, then the path with the system's reason for the
    // failed open.
    EXPECT_EQ(text.err, "Cannot open the package file \"" + missing + "\".\n" + missing +
                            ": No such file or directory\n");
    // dir.file("") names the scratch directory itself, which fails to open as a package with a
    // different reason from a missing file.
    const ToolRun folder = run(dir, KELVARA_CLI_PATH, {"inspect", dir.file("")});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, "Cannot open the package file \"" + dir.file("") + "\".\n" +
                              dir.file("") + ": Is a directory\n");
    const ToolRun json = run(dir, KELVARA_CLI_PATH, {"inspect", missing, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    // With --json the failure is a JSON object on standard output, and its error holds the first
    // line alone, without the system's reason.
    EXPECT_EQ(nlohmann::json::parse(json.out)["error"],
              "Cannot open the package file \"" + missing + "\".");
}

TEST_F(PackageTools, UsageErrorsExitTwo) {
    // a.pak does not exist, yet each case must exit 2 and not the 1 of an unopenable file, so the
    // arguments are judged before the file is opened.
    const std::vector<std::vector<std::string>> mistakes = {
        {"inspect"},
        {"inspect", "a.pak", "--board", "10"},
        {"inspect", "a.pak", "--board", "-1"},
        {"inspect", "a.pak", "--board", "two"},
        {"inspect", "a.pak", "--colour"},
    };
    for (const auto& arguments : mistakes) {
        // The last argument labels any failure, and for the bare inspect case that label is the
        // word inspect.
        SCOPED_TRACE(arguments.back());
        const ToolRun r = run(dir, KELVARA_CLI_PATH, arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err, "");
    }
    // make-package without -o and the simulator with no command at all are usage errors too.
    EXPECT_EQ(run(dir, KELVARA_SIM_PATH, {"make-package", "a.json"}).exitCode, 2);
    EXPECT_EQ(run(dir, KELVARA_SIM_PATH, {}).exitCode, 2);
}

TEST_F(PackageTools, BadDescriptionIsNamedAndExitsOne) {
    const std::string description = dir.file("bad.json");
    // An entry with a name but no image. The error names the file and the JSON path of the missing
    // member.
    writeText(description, R"({"entries": [{"name": "a2_b_c_0.bin"}]})");
    const ToolRun r =
        run(dir, KELVARA_SIM_PATH, {"make-package", description, "-o", dir.file("x.pak")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, description + ": entries[0].image is missing.\n");
    const ToolRun missing = run(dir, KELVARA_SIM_PATH,
                                {"make-package", dir.file("none.json"), "-o", dir.file("x.pak")});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing description gets its own one-line sentence and exits 1, without the system's
    // reason that the inspect tool adds.
    EXPECT_EQ(missing.err, "Cannot read the description \"" + dir.file("none.json") + "\".\n");
}

}  // namespace
}  // namespace kelvara
