// SPDX-License-Identifier: Apache-2.0
// The simulated meter, and the instruments beside it, as USB devices speaking USBTMC on an
// emulated bus (umockdev): libusb in this process, or in a child started with the bus's
// environment, finds and drives them like real hardware. When the meter leaves the bus (switch
// to its bootloader, power cycle, unplug) its device disappears and, unless unplugged, comes back
// under a new device number.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/usb_device/bus_timing.h"

namespace kelvara::sim {

class SimulatedMeter;

// USB transfers the host submitted to one instrument.
struct UsbTraffic {
    int bulkOut = 0;
    int bulkIn = 0;
    int control = 0;
};

struct UsbBusOptions {
    // As on a Linux host with the usbtmc kernel module: a kernel driver holds every instrument's
    // interface until a program detaches it, and takes it back when the program lets go.
    bool kernelDriverBound = false;
};

// How fast the bus goes.
struct UsbBusPace {
    // When absent, the meter's scenario decides (`timing.usbBus`); without one the bus answers at
    // once.
    std::optional<UsbBusSpeed> speed;
    // The Sleeper the meter was built with, when the meter's own time should hold its replies
    // back on a paced bus rather than block the bus.
    MeterTime* meterTime = nullptr;
};

class SimulatedUsbBus {
  public:
    // The meter must outlive the bus. Check ready() before use.
    explicit SimulatedUsbBus(SimulatedMeter& meter, UsbBusOptions options = {},
                             UsbBusPace pace = {});
    ~SimulatedUsbBus();
    SimulatedUsbBus(const SimulatedUsbBus&) = delete;
    SimulatedUsbBus& operator=(const SimulatedUsbBus&) = delete;

    [[nodiscard]] bool ready() const;
    [[nodiscard]] std::string error() const;

    // The emulated /sys and /dev; a child process sees the bus with this as UMOCKDEV_DIR and
    // libumockdev-preload.so.0 preloaded.
    [[nodiscard]] std::string rootDirectory() const;

    // The meter is served from umockdev's worker thread: reach it only through here while the
    // bus runs. The bus follows the meter onto and off the bus afterwards.
    void withMeter(const std::function<void(SimulatedMeter&)>& action);

    [[nodiscard]] UsbTraffic traffic(const std::string& resourceName) const;
    // Whether the kernel driver holds the instrument's interface now.
    [[nodiscard]] bool kernelDriverBound(const std::string& resourceName) const;
    void resetTraffic();

    // The meter keeps back its reply to the first message for which `when` holds (the exchange's
    // number from 1, and its bytes), as a meter busy with a long erase does: the program that
    // sent it waits in its read until resume(), while other programs go on using the bus. What a
    // test does at that moment (start a second program, send a signal) happens in step with the
    // exchanges, not with a clock.
    void pauseWhen(std::function<bool(int exchange, std::string_view message)> when);
    // Blocks until the meter has paused; false when it did not within `limit`, a safety bound
    // for a test whose program ended before the exchange came.
    [[nodiscard]] bool waitUntilPaused(std::chrono::milliseconds limit);
    void resume();

    // Every breach of the USBTMC framing the simulated devices saw from the host.
    [[nodiscard]] std::vector<std::string> protocolFaults() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvara::sim
