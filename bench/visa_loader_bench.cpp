// SPDX-License-Identifier: Apache-2.0
// What the run-time VISA loader costs. The same frame exchange (one write of a 264-byte
// programming frame, one read of the 4-byte status word) runs against the simulated meter in
// process (SimVisaLibrary called directly) and through its VISA shared library loaded at run
// time (loadVisaLibrary), which adds the C call through a bound pointer and the library's lock.
// A call that does no work (closing a handle that was never issued) isolates that per-call
// cost. At the end the loader's overhead per call and per exchange is printed, in CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/visa_library.h"
#include "link/visa_loader.h"
#include "platform/shared_library.h"
#include "sim/frame_format.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"
#include "sim/visa_export/test_hooks.h"

namespace kelvara {
namespace {

constexpr const char* kMeterName = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
constexpr ViUInt32 kReadCount = 100;
constexpr ViObject kNeverIssued = 0xDEAD;

sim::MeterConfig bootloaderMeter() {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    return config;
}

// A meter in its bootloader with the LPC2148 erased, so every frame is answered with 4 bytes.
struct ExchangeRig {
    VisaLibrary* visa = nullptr;
    ViSession manager = 0;
    ViSession meter = 0;
    std::vector<ViByte> frame;
    std::vector<ViByte> reply = std::vector<ViByte>(kReadCount);

    [[nodiscard]] bool start(VisaLibrary& library) {
        visa = &library;
        if (visa->viOpenDefaultRM(&manager) != VI_SUCCESS) return false;
        if (visa->viOpen(manager, kMeterName, VI_NULL, 0, &meter) != VI_SUCCESS) return false;
        ViUInt32 count = 0;
        (void)visa->viWrite(meter, reinterpret_cast<ViConstBuf>("erase_m0917\n"), 12, &count);
        if (visa->viRead(meter, reply.data(), kReadCount, &count) != VI_SUCCESS || count != 4)
            return false;
        const auto layout = sim::frameLayout(TargetId::Lpc2148);
        const std::vector<std::uint8_t> data(layout.dataLength, 0x5A);
        frame.resize(layout.frameLength());
        sim::encodeFrame(TargetId::Lpc2148, layout.startAddress, data, frame);
        return true;
    }

    [[nodiscard]] bool exchange() {
        ViUInt32 count = 0;
        (void)visa->viWrite(meter, frame.data(), static_cast<ViUInt32>(frame.size()), &count);
        return visa->viRead(meter, reply.data(), kReadCount, &count) == VI_SUCCESS && count == 4;
    }
};

// The in-process library, or the loaded one with the meter inside it set up the same way.
struct Backend {
    std::unique_ptr<sim::SimulatedMeter> ownMeter;
    std::unique_ptr<VisaLibrary> visa;
    SharedLibrary hooks;
    std::string error;
};

Backend inProcess() {
    Backend backend;
    backend.ownMeter = std::make_unique<sim::SimulatedMeter>(bootloaderMeter());
    backend.ownMeter->transcript().setEnabled(false);
    backend.visa = std::make_unique<sim::SimVisaLibrary>(*backend.ownMeter);
    return backend;
}

Backend loaded() {
    Backend backend;
    backend.visa = loadVisaLibrary(KELVARA_SIM_VISA_PATH, backend.error);
    if (!backend.visa) return backend;
    backend.hooks = SharedLibrary::open(KELVARA_SIM_VISA_PATH, backend.error);
    auto* reset = reinterpret_cast<KelvaraSimResetHook*>(
        backend.hooks.symbol(sim::visa_export::kResetHookName, backend.error));
    auto* meter = reinterpret_cast<KelvaraSimMeterHook*>(
        backend.hooks.symbol(sim::visa_export::kMeterHookName, backend.error));
    const sim::MeterConfig config = bootloaderMeter();
    if (reset == nullptr || meter == nullptr || reset(&config) != 1) {
        backend.visa.reset();
        if (backend.error.empty()) backend.error = "the simulated VISA library did not start";
        return backend;
    }
    meter()->transcript().setEnabled(false);  // recording would allocate for every frame
    return backend;
}

using MakeBackend = Backend (*)();

void frameExchange(benchmark::State& state, MakeBackend make) {
    Backend backend = make();
    ExchangeRig rig;
    if (!backend.visa || !rig.start(*backend.visa)) {
        state.SkipWithError(("cannot set up the meter: " + backend.error).c_str());
        return;
    }
    for (auto _ : state) {
        if (!rig.exchange()) {
            state.SkipWithError("a frame was not answered with 4 bytes");
            return;
        }
    }
    state.counters["exchanges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 264);
}

void emptyCall(benchmark::State& state, MakeBackend make) {
    Backend backend = make();
    if (!backend.visa) {
        state.SkipWithError(backend.error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(backend.visa->viClose(kNeverIssued));
}

BENCHMARK_CAPTURE(frameExchange, InProcess, &inProcess);
BENCHMARK_CAPTURE(frameExchange, Loaded, &loaded);
BENCHMARK_CAPTURE(emptyCall, InProcess, &inProcess);
BENCHMARK_CAPTURE(emptyCall, Loaded, &loaded);

// Prints the usual table, then the difference between each loaded run and its in-process twin.
class OverheadReporter final : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a log file stays plain text.
    OverheadReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With repetitions, the mean stands for the benchmark; without, its only run does.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            // CPU time: other work on the machine inflates wall time, not the cost of a call.
            nanoseconds_[run.run_name.str()] =
                run.GetAdjustedCPUTime() * perUnitToNanoseconds(run.time_unit);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printDifference("frameExchange", "per exchange (two calls)");
        printDifference("emptyCall", "per call");
    }

  private:
    static double perUnitToNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1.0;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kSecond:
                return 1e9;
        }
        return 1.0;
    }

    void printDifference(const std::string& name, const char* what) {
        const auto local = nanoseconds_.find(name + "/InProcess");
        const auto remote = nanoseconds_.find(name + "/Loaded");
        if (local == nanoseconds_.end() || remote == nanoseconds_.end()) return;
        std::printf(
            "loader overhead %s: %.1f ns of CPU time (in process %.1f ns, loaded %.1f ns)\n", what,
            remote->second - local->second, local->second, remote->second);
    }

    std::map<std::string, double> nanoseconds_;
};

}  // namespace
}  // namespace kelvara

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kelvara::OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
