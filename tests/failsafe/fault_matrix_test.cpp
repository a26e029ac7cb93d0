// SPDX-License-Identifier: Apache-2.0
// The fault matrix: every exchange of a whole update, each struck by every fault the link can
// bring (no reply, a short or a long reply, the acceptance bit cleared, the meter gone), and the
// run stopped at every exchange. Whatever happens, a run says "finished" only when each
// processor holds exactly its image for the meter's board, never installs an older package,
// changes nothing when it stops before update mode, and the next run without the fault completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fault_matrix_bench.h"

namespace kelvara::failsafe {
namespace {

using sim::FaultKind;

// The exchanges of a whole update of the matrix package, in the order they happen. The LPC2148
// walk sends frames 1, 2 and 3 and then the frame held back (its first), LPC2103 frames 5 to 7,
// the panel frames 8 to 10.
std::vector<Exchange> wholeUpdate() {
    return {
        {"Probe", "", 1, 0, "find", true},
        {"Open", "", 1, 0, "open", true},
        {"BoardQuery1", "syst:board?", 1, 0, "", true},
        {"BoardQuery2", "syst:board?", 2, 0, "", true},
        {"BoardQuery3", "syst:board?", 3, 0, "", true},
        {"BoardQuery4", "syst:board?", 4, 0, "", true},
        {"BoardQuery5", "syst:board?", 5, 0, "", true},
        {"BoardQuery6", "syst:board?", 6, 0, "", true},
        {"Identity", "*idn?\n", 1, 0, "", true},
        {"ReopenBeforeSwitch", "", 2, 0, "open"},
        {"IdentityBeforeSwitch", "*idn?\n", 2},
        {"Switch", "syst:update\n", 1},
        {"ReopenAfterSwitch", "", 3, 0, "open"},
        {"IdentityInUpdateMode", "*idn?\n", 3},
        {"Lock", "", 1, 0, "lock"},
        {"EraseLpc2148", "erase_m0917\n"},
        {"Lpc2148FirstFrame", "", 1, 1},
        {"Lpc2148MiddleFrame", "", 1, 2},
        {"Lpc2148LastFrame", "", 1, 3},
        {"Lpc2148HeldBackFrame", "", 1, 4},
        {"EraseLpc2103", "erase_am"},
        {"Lpc2103FirstFrame", "", 1, 5},
        {"Lpc2103MiddleFrame", "", 1, 6},
        {"Lpc2103LastFrame", "", 1, 7},
        {"ErasePanel", "erase_p\n"},
        {"PanelFirstFrame", "", 1, 8},
        {"PanelMiddleFrame", "", 1, 9},
        {"PanelLastFrame", "", 1, 10},
    };
}

const char* kindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Timeout:
            return "Timeout";
        case FaultKind::ShortReply:
            return "ShortReply";
        case FaultKind::LongReply:
            return "LongReply";
        case FaultKind::AcceptanceClear:
            return "AcceptanceClear";
        case FaultKind::ConnectionLost:
            return "ConnectionLost";
    }
    return "?";
}

// Which faults can strike an exchange: a find, open or lock has no reply bytes to spoil, and the
// switch has no reply at all, so only a missing answer and a lost meter apply there.
std::vector<FaultKind> faultsFor(const Exchange& exchange) {
    if (!exchange.operation.empty()) return {FaultKind::Timeout, FaultKind::ConnectionLost};
    if (exchange.command == "syst:update\n") return {FaultKind::ConnectionLost};
    return {FaultKind::Timeout, FaultKind::ShortReply, FaultKind::LongReply,
            FaultKind::AcceptanceClear, FaultKind::ConnectionLost};
}

struct Cell {
    Exchange exchange;
    FaultKind kind = FaultKind::Timeout;
    bool newerPackage = true;
};

void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.exchange.name << " " << kindName(cell.kind)
        << (cell.newerPackage ? "" : " (older package)");
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
    return std::string(info.param.newerPackage ? "" : "OlderPackage_") + info.param.exchange.name +
           "_" + kindName(info.param.kind);
}

