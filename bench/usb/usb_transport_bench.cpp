// Frames per second through the built-in usb backend and the simulated meter on the emulated USB
// bus, beside the same exchange in process. One programmed frame is a 264-byte message out and a
// 4-byte StatusWord back; the counters show how many USB transfers each took.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "link/usbtmc/usb_visa_library.h"
#include "link/visa_library.h"
#include "platform/sleeper.h"
#include "sim/frame_format.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"
#include "sim/usb_device/simulated_usb_bus.h"

namespace {

using namespace kelvara;

constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
// The frames cycle over this many blocks, so the simulated flash stops growing.
constexpr std::uint32_t kDistinctBlocks = 256;

sim::MeterConfig bootloaderMeter() {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = false;
    return config;
}

std::vector<std::vector<std::uint8_t>> lpc2148Frames() {
    const sim::FrameLayout layout = sim::frameLayout(TargetId::Lpc2148);
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> data(layout.dataLength);
    for (std::uint32_t k = 0; k < kDistinctBlocks; ++k) {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(k * 7 + i);
        std::vector<std::uint8_t> frame(layout.frameLength());
        sim::encodeFrame(TargetId::Lpc2148,
                         layout.startAddress + k * static_cast<std::uint32_t>(layout.dataLength),
                         data, frame);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Opens the meter, erases the LPC2148 and sends frames until the benchmark has its figure.
void programFrames(benchmark::State& state, VisaLibrary& visa) {
    ViSession rm = 0;
    ViSession vi = 0;
    if (visa.viOpenDefaultRM(&rm) != VI_SUCCESS ||
        visa.viOpen(rm, kMeter, VI_NULL, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("cannot open the meter");
        return;
    }
    (void)visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    std::array<ViByte, 100> reply{};
    ViUInt32 count = 0;
    const std::string erase = "erase_m0917\n";
    (void)visa.viWrite(vi, reinterpret_cast<ViConstBuf>(erase.data()),
                       static_cast<ViUInt32>(erase.size()), &count);
    (void)visa.viRead(vi, reply.data(), 100, &count);

    const auto frames = lpc2148Frames();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& frame = frames[next];
        next = (next + 1) % frames.size();
        (void)visa.viWrite(vi, frame.data(), static_cast<ViUInt32>(frame.size()), &count);
        const ViStatus status = visa.viRead(vi, reply.data(), 100, &count);
        if (status != VI_SUCCESS || count != 4 || reply[1] != 0x02) {
            state.SkipWithError("a frame was not accepted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    (void)visa.viClose(rm);
}

void BM_FrameOverSimulatedUsb(benchmark::State& state) {
    sim::SimulatedMeter meter(bootloaderMeter());
    meter.transcript().setEnabled(false);
    sim::SimulatedUsbBus bus(meter);
    if (!bus.ready()) {
        state.SkipWithError(bus.error().c_str());
        return;
    }
    RealSleeper sleeper;
    usbtmc::UsbBackendOptions options;
    options.sleeper = &sleeper;
    std::string error;
    auto visa = usbtmc::openUsbVisaLibrary(error, options);
    if (!visa) {
        state.SkipWithError(error.c_str());
        return;
    }
    bus.resetTraffic();
    programFrames(state, *visa);
    const sim::UsbTraffic traffic = bus.traffic(kMeter);
    // The opening, the erase and the clear-free setup take 2 bulk-OUT, 1 bulk-IN and the
    // descriptor reads; the rest is per frame.
    const double frames = static_cast<double>(state.iterations());
    state.counters["bulk-out/frame"] = (traffic.bulkOut - 2) / frames;
    state.counters["bulk-in/frame"] = (traffic.bulkIn - 1) / frames;
    state.counters["faults"] = static_cast<double>(bus.protocolFaults().size());
}
// The device answers on umockdev's worker thread: only wall-clock time tells the whole cost.
BENCHMARK(BM_FrameOverSimulatedUsb)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_FrameInProcess(benchmark::State& state) {
    sim::SimulatedMeter meter(bootloaderMeter());
    meter.transcript().setEnabled(false);
    sim::SimVisaLibrary visa(meter);
    programFrames(state, visa);
}
BENCHMARK(BM_FrameInProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
