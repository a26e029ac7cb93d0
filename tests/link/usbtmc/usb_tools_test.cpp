// SPDX-License-Identifier: Apache-2.0
// The tools as a person runs them: `kelvara-sim usb -- COMMAND` puts the simulated meter on an
// emulated USB bus for COMMAND, here kelvara-cli with the built-in usb backend.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/private_dir.h"

namespace {

// The outcome of one shell command: its exit code, or -1 when it could not be started or did not
// exit normally.
struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

ToolRun run(const std::string& command) {
    ToolRun result;
    // The command runs through the shell with standard error joined to standard output, so the
    // tests compare everything the tools print as one text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    // Reads in 4096-byte chunks until end of file, appending only the bytes each read returned.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        result.output.append(chunk.data(), got);
    const int status = pclose(pipe);
    // pclose gives a wait status. Only a normal exit yields a code; a child ended by a signal
    // leaves -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Paths to the built tools, supplied by the build as macros.
const std::string kSim = KELVARA_SIM_PATH;
const std::string kCli = KELVARA_CLI_PATH;

TEST(KelvaraSimUsb, ListsTheMeterForKelvaraCliOverTheUsbBackend) {
    // kelvara-sim runs the command after -- with the meter on the emulated bus. --visa usb makes
    // kelvara-cli use its built-in USBTMC backend, as the first output line confirms.
    const ToolRun listing = run(kSim + " usb -- " + kCli + " --visa usb list");
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(listing.output,
              "Backend: built-in USBTMC backend\n"
              "USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  meter:    yes\n"
              "  identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST(KelvaraSimUsb, PacedBusServesTheSameListing) {
    // Every transfer now completes at a 1 ms frame boundary: slower, the same bytes.
    const ToolRun listing = run(kSim + " usb --timing full-speed -- " + kCli + " --visa usb list");
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(listing.output,
              "Backend: built-in USBTMC backend\n"
              "USB0::0x3A5C::0x7730::KV23A17::INSTR\n"
              "  meter:    yes\n"
              "  identity: KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
    // An unknown --timing value is refused with a nonzero exit, and the message lists the accepted
    // values.
    const ToolRun refused = run(kSim + " usb --timing warp -- true");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.output,
              "--timing: warp not in {off,full-speed,high-speed}\n"
              "Run with --help for more information.\n");
}

TEST(KelvaraSimUsb, ExitsWithTheExitCodeOfItsCommand) {
    // The command's exit code passes through unchanged. A command that cannot be started gives 127
    // and a message naming it with the system's reason.
    EXPECT_EQ(run(kSim + " usb -- sh -c 'exit 3'").exitCode, 3);
    const ToolRun missing = run(kSim + " usb -- /nonexistent/kelvara-no-such-program");
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.output,
              "kelvara-sim usb: cannot start /nonexistent/kelvara-no-such-program: No such file or "
              "directory\n");
}

TEST(KelvaraSimUsb, UpdateOverUsbLeavesThePackageInTheFlash) {
    const kelvara::testing::PrivateDir directory;
    const std::string package = directory.file("demo.pak");
    // make-package builds a package from the demo description into the private directory.
    // KELVARA_SOURCE_DIR is a string macro joined to the literals that follow it.
    const ToolRun made =
        run(kSim + " make-package " KELVARA_SOURCE_DIR "/demo/demo-package.json -o " + package);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // The simulated device answers at once, so the workflow's waits are counted, not slept.
    const ToolRun update =
        run("KELVARA_VIRTUAL_TIME=1 " + kSim + " usb --check-package " + package + " -- " + kCli +
            " --visa usb update " + package + " --yes");
    EXPECT_EQ(update.exitCode, 0) << update.output;
    EXPECT_NE(update.output.find("meter update finish.\nPlease restart the meter."),
              std::string::npos);
    EXPECT_NE(update.output.find(
                  "flash check: LPC2148 holds the frames of entry kdm-main2_fw_v0111_2.bin\n"
                  "flash check: LPC2103 holds the frames of entry kdm-aux0_fw_v03_0.bin\n"
                  "flash check: panel holds the frames of entry kdm-panel1_fw_v06_2.bin\n"),
              std::string::npos)
        << update.output;
    // Besides the success lines, no protocol fault may have been reported anywhere in the run.
    EXPECT_EQ(update.output.find("protocol fault"), std::string::npos);
}

TEST(KelvaraSimUsb, FlashCheckFailsARunThatProgrammedNothing) {
    const kelvara::testing::PrivateDir directory;
    const std::string package = directory.file("unused.pak");
    ASSERT_EQ(
        run(kSim + " make-package " KELVARA_SOURCE_DIR "/demo/demo-package.json -o " + package)
            .exitCode,
        0);
    // true programs nothing, so each of the three targets is reported as not programmed and the
    // run exits with 1.
    const ToolRun idle = run(kSim + " usb --check-package " + package + " -- true");
    EXPECT_EQ(idle.exitCode, 1);
    EXPECT_EQ(idle.output,
              "flash check: LPC2148 was not programmed\n"
              "flash check: LPC2103 was not programmed\n"
              "flash check: panel was not programmed\n");
}

}  // namespace
