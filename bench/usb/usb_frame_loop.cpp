// SPDX-License-Identifier: Apache-2.0
// The frame loop of the USB transport benchmark as a program of its own, so that it runs under
// `kelvara-sim usb` exactly as its pyvisa-py twin does (bench/usb/pyvisa_frame_loop.py): the
// built-in usb backend erases the LPC2148, then sends frames (a 264-byte message, a read of up to
// 100 bytes) for the time given. It prints the frames per second it reached, the heap
// allocations its thread made per frame, and, given the bus's pace and the meter's time per
// frame the run was started with, the ceiling of that model.
// Usage: usb_frame_loop SECONDS [full-speed|high-speed FRAME_WRITE_MS]
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <libusb.h>

#include "bench/usb/allocation_counter.h"
#include "bench/usb/benchmark_frames.h"
#include "bench/usb/frame_ceiling.h"
#include "link/usbtmc/usb_visa_library.h"
#include "platform/sleeper.h"
#include "sim/frame_format.h"

namespace {

using namespace kelvara;

constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
using bench::lpc2148Frames;

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    RealSleeper sleeper;
    usbtmc::UsbBackendOptions options;
    options.sleeper = &sleeper;
    std::string error;
    auto visa = usbtmc::openUsbVisaLibrary(error, options);
    ViSession rm = 0;
    ViSession vi = 0;
    if (!visa || visa->viOpenDefaultRM(&rm) != VI_SUCCESS ||
        visa->viOpen(rm, kMeter, VI_NULL, 0, &vi) != VI_SUCCESS) {
        std::fprintf(stderr, "cannot open the meter %s\n", error.c_str());
        return 1;
    }
    (void)visa->viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    std::array<ViByte, 100> reply{};
    ViUInt32 count = 0;
    const std::string erase = "erase_m0917\n";
    (void)visa->viWrite(vi, reinterpret_cast<ViConstBuf>(erase.data()),
                        static_cast<ViUInt32>(erase.size()), &count);
    (void)visa->viRead(vi, reply.data(), 100, &count);

    const auto frames = lpc2148Frames();
    long sent = 0;
    // libusb's own allocations are counted apart from ours.
    const bench::AllocationCount allocations(
        reinterpret_cast<const void*>(&libusb_submit_transfer));
    const auto started = std::chrono::steady_clock::now();
    std::chrono::duration<double> took{};
    while (took.count() < seconds) {
        const auto& frame = frames[static_cast<std::size_t>(sent) % frames.size()];
        (void)visa->viWrite(vi, frame.data(), static_cast<ViUInt32>(frame.size()), &count);
        const ViStatus status = visa->viRead(vi, reply.data(), 100, &count);
        if (status != VI_SUCCESS || count != 4 || reply[1] != 0x02) {
            std::fprintf(stderr, "a frame was not accepted\n");
            return 1;
        }
        ++sent;
        took = std::chrono::steady_clock::now() - started;
    }
    const auto perFrame = [sent](std::uint64_t made) {
        return static_cast<double>(made) / static_cast<double>(sent);
    };
    std::printf(
        "kelvara frames/s %.1f (%ld frames), allocations/frame %.2f, of them in libusb %.2f\n",
        static_cast<double>(sent) / took.count(), sent, perFrame(allocations.sinceStart()),
        perFrame(allocations.inLibrarySinceStart()));
    if (argc > 3) {
        const auto pace = sim::usbBusSpeedNamed(argv[2]).value_or(sim::UsbBusSpeed::Instant);
        const auto frameWriteMs = static_cast<std::uint32_t>(std::atoi(argv[3]));
        std::printf("ceiling frames/s %.1f\n", bench::ceilingFramesPerSecond(pace, frameWriteMs));
    }
    (void)visa->viClose(rm);
    return 0;
}
