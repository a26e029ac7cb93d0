// SPDX-License-Identifier: Apache-2.0
// Frames per second through the built-in usb backend and the simulated meter on the emulated USB
// bus, beside the same exchange in process. One programmed frame is a 264-byte message out and a
// 4-byte StatusWord back; the counters show how many USB transfers each took and how many heap
// allocations the programming thread made per frame. Arguments: the bus's pace (0 answers at
// once, 1 full speed, 2 high speed) and the meter's own time per frame in ms; with a pace, the
// ceiling is the rate the bus and the meter allow when nothing waits on the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include "bench/usb/allocation_counter.h"
#include "bench/usb/benchmark_frames.h"
#include "bench/usb/frame_ceiling.h"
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
using bench::lpc2148Frames;

sim::MeterConfig bootloaderMeter(std::uint32_t frameWriteMs = 0) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = false;
    config.timing.enabled = true;
    config.timing.frameWriteMs = frameWriteMs;
    return config;
}

sim::UsbBusSpeed paceOf(std::int64_t argument) {
    if (argument == 1) return sim::UsbBusSpeed::Full;
    if (argument == 2) return sim::UsbBusSpeed::High;
    return sim::UsbBusSpeed::Instant;
}

// Opens the meter, erases the LPC2148 and sends frames until the benchmark has its figure.
// Returns the frames per second it measured.
double programFrames(benchmark::State& state, VisaLibrary& visa) {
    ViSession rm = 0;
    ViSession vi = 0;
    if (visa.viOpenDefaultRM(&rm) != VI_SUCCESS ||
        visa.viOpen(rm, kMeter, VI_NULL, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("cannot open the meter");
        return 0;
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
    // libusb's own allocations are counted apart from ours.
    const bench::AllocationCount allocations(
        reinterpret_cast<const void*>(&libusb_submit_transfer));
    const auto started = std::chrono::steady_clock::now();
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
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations.sinceStart()) /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    (void)visa.viClose(rm);
    return static_cast<double>(state.iterations()) / took.count();
}

void BM_FrameOverSimulatedUsb(benchmark::State& state) {
    const sim::UsbBusSpeed pace = paceOf(state.range(0));
    const auto frameWriteMs = static_cast<std::uint32_t>(state.range(1));
    sim::MeterTime meterTime;
    sim::SimulatedMeter meter(bootloaderMeter(frameWriteMs), &meterTime);
    meter.transcript().setEnabled(false);
    sim::UsbBusPace busPace;
    busPace.speed = pace;
    busPace.meterTime = &meterTime;
    sim::SimulatedUsbBus bus(meter, {}, busPace);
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
    const double rate = programFrames(state, *visa);
    const sim::UsbTraffic traffic = bus.traffic(kMeter);
    // The opening, the erase and the clear-free setup take 2 bulk-OUT, 1 bulk-IN and the
    // descriptor reads; the rest is per frame.
    const double frames = static_cast<double>(state.iterations());
    state.counters["bulk-out/frame"] = (traffic.bulkOut - 2) / frames;
    state.counters["bulk-in/frame"] = (traffic.bulkIn - 1) / frames;
    state.counters["faults"] = static_cast<double>(bus.protocolFaults().size());
    if (pace != sim::UsbBusSpeed::Instant) {
        const double ceiling = bench::ceilingFramesPerSecond(pace, frameWriteMs);
        state.counters["ceiling frames/s"] = ceiling;
        state.counters["% of ceiling"] = 100.0 * rate / ceiling;
    }
}
// The device answers on umockdev's worker thread: only wall-clock time tells the whole cost.
BENCHMARK(BM_FrameOverSimulatedUsb)
    ->ArgNames({"pace", "meterMs"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_FrameInProcess(benchmark::State& state) {
    sim::SimulatedMeter meter(bootloaderMeter());
    meter.transcript().setEnabled(false);
    sim::SimVisaLibrary visa(meter);
    (void)programFrames(state, visa);
}
BENCHMARK(BM_FrameInProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
