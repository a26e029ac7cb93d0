// SPDX-License-Identifier: Apache-2.0
// What every cell of the fault matrix stands on: a simulated meter on board 2 at firmware
// 01.10.02.05, a package that holds images for boards 1 and 2, a person who answers Yes to
// every question and cycles the meter's power when asked, and the checks that say whether a run
// left the meter as it must be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console_log.h"
#include "platform/key_wait.h"
#include "platform/sleeper.h"
#include "platform/stop_request.h"
#include "sim/package_builder.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"
#include "support/environment.h"
#include "workflow/meter_state.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"
#include "workflow/user_interface.h"

namespace kelvara::failsafe {

inline constexpr const char* kMeterResource = "USB0::0x3A5C::0x7730::KV23A17::INSTR";

// Where a fault strikes: a message the meter receives (the occurrence-th that starts with
// `command`, or the n-th programming frame), or a find, open or lock of the meter.
struct Exchange {
    const char* name = "";
    std::string command = {};  // a message prefix; empty for frames and operations
    int occurrence = 1;
    int frame = 0;               // the n-th frame sent, from 1
    std::string operation = {};  // "find", "open", "lock"
    bool beforeVersionGate = false;
};

inline bool startsWith(std::string_view message, std::string_view prefix) {
    return !prefix.empty() && message.substr(0, prefix.size()) == prefix;
}

// Counts the messages that reach an exchange, so that a cell can tell that its fault struck (a
// cell whose exchange never came would prove nothing) and stop a run right there.
class ExchangeCounter {
  public:
    explicit ExchangeCounter(Exchange exchange) : exchange_(std::move(exchange)) {}

    // True for the message that is the exchange.
    bool reached(std::string_view message) {
        if (exchange_.frame > 0) {
            // Frames begin with their marker byte; nothing else the workflow sends does.
            if (!message.empty() && static_cast<unsigned char>(message[0]) == 0xAB) ++seen_;
            return !message.empty() && static_cast<unsigned char>(message[0]) == 0xAB &&
                   seen_ == exchange_.frame;
        }
        if (startsWith(message, exchange_.command)) ++seen_;
        return startsWith(message, exchange_.command) && seen_ == exchange_.occurrence;
    }

  private:
    Exchange exchange_;
    int seen_ = 0;
};

// A private folder for a test's files, removed with everything in it.
class PackageFolder {
  public:
    PackageFolder() {
        std::string pattern = ::testing::TempDir() + "kelvara-fault-matrix-XXXXXX";
        if (testing::makeUniqueDirectory(pattern)) path_ = pattern;
    }
    ~PackageFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;

    [[nodiscard]] std::string write(const sim::PackageDescription& package,
                                    const std::string& name) const {
        const std::string file = path_ + "/" + name;
        std::string error;
        EXPECT_TRUE(sim::writePackage(package, file, error)) << error;
        return file;
    }
    [[nodiscard]] bool ready() const { return !path_.empty(); }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The person at the bench: agrees to everything and, asked to cycle the meter's power, does.
class AgreeingPerson final : public UserInterface {
  public:
    AgreeingPerson(std::string package, sim::SimulatedMeter& meter)
        : package_(std::move(package)), meter_(meter) {}

    void setStatusText(std::string_view text) override { status = text; }
    void setSelectEnabled(bool /*enabled*/) override {}
    void showOkBox(std::string_view text, std::string_view /*caption*/) override {
        boxes.emplace_back(text);
    }
    Answer askYesNo(std::string_view text, std::string_view /*caption*/,
                    Answer /*defaultAnswer*/) override {
        if (text.rfind("Please cycle the power of DMM", 0) == 0) meter_.powerCycle();
        questions.emplace_back(text);
        return Answer::Yes;
    }
    std::optional<std::string> chooseFile(std::string_view /*filter*/) override { return package_; }
    void showProgress(std::string_view /*processor*/, long /*done*/, long /*total*/) override {}
    void showOwnerlessWarning(std::string_view text, std::string_view /*caption*/) override {
        boxes.emplace_back(text);
    }

    std::string status;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;