std::vector<Cell> cells(bool newerPackage) {
    std::vector<Cell> out;
    for (const Exchange& exchange : wholeUpdate()) {
        // An older package is refused at the version gate: only what comes before it can let
        // it through.
        if (!newerPackage && !exchange.beforeVersionGate) continue;
        for (const FaultKind kind : faultsFor(exchange))
            out.push_back({exchange, kind, newerPackage});
    }
    return out;
}

sim::Fault faultAt(const Exchange& exchange, FaultKind kind) {
    sim::Fault fault;
    fault.kind = kind;
    fault.command = exchange.command;
    fault.occurrence = exchange.occurrence;
    fault.frame = exchange.frame;
    fault.operation = exchange.operation;
    return fault;
}

bool struck(sim::SimulatedMeter& meter, const Exchange& exchange) {
    if (!exchange.operation.empty()) {
        for (const sim::TranscriptEntry& entry : meter.transcript().entries()) {
            if (entry.kind == sim::TranscriptEntry::Kind::Event &&
                entry.text() == exchange.operation + " fault") {
                return true;
            }
        }
        return false;
    }
    ExchangeCounter counter(exchange);
    for (const std::string& message : meter.transcript().writes(kMeterResource)) {
        if (counter.reached(message)) return true;
    }
    return false;
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {
  protected:
    static void SetUpTestSuite() {
        folder_ = new PackageFolder();
        newerPath_ = new std::string(folder_->write(matrixPackage(true).description, "newer.pak"));
        olderPath_ = new std::string(folder_->write(matrixPackage(false).description, "older.pak"));
    }
    static void TearDownTestSuite() {
        delete newerPath_;
        delete olderPath_;
        delete folder_;
    }

    static const std::string& packagePath(bool newer) { return newer ? *newerPath_ : *olderPath_; }

    static PackageFolder* folder_;
    static std::string* newerPath_;
    static std::string* olderPath_;
};

PackageFolder* FaultMatrix::folder_ = nullptr;
std::string* FaultMatrix::newerPath_ = nullptr;
std::string* FaultMatrix::olderPath_ = nullptr;

TEST_P(FaultMatrix, RunEndsHonestlyAndTheNextRunCompletes) {
    const Cell& cell = GetParam();
    ASSERT_TRUE(folder_->ready());
    const MatrixPackage package = matrixPackage(cell.newerPackage);
    sim::MeterConfig config;
    config.faults.push_back(faultAt(cell.exchange, cell.kind));
    sim::SimulatedMeter meter(config);

    const RunResult first = runOnce(meter, packagePath(cell.newerPackage));
    ASSERT_TRUE(struck(meter, cell.exchange)) << "the run never came to this exchange";
    expectHonestOutcome(meter, package, first);
    if (!cell.newerPackage) {
        EXPECT_FALSE(sentSwitch(meter)) << "an older package was let through";
        EXPECT_TRUE(flashUntouched(meter));
    }

    const RunResult second = runAgainWithoutFault(meter, packagePath(cell.newerPackage));
    expectHonestOutcome(meter, package, second);
    if (cell.newerPackage) {
        EXPECT_TRUE(second.finished) << second.status;
    } else {
        EXPECT_FALSE(second.finished);
        EXPECT_FALSE(sentSwitch(meter)) << "an older package was let through";
    }
}

INSTANTIATE_TEST_SUITE_P(NewerPackage, FaultMatrix, ::testing::ValuesIn(cells(true)), cellName);
INSTANTIATE_TEST_SUITE_P(OlderPackage, FaultMatrix, ::testing::ValuesIn(cells(false)), cellName);

// --- a stop asked for at every exchange ---------------------------------------------------------

struct StopCell {
    Exchange exchange;
};

void PrintTo(const StopCell& cell, std::ostream* os) {
    *os << "stop at " << cell.exchange.name;
}

std::vector<StopCell> stopCells() {
    std::vector<StopCell> out;
    for (const Exchange& exchange : wholeUpdate()) {
        // A find, open or lock is no message: the run is stopped at the messages around it.
        if (exchange.operation.empty()) out.push_back({exchange});
    }
    return out;
}

class StopAtExchange : public ::testing::TestWithParam<StopCell> {};

// A message after which the meter is no longer what it was: the switch, an erase, a frame.
bool changesTheMeter(const std::string& message) {
    return message == "syst:update\n" || message.rfind("erase_", 0) == 0 ||
           (!message.empty() && static_cast<unsigned char>(message[0]) == 0xAB);
}

// The stop is asked for while the meter takes the exchange, as a Ctrl-C would come: the run
// finishes that exchange, sends nothing after it that changes the meter, and says what it left
// the meter in. A stop during the very last frame may still end in a finished update.
TEST_P(StopAtExchange, RunEndsAfterTheExchangeAndTheNextRunCompletes) {
    const Exchange& exchange = GetParam().exchange;
    PackageFolder folder;
    ASSERT_TRUE(folder.ready());
    const MatrixPackage package = matrixPackage(true);
    const std::string path = folder.write(package.description, "newer.pak");
    sim::SimulatedMeter meter;
    StopRequest stop;
    ExchangeCounter counter(exchange);
    int stoppedAt = 0;
    std::vector<std::string> afterStop;
    meter.setExchangeHook([&](int number, std::string_view message) {
        if (stoppedAt != 0) {
            afterStop.emplace_back(message);
        } else if (counter.reached(message)) {
            stoppedAt = number;
            stop.request();
        }
    });

    const RunResult first = runOnce(meter, path, &stop);
    ASSERT_NE(stoppedAt, 0) << "the run never came to this exchange";
    for (const std::string& message : afterStop) {
        const bool frame = !message.empty() && static_cast<unsigned char>(message[0]) == 0xAB;
        EXPECT_FALSE(changesTheMeter(message))
            << "sent after the stop: " << (frame ? "a frame" : message);
    }
    EXPECT_TRUE(first.interrupted || first.finished);
    expectHonestOutcome(meter, package, first);
    ASSERT_TRUE(first.state.has_value());
    if (!first.finished) {
        EXPECT_EQ(*first.state, sentSwitch(meter) ? MeterState::UpdateMode : MeterState::Unchanged);
    }

    const RunResult second = runAgainWithoutFault(meter, path);
    EXPECT_TRUE(second.finished) << second.status;
    expectHonestOutcome(meter, package, second);
}

INSTANTIATE_TEST_SUITE_P(EveryStage, StopAtExchange, ::testing::ValuesIn(stopCells()),
                         [](const ::testing::TestParamInfo<StopCell>& param) {
                             return std::string(param.param.exchange.name);
                         });

// Without any fault the matrix's package installs: the ground every cell stands on.
TEST(FaultMatrixGround, FaultFreeRunInstallsEveryImageForBoard2) {
    PackageFolder folder;
    ASSERT_TRUE(folder.ready());
    const MatrixPackage package = matrixPackage(true);
    sim::SimulatedMeter meter;
    const RunResult run = runOnce(meter, folder.write(package.description, "newer.pak"));
    EXPECT_TRUE(run.finished) << run.status;
    expectEveryImageExactly(meter, package);
    // Every message row of the matrix is an exchange of this run, and there are no more frames.
    for (const Exchange& exchange : wholeUpdate()) {
        if (exchange.operation.empty()) {
            EXPECT_TRUE(struck(meter, exchange)) << exchange.name;
        }
    }
    int frames = 0;
    for (const std::string& message : meter.transcript().writes(kMeterResource)) {
        if (!message.empty() && static_cast<unsigned char>(message[0]) == 0xAB) ++frames;
    }
    EXPECT_EQ(frames, 10);
}

}  // namespace
}  // namespace kelvara::failsafe
