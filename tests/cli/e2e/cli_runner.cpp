// SPDX-License-Identifier: Apache-2.0
#include "cli_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/private_dir.h"

namespace kelvara::e2e {

namespace {

// Wraps the text in single quotes for the shell, and each ' becomes '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Parameterized names contain '/' (such as "Update/CliEnds"), which would make a subdirectory, so
// it becomes '_'. The same name within one test always gives the same path. A test must be
// running, since the test info is used at once.
std::string tempFile(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return testing::programDir().file(test + "_" + name);
}

void writeFile(const std::string& path, const std::string& text) {
    (void)testing::writeFileChecked(path, text);
}

// The whole command runs through the shell with std::system, which waits for it. Each argument is
// quoted, KELVARA_VISA is removed by env -u, and the given settings are added.
CliRun runCli(const std::vector<std::string>& arguments, const std::string& input,
              const std::vector<std::string>& environment) {
    // Each call in a test reuses these three paths, so a later call overwrites an earlier one's
    // files; earlier results were already read into strings.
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
    // -1 whenever the shell's status does not show a normal exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// `terminal` is the test's end of the pseudo-terminal, and `side` is the end the child writes to.
CliRun runCliOnTerminal(const std::vector<std::string>& arguments, bool outputOnTerminal) {
    CliRun run;
    int terminal = -1;
    int side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    const std::string outPath = tempFile("stdout.txt");
    // The argument pointers point into `argv`, which must live until execv; they are built before
    // fork.
    std::vector<std::string> argv{KELVARA_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    // In the child, standard input is /dev/null and standard error is the terminal side. Exit code
    // 127 reports that execv failed.
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out =
            outputOnTerminal ? side : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(side, STDERR_FILENO);
        close(terminal);
        unsetenv("KELVARA_VISA");
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // The parent must drop its copy of the side, or reading would never see the end once the child
    // closes it.
    close(side);
    // Read until the child's side closes (EIO on Linux), so that the terminal never fills up.
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto count = read(terminal, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        run.err.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(terminal);
    int status = 0;
    // The exit code is set only when waitpid reaps the child; otherwise it stays -1.
    if (waitpid(pid, &status, 0) == pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!outputOnTerminal) run.out = readFile(outPath);
    return run;
}

namespace {

// Only so that a child that never writes what the test waits for fails the test instead of
// hanging it; a passing test never comes near it.
constexpr auto kDeadline = std::chrono::seconds(60);

}  // namespace

// On a pipe failure, the process id and descriptors stay -1, so readSome, answer, signal and the
// destructor do nothing.
CliChild::CliChild(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, std::size_t outputPipeBytes) {
    errPath_ = tempFile("stderr.txt");
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    if (pipe(in.data()) != 0 || pipe(out.data()) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // F_SETPIPE_SZ sets the capacity of the output pipe. The kernel rounds it up to at least a
    // page, and a failure is ignored, which keeps the system's size.
    if (outputPipeBytes > 0) (void)fcntl(out[1], F_SETPIPE_SZ, static_cast<int>(outputPipeBytes));
    std::vector<std::string> argv{KELVARA_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        // The child must close its copy of in[1], or it would hold its own input's write end and
        // never see end of input when the test closes input_.
        for (const int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        // The choice of backend is the test's alone.
        unsetenv("KELVARA_VISA");
        // putenv keeps the pointer itself; the caller's strings stay valid in the child until
        // execv replaces the process.
        for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // The parent keeps only its own ends: input_ to answer and output_ to read.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

// After finish() the process id is -1, so only a child that was not finished is killed and reaped
// here, and none outlives the test.
CliChild::~CliChild() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// This polls with the time left until the deadline. A timeout loops back to the deadline check,
// which fails the test. End of output or a read error returns false.
bool CliChild::readSome(std::size_t most) {
    if (output_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    pollfd ready{output_, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "kelvara-cli wrote nothing more within the deadline; so far:\n"
                          << out_;
            return false;
        }
        const int got = poll(&ready, 1, static_cast<int>(left.count()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) continue;
        std::array<char, 4096> buffer{};
        // It reads at most `most` bytes, and never more than the 4096-byte buffer.
        const auto count = read(output_, buffer.data(), std::min(most, buffer.size()));
        if (count <= 0) return false;
        out_.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }
}

// readSome(1) reads one byte at a time, so it stops with out_ ending just at the first match found
// after `from`.
bool CliChild::readUntil(const std::string& text, std::size_t from) {
    while (out_.find(text, from) == std::string::npos) {
        if (!readSome(1)) return false;
    }
    return true;
}

void CliChild::answer(const std::string& input) {
    if (input_ < 0) return;
    // A short or failed write fails the test.
    EXPECT_EQ(write(input_, input.data(), input.size()), static_cast<ssize_t>(input.size()));
}

void CliChild::signal(int signalNumber) {
    if (pid_ > 0) {
        EXPECT_EQ(kill(pid_, signalNumber), 0);
    }
}

// Reads until end of output, then reaps the child so the destructor does not kill it.
CliRun CliChild::finish() {
    while (readSome(4096)) {
    }
    CliRun run;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    run.out = out_;
    // Standard error is read only after the wait, so the file is complete.
    run.err = readFile(errPath_);
    return run;
}

}  // namespace kelvara::e2e
