#include "cli_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/private_dir.h"

namespace kelvara::e2e {

namespace {

std::string quoted(const std::string& text) {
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

}  // namespace

std::string tempFile(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return testing::programDir().file(test + "_" + name);
}

void writeFile(const std::string& path, const std::string& text) {
    (void)testing::writeFileChecked(path, text);
}

CliRun runCli(const std::vector<std::string>& arguments, const std::string& input,
              const std::vector<std::string>& environment) {
    const std::string in = tempFile("stdin.txt");
    const std::string out = tempFile("stdout.txt");
    const std::string err = tempFile("stderr.txt");
    writeFile(in, input);
    std::string command = quoted(KELVARA_CLI_PATH);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    // The choice of backend is the test's alone.
    std::string settings;
    for (const auto& setting : environment) settings += quoted(setting) + " ";
    command = "env -u KELVARA_VISA " + settings + command + " <" + quoted(in) + " >" + quoted(out) +
              " 2>" + quoted(err);
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

}  // namespace kelvara::e2e
