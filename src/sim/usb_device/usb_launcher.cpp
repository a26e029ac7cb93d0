// SPDX-License-Identifier: Apache-2.0
#include "sim/usb_device/usb_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>

#include "package/entry_name.h"
#include "platform/sleeper.h"
#include "sim/package_flash_check.h"
#include "sim/scenario.h"
#include "sim/simulated_meter.h"
#include "sim/usb_device/simulated_usb_bus.h"

// The whole environment is read so the child inherits everything apart from the two variables
// rewritten below.
extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace kelvara::sim {

namespace {

constexpr int kExitFailed = 1;
// 127 is the exit code a shell reports for a command it could not run. It is returned when the
// spawn itself fails.
constexpr int kExitNotStarted = 127;
constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";
constexpr const char* kPrefix = "kelvara-sim usb: ";

// The child's environment: ours, with umockdev's preload library first in LD_PRELOAD and the
// bus's directory as UMOCKDEV_DIR.
std::vector<std::string> childEnvironment(const std::string& busDirectory) {
    std::vector<std::string> environment;
    std::string preload = kPreloadLibrary;
    // The child's existing LD_PRELOAD is kept after umockdev's library, so that library loads
    // first. Any UMOCKDEV_DIR is dropped so the bus's directory replaces it. For example,
    // LD_PRELOAD=libx.so becomes LD_PRELOAD=libumockdev-preload.so.0:libx.so.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            // 11 is the length of "LD_PRELOAD="; an empty value adds nothing, so no stray colon
            // appears.
            if (entry.size() > 11) preload += ":" + entry.substr(11);
        } else if (entry.rfind("UMOCKDEV_DIR=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("UMOCKDEV_DIR=" + busDirectory);
    return environment;
}

// The pointers point into `texts`, which must outlive them and must not change size meanwhile. The
// trailing null ends the argv/envp array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Runs the command and waits for it. The terminal's interrupt reaches the child, which decides;
// we only wait for it to end so the report still comes.
int runChild(std::vector<std::string> command, const std::string& busDirectory, std::ostream& err) {
    std::vector<std::string> environment = childEnvironment(busDirectory);
    std::vector<char*> argv = pointers(command);
    std::vector<char*> envp = pointers(environment);
    // This process ignores SIGINT and SIGQUIT while the child runs, so Ctrl-C does not end the
    // launcher before it prints its report. The previous handlers are put back before returning.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt {};
    struct sigaction oldQuit {};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    // An ignored disposition survives exec, so POSIX_SPAWN_SETSIGDEF gives the child the default
    // action for both signals again.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // posix_spawnp looks argv[0] up on PATH. It returns an error number instead of setting errno,
    // which is why strerror is given `spawned`.
    const int spawned =
        posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);

    int code = kExitNotStarted;
    if (spawned != 0) {
        err << kPrefix << "cannot start " << command.front() << ": " << std::strerror(spawned)
            << "\n";
    } else {
        int status = 0;
        // The wait is retried after EINTR, so a signal arriving here does not abandon the child.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        // A child ended by a signal is reported as 128 plus the signal number, as shells do;
        // SIGINT (2) gives 130.
        if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return code;
}

const char* kindWord(TranscriptEntry::Kind kind) {
    switch (kind) {
        case TranscriptEntry::Kind::Write:
            return "write";
        case TranscriptEntry::Kind::Read:
            return "read";
        case TranscriptEntry::Kind::Clear:
            return "clear";
        case TranscriptEntry::Kind::Lock:
            return "lock";
        case TranscriptEntry::Kind::Unlock:
            return "unlock";
        case TranscriptEntry::Kind::Event:
            return "event";
    }
    return "?";
}

// One line per entry: kind, resource, status in hex, then the bytes with everything but
// printable ASCII written as \xHH.
// What the check says of one processor, after its name.
std::string flashSentence(const ProcessorFlashCheck& check) {
    // Differs has no wording of its own; its detail is printed as it stands.
    switch (check.verdict) {
        case FlashVerdict::Matches:
            return "holds the frames of entry " + check.entryName;
        case FlashVerdict::NotProgrammed:
            return "was " + check.detail;
        case FlashVerdict::Differs:
            break;
    }
    return check.detail;
}

// Each line has the form `kind resource status bytes`. Printable ASCII is written as is;
// everything else is written as \xHH. The backslash is escaped too, so a literal backslash in the
// data cannot be mistaken for an escape; a newline byte becomes \x0A.
bool saveTranscript(const Transcript& transcript, const std::string& path) {
    std::ofstream file(path);
    for (const TranscriptEntry& entry : transcript.entries()) {
        char status[16];
        std::snprintf(status, sizeof status, "%08x", static_cast<unsigned>(entry.status));
        file << kindWord(entry.kind) << ' ' << entry.resource << ' ' << status << ' ';
        for (const std::uint8_t byte : entry.bytes) {
            if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
                file << static_cast<char>(byte);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                file << escaped;
            }
        }
        file << '\n';
    }
    // The stream state is checked once after all writes. A file that never opened, or any failed
    // write, gives false.
    return static_cast<bool>(file);
}

}  // namespace

int runWithSimulatedUsb(const UsbLaunchOptions& options, std::ostream& out, std::ostream& err) {
    if (options.command.empty()) {
        err << kPrefix << "no command to run (give it after --)\n";
        return kExitFailed;
    }
    // Without a scenario the meter starts from MeterConfig's defaults.
    MeterConfig config;
    if (!options.scenarioPath.empty()) {
        ScenarioResult scenario = loadScenarioFile(options.scenarioPath);
        if (!scenario.ok) {
            err << kPrefix << scenario.error << "\n";
            return kExitFailed;
        }
        config = std::move(scenario.config);
    }
    // Bus timing given on the command line overrides the scenario's.
    if (!options.busTiming.empty()) config.timing.usbBus = options.busTiming;
    const std::optional<UsbBusSpeed> speed = usbBusSpeedNamed(config.timing.usbBus);
    if (!speed) {
        err << kPrefix << "unknown bus timing \"" << config.timing.usbBus
            << "\" (off, full-speed, high-speed)\n";
        return kExitFailed;
    }
    // Over USB the command waits for real, so the meter's own delays are real too: they block
    // the bus, or, with a paced bus, hold the meter's replies back while the bus goes on.
    RealSleeper realSleeper;
    MeterTime meterTime;
    // A paced bus hands the meter's delays to meterTime so the bus keeps running. An instant bus
    // lets realSleeper block the bus itself.
    const bool paced = *speed != UsbBusSpeed::Instant;
    SimulatedMeter meter(std::move(config),
                         paced ? static_cast<Sleeper*>(&meterTime) : &realSleeper);
    UsbBusPace pace;
    pace.speed = speed;
    pace.meterTime = paced ? &meterTime : nullptr;
    // Declared after `meter`, so the bus is destroyed first, which keeps the meter alive for the
    // bus's whole life as its constructor requires.
    SimulatedUsbBus bus(meter, {}, pace);
    if (!bus.ready()) {
        err << kPrefix << "cannot set up the simulated USB bus: " << bus.error() << "\n";
        return kExitFailed;
    }

    // This blocks until the child ends, while umockdev's worker thread serves its USB traffic from
    // the meter.
    int code = runChild(options.command, bus.rootDirectory(), err);

    // The bus is still up, so the meter is reached only through withMeter.
    bus.withMeter([&](SimulatedMeter& m) {
        if (!options.transcriptPath.empty() &&
            !saveTranscript(m.transcript(), options.transcriptPath)) {
            err << kPrefix << "cannot write the transcript to " << options.transcriptPath << "\n";
            // A failure here replaces the exit code only when the child succeeded, so the child's
            // own nonzero code is kept.
            if (code == 0) code = kExitFailed;
        }
        if (options.checkPackagePath.empty()) return;
        const PackageFlashCheck check = checkFlashAgainstPackage(m, options.checkPackagePath);
        if (!check.readable) err << kPrefix << check.error << "\n";
        for (const ProcessorFlashCheck& processor : check.processors) {
            out << "flash check: " << targetName(processor.target) << ' '
                << flashSentence(processor) << "\n";
        }
        if (!check.allMatch() && code == 0) code = kExitFailed;
    });
    // Protocol faults are reported but do not change the exit code.
    for (const std::string& fault : bus.protocolFaults()) {
        err << kPrefix << "USBTMC protocol fault from the host: " << fault << "\n";
    }
    return code;
}

}  // namespace kelvara::sim
