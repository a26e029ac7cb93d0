// SPDX-License-Identifier: Apache-2.0
// Real kelvara-cli processes on one simulated meter that this program puts on an emulated USB
// bus: a second update started while the first holds the meter, a signal sent in the middle of a
// run, a run killed outright. The meter keeps back its reply at a chosen exchange, so that what
// happens to the first process happens at that exchange and not at some moment of a clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../fault_matrix_bench.h"
#include "sim/usb_device/simulated_usb_bus.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace kelvara::failsafe {
namespace {

using namespace std::chrono_literals;

// A bound for a wait that only a broken program would reach: the exchanges themselves take
// milliseconds.
constexpr auto kStuck = 60s;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// kelvara-cli with the bus's environment: umockdev's preload library first, the bus's folder,
// virtual time (the simulated device answers at once; only the program's own waits are counted).
class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& arguments, const std::string& busRoot,
               const std::string& folder, const std::string& name)
        : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err") {
        std::vector<std::string> environment;
        std::string preload = "libumockdev-preload.so.0";
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            if (entry.rfind("LD_PRELOAD=", 0) == 0) {
                if (entry.size() > 11) preload += ":" + entry.substr(11);
            } else if (entry.rfind("UMOCKDEV_DIR=", 0) != 0 &&
                       entry.rfind("KELVARA_VISA=", 0) != 0 &&
                       entry.rfind("KELVARA_VIRTUAL_TIME=", 0) != 0) {
                environment.push_back(entry);
            }
        }
        environment.push_back("LD_PRELOAD=" + preload);
        environment.push_back("UMOCKDEV_DIR=" + busRoot);
        environment.push_back("KELVARA_VIRTUAL_TIME=1");
        std::vector<std::string> argv{KELVARA_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // umockdev names a program's uevent socket after its descriptor number, so two copies of
        // one program would take the same name and the later would cut the earlier off from the
        // bus's plug events. Each program started here holds a different number of spare
        // descriptors, which moves its socket to a name of its own.
        // Descriptors handed down from whoever runs the tests would make the numbers collide
        // again, so each program starts with none but its three.
        posix_spawn_file_actions_addclosefrom_np(&files, 3);
        static int started = 0;
        const int spare = started++ % 16;
        for (int fd = 3; fd < 3 + spare; ++fd) {
            posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDONLY, 0);
        }
        const int spawned = posix_spawn(&pid_, argv[0].c_str(), &files, nullptr,
                                        pointers(argv).data(), pointers(environment).data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) pid_ = 0;
    }
    ~CliProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            (void)finish();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    void signal(int number) const { kill(pid_, number); }

    // Waits for the program to end: its exit code, or 128 + the signal that ended it (with
    // `killedBy` set).
    int finish() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        if (WIFSIGNALED(status)) {
            killedBy = WTERMSIG(status);
            return 128 + killedBy;
        }
        return WEXITSTATUS(status);
    }
    [[nodiscard]] std::string out() const { return readFile(out_); }
    [[nodiscard]] std::string err() const { return readFile(err_); }

    // The --json result event, which must be the last line of standard output.
    [[nodiscard]] nlohmann::json result() const {
        std::string text = out();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        const auto last = text.rfind('\n');
        return nlohmann::json::parse(last == std::string::npos ? text : text.substr(last + 1),
                                     nullptr, false);
    }

    int killedBy = 0;

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    }

    std::string out_;
    std::string err_;
    pid_t pid_ = 0;
    bool ended_ = false;
};

Exchange boardQuery1() {
    return {"BoardQuery1", "syst:board?", 1};
}
Exchange identityInUpdateMode() {
    return {"IdentityInUpdateMode", "*idn?\n", 3};
}
Exchange lpc2148MiddleFrame() {
    return {"Lpc2148MiddleFrame", "", 1, 2};
}
Exchange lpc2103MiddleFrame() {
    return {"Lpc2103MiddleFrame", "", 1, 6};
}

class OneMeterOnUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ready());
        // The lock files go to the test program's own folder (KELVARA_LOCK_DIR, handed down to
        // the programs it starts), so test programs running side by side never meet there.
        meter.emplace();
        bus = std::make_unique<sim::SimulatedUsbBus>(*meter);
        ASSERT_TRUE(bus->ready()) << bus->error();
        newer = folder.write(matrixPackage(true).description, "newer.pak");
        older = folder.write(matrixPackage(false).description, "older.pak");
    }

    void TearDown() override {
        if (bus) {
            EXPECT_EQ(bus->protocolFaults(), std::vector<std::string>{});
        }
        bus.reset();
    }

    std::unique_ptr<CliProcess> update(const std::string& package, const std::string& name) {
        auto process = std::make_unique<CliProcess>(
            std::vector<std::string>{"--visa", "usb", "update", package, "--yes", "--json"},
            bus->rootDirectory(), folder.path(), name);
        EXPECT_TRUE(process->started());
        return process;
    }

    void pauseAt(const Exchange& exchange) {
        auto counter = std::make_shared<ExchangeCounter>(exchange);
        bus->pauseWhen([counter](int /*exchange*/, std::string_view message) {
            return counter->reached(message);
        });
    }

    struct MeterLook {
        int messages = 0;
        std::map<TargetId, sim::FlashMemory> flash;
        bool switched = false;
    };
    MeterLook look() {
        MeterLook seen;
        bus->withMeter([&](sim::SimulatedMeter& m) {
            seen.messages = m.messagesReceived();
            for (const TargetId t : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
                seen.flash[t] = m.flash(t);
            }
            seen.switched = sentSwitch(m);
        });
        return seen;
    }

    void expectEveryImage() {
        bus->withMeter(
            [&](sim::SimulatedMeter& m) { expectEveryImageExactly(m, matrixPackage(true)); });
    }

    PackageFolder folder;
    std::optional<sim::SimulatedMeter> meter;
    std::unique_ptr<sim::SimulatedUsbBus> bus;
    std::string newer;
    std::string older;
};

bool sameFlash(const std::map<TargetId, sim::FlashMemory>& a,
               const std::map<TargetId, sim::FlashMemory>& b) {
    for (const auto& [target, flash] : a) {
        const sim::FlashMemory& other = b.at(target);
        if (flash.erased != other.erased || flash.blocks != other.blocks) return false;
    }
    return true;
}

// --- two updates at once -------------------------------------------------------------------------

struct SecondProcessCase {
    Exchange firstHeldAt;
};

void PrintTo(const SecondProcessCase& c, std::ostream* os) {
    *os << "second started at " << c.firstHeldAt.name;
}

class SecondProcess : public OneMeterOnUsb,
                      public ::testing::WithParamInterface<SecondProcessCase> {};

// The second process, with an older package, starts while the first waits for the meter's
// reply: it must refuse without a word to the meter, and the first must finish regardless.
TEST_P(SecondProcess, IsRefusedAndChangesNothingWhileTheFirstFinishes) {
    pauseAt(GetParam().firstHeldAt);
    auto first = update(newer, "first");
    ASSERT_TRUE(bus->waitUntilPaused(kStuck)) << first->err();
    const MeterLook before = look();

    auto second = update(older, "second");
    const int secondExit = second->finish();
    const MeterLook during = look();
    EXPECT_EQ(secondExit, 1) << second->err();
    EXPECT_EQ(during.messages, before.messages) << "the second process talked to the meter";
    EXPECT_TRUE(sameFlash(before.flash, during.flash));
    const nlohmann::json refused = second->result();
    EXPECT_EQ(refused.value("event", ""), "result") << second->out();
    EXPECT_EQ(refused.value("meterState", ""), "unchanged") << second->out();
    EXPECT_EQ(refused.value("status", ""),
              "Another Kelvara program is updating the meter "
              "USB0::0x3A5C::0x7730::KV23A17::INSTR right now.\nThe meter was not changed by this "
              "program. Wait until the other update has ended, then start again.");

    bus->resume();
    EXPECT_EQ(first->finish(), 0) << first->err();
    const nlohmann::json finished = first->result();
    expectEveryImage();
    EXPECT_EQ(finished.value("meterState", ""), "updated") << first->out();
}