  private:
    std::string package_;
    sim::SimulatedMeter& meter_;
};

// One run of kelvara from start-up to Exit, as a new program would make it.
struct RunResult {
    bool finished = false;
    bool interrupted = false;
    std::optional<MeterState> state;
    std::string status;
    std::string log;
    int messagesReceivedAfter = 0;
};

inline RunResult runOnce(sim::SimulatedMeter& meter, const std::string& package,
                         const StopRequest* stop = nullptr) {
    sim::SimVisaLibrary visa(meter);
    RecordingSleeper sleeper;
    StringConsoleLog log;
    CountingKeyWait keys;
    AgreeingPerson person(package, meter);
    Updater updater(visa, sleeper, log, keys, person);
    UpdateWorkflow workflow(updater, person, sleeper);
    workflow.setStopRequest(stop);
    workflow.startUp();
    if (workflow.lastLinkResult() != "disconnect") workflow.select();
    workflow.exit();
    return {workflow.lastRunFinished(),
            workflow.lastRunInterrupted(),
            workflow.lastMeterState(),
            workflow.statusText(),
            log.text(),
            meter.messagesReceived()};
}

// A distinct image per processor and board, so that the wrong one shows in the flash.
inline std::vector<std::uint8_t> imageFor(std::size_t size, std::uint64_t seed) {
    return sim::pseudoRandomImage(size, seed);
}

struct MatrixPackage {
    sim::PackageDescription description;
    // The entries the meter on board 2 must end up holding, per processor.
    std::map<TargetId, sim::EntryDescription> forBoard2;
};

// LPC2148 four frames (so that the walk has a first, a middle and a last frame besides the one
// held back), LPC2103 and panel three frames each; every processor for boards 1 and 2, so that a
// board code read wrong would find a whole set of images, only for the other board. `newer` picks
// versions above the meter's, else an LPC2148 version below.
inline MatrixPackage matrixPackage(bool newer) {
    const std::string lpc2148 = newer ? "01.11" : "01.09";
    MatrixPackage package;
    const std::vector<sim::EntryDescription> entries = {
        {"fw2_main_b_1.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", lpc2148,
         imageFor(4 * 256, 2141)},
        {"fw2_main_b_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", lpc2148,
         imageFor(4 * 256, 2142)},
        {"fw0_aux_b_1.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", imageFor(3 * 256, 2101)},
        {"fw0_aux_b_2.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", imageFor(3 * 256, 2102)},
        {"fw1_panel_b_1.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", imageFor(3 * 32, 11)},
        {"fw1_panel_b_2.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", imageFor(3 * 32, 12)},
    };
    package.description.entries = entries;
    package.forBoard2 = {{TargetId::Lpc2148, entries[1]},
                         {TargetId::Lpc2103, entries[3]},
                         {TargetId::Panel, entries[5]}};
    return package;
}

inline const char* processorName(TargetId target) {
    switch (target) {
        case TargetId::Lpc2148:
            return "LPC2148";
        case TargetId::Lpc2103:
            return "LPC2103";
        case TargetId::Panel:
            return "panel";
    }
    return "?";
}

inline bool sentSwitch(sim::SimulatedMeter& meter) {
    for (const std::string& message : meter.transcript().writes(meter.meterResourceName())) {
        if (message == "syst:update\n") return true;
    }
    return false;
}

inline bool flashUntouched(const sim::SimulatedMeter& meter) {
    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        const sim::FlashMemory& flash = meter.flash(target);
        if (flash.erased || !flash.blocks.empty()) return false;
    }
    return true;
}

// Every block a processor holds is its own image's block for board 2 at that address: a partly
// programmed processor is allowed after a failure, data of another board's image never.
inline void expectOnlyOwnImageData(const sim::SimulatedMeter& meter, const MatrixPackage& package) {
    for (const auto& [target, entry] : package.forBoard2) {
        const auto expected = sim::expectedFlash(entry);
        for (const auto& [address, block] : meter.flash(target).blocks) {
            const auto own = expected.find(address);
            EXPECT_TRUE(own != expected.end() && own->second == block)
                << processorName(target) << " holds data at 0x" << std::hex << address
                << " that is not its image for board 2";
        }
    }
}

// How a processor's flash differs from its image, in a line a person can read ("" when equal).
inline std::string flashDifference(const sim::SimulatedMeter& meter, TargetId target,
                                   const sim::EntryDescription& entry) {
    const auto expected = sim::expectedFlash(entry);
    const auto& blocks = meter.flash(target).blocks;
    if (blocks == expected) return {};
    std::ostringstream out;
    out << processorName(target) << " holds " << blocks.size() << " blocks where " << entry.name
        << " has " << expected.size();
    for (const auto& [address, block] : expected) {
        const auto held = blocks.find(address);
        if (held == blocks.end() || held->second != block) {
            out << "; first difference at 0x" << std::hex << address;
            break;
        }
    }
    return out.str();
}

inline void expectEveryImageExactly(const sim::SimulatedMeter& meter,
                                    const MatrixPackage& package) {
    for (const auto& [target, entry] : package.forBoard2) {
        EXPECT_EQ(flashDifference(meter, target, entry), "");
    }
    EXPECT_TRUE(meter.lpc2148Bootable());
}

inline bool saysFinished(const std::string& status) {
    return status.find("\nmeter update finish.\nPlease restart the meter.") != std::string::npos;
}

// What holds after every run, whatever went wrong in it.
inline void expectHonestOutcome(sim::SimulatedMeter& meter, const MatrixPackage& package,
                                const RunResult& run) {
    const bool switched = sentSwitch(meter);
    EXPECT_EQ(saysFinished(run.status), run.finished) << run.status;
    expectOnlyOwnImageData(meter, package);
    if (run.finished) {
        expectEveryImageExactly(meter, package);
        if (run.state) {
            EXPECT_EQ(*run.state, MeterState::Updated);
        }
    } else if (!switched) {
        EXPECT_TRUE(flashUntouched(meter))
            << "the run stopped before update mode but the flash changed";
        if (run.state) {
            EXPECT_EQ(*run.state, MeterState::Unchanged);
        }
    } else if (run.state) {
        EXPECT_EQ(*run.state, MeterState::UpdateMode);
    }
}

// The fault is gone; a meter that dropped off the bus is plugged in again (its power comes back
// with it), then the update is run again from the start.
inline RunResult runAgainWithoutFault(sim::SimulatedMeter& meter, const std::string& package) {
    meter.config().faults.clear();
    meter.setExchangeHook(nullptr);
    if (meter.mode() == sim::MeterMode::Absent) meter.powerCycle();
    meter.transcript().clear();
    return runOnce(meter, package);
}

}  // namespace kelvara::failsafe
