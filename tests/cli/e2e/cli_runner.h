// Runs the built kelvara-cli as a child process with a given standard input, and collects its
// exit code, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace kelvara::e2e {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `input` is what the child reads on standard input (a file, so never a terminal);
// `environment` holds NAME=value settings for the child alone.
[[nodiscard]] CliRun runCli(const std::vector<std::string>& arguments,
                            const std::string& input = {},
                            const std::vector<std::string>& environment = {});

// A file in the test program's private directory, named after the running test.
[[nodiscard]] std::string tempFile(const std::string& name);
void writeFile(const std::string& path, const std::string& text);

}  // namespace kelvara::e2e
