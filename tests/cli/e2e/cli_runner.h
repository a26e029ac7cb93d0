// SPDX-License-Identifier: Apache-2.0
// Runs the built kelvara-cli as a child process with a given standard input, and collects its
// exit code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// Runs kelvara-cli with its standard error on a pseudo-terminal, as a person at a terminal sees
// it, and its standard output there too (`outputOnTerminal`) or in a file. Standard input is
// empty and no terminal. `err` is all the terminal showed (the terminal turns each line feed
// into a carriage return and a line feed); `out` what went to the file.
[[nodiscard]] CliRun runCliOnTerminal(const std::vector<std::string>& arguments,
                                      bool outputOnTerminal);

// A kelvara-cli child whose standard input and standard output are pipes the test holds, so the
// test can read what it writes as it comes, answer a question once it is asked, or signal it at
// a point it has reached. Standard error goes to a file. Nothing here sleeps: every wait is for
// the child's output, bounded by a deadline only so a broken child fails the test, not hangs it.
class CliChild {
  public:
    // `outputPipeBytes` shrinks the standard output pipe (0 keeps the system's size): a child
    // that writes more than the test reads then waits in its write, where the test holds it.
    CliChild(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {}, std::size_t outputPipeBytes = 0);
    ~CliChild();
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Reads standard output until `text` has appeared (after `from`, a position in out());
    // false at the end of the output or at the deadline. It reads byte by byte, never past the
    // text, so the child cannot get further ahead than the pipe holds.
    [[nodiscard]] bool readUntil(const std::string& text, std::size_t from = 0);
    void answer(const std::string& input);
    void signal(int signalNumber);
    // Reads standard output to its end and waits for the child: the run as runCli gives it
    // (exit code -1 when a signal ended the child).
    [[nodiscard]] CliRun finish();

    [[nodiscard]] const std::string& out() const { return out_; }

  private:
    bool readSome(std::size_t most);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string errPath_;
    std::string out_;
};

// A file in the test program's private directory, named after the running test.
[[nodiscard]] std::string tempFile(const std::string& name);
void writeFile(const std::string& path, const std::string& text);

}  // namespace kelvara::e2e