INSTANTIATE_TEST_SUITE_P(OneMeter, SecondProcess,
                         ::testing::Values(SecondProcessCase{boardQuery1()},
                                           SecondProcessCase{identityInUpdateMode()},
                                           SecondProcessCase{lpc2103MiddleFrame()}),
                         [](const ::testing::TestParamInfo<SecondProcessCase>& param) {
                             return std::string("FirstHeldAt") + param.param.firstHeldAt.name;
                         });

// --- a signal in the middle of a run ------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal;
    Exchange at;
    const char* meterState;  // what the result event says the meter was left in
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalledRun : public OneMeterOnUsb, public ::testing::WithParamInterface<SignalCase> {};

// The signal comes while the program waits for the meter's reply: the run ends after that
// exchange with exit code 130 and its result event last, and the next run finishes the update.
TEST_P(SignalledRun, EndsWith130SaysWhatItLeftAndTheNextRunFinishes) {
    const SignalCase& c = GetParam();
    pauseAt(c.at);
    auto run = update(newer, "interrupted");
    ASSERT_TRUE(bus->waitUntilPaused(kStuck)) << run->err();
    run->signal(c.signal);
    bus->resume();
    const int exitCode = run->finish();
    EXPECT_NE(run->killedBy, c.signal)
        << "kelvara-cli was killed by the signal instead of stopping";
    EXPECT_EQ(exitCode, 130) << run->err();
    const nlohmann::json result = run->result();
    EXPECT_EQ(result.value("event", ""), "result") << run->out();
    EXPECT_EQ(result.value("meterState", ""), c.meterState) << run->out();
    if (std::string(c.meterState) == "unchanged") {
        EXPECT_FALSE(look().switched);
        EXPECT_TRUE(
            sameFlash(look().flash,
                      {{TargetId::Lpc2148, {}}, {TargetId::Lpc2103, {}}, {TargetId::Panel, {}}}));
    }

    auto again = update(newer, "again");
    EXPECT_EQ(again->finish(), 0) << again->err();
    expectEveryImage();
}

INSTANTIATE_TEST_SUITE_P(EveryStage, SignalledRun,
                         ::testing::Values(SignalCase{"InterruptWhileCataloguing", SIGINT,
                                                      boardQuery1(), "unchanged"},
                                           SignalCase{"TerminateWhileProgrammingLpc2148", SIGTERM,
                                                      lpc2148MiddleFrame(), "updateMode"},
                                           SignalCase{"HangUpWhileProgrammingLpc2103", SIGHUP,
                                                      lpc2103MiddleFrame(), "updateMode"}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

// --- a process killed outright -----------------------------------------------------------------

// SIGKILL leaves no chance to tidy up: the bus and the lock must let go by themselves, so the next
// program can open the meter and finish the update from its bootloader.
TEST_F(OneMeterOnUsb, KilledProgramDoesNotLeaveTheMeterHeld) {
    pauseAt(lpc2103MiddleFrame());
    auto killed = update(newer, "killed");
    ASSERT_TRUE(bus->waitUntilPaused(kStuck)) << killed->err();
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->finish(), 128 + SIGKILL);
    bus->resume();

    auto next = update(newer, "next");
    EXPECT_EQ(next->finish(), 0) << next->err();
    const nlohmann::json finished = next->result();
    expectEveryImage();
    EXPECT_EQ(finished.value("meterState", ""), "updated") << next->out();
}

}  // namespace
}  // namespace kelvara::failsafe
