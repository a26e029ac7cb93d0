// SPDX-License-Identifier: Apache-2.0
#include "sim/usb_device/bus_timing.h"

#include <algorithm>

namespace kelvara::sim {

namespace {

using namespace std::chrono_literals;

// Per packet beyond its data: token packet, data PID and CRC, handshake, sync fields, end of
// packet and the gaps between them — about 13 byte times on a bulk transaction.
constexpr std::size_t kPacketOverheadBytes = 13;

}  // namespace

std::optional<UsbBusSpeed> usbBusSpeedNamed(std::string_view name) {
    if (name == "off") return UsbBusSpeed::Instant;
    if (name == "full-speed") return UsbBusSpeed::Full;
    if (name == "high-speed") return UsbBusSpeed::High;
    return std::nullopt;
}

const char* usbBusSpeedName(UsbBusSpeed speed) {
    switch (speed) {
        case UsbBusSpeed::Full:
            return "full-speed";
        case UsbBusSpeed::High:
            return "high-speed";
        case UsbBusSpeed::Instant:
            break;
    }
    return "off";
}

// Instant leaves framePeriod_, bitsPerSecond_ and maxPacket_ at zero, so every method below tests
// enabled() before dividing by them.
BusTiming::BusTiming(UsbBusSpeed speed, Clock::time_point epoch)
    : speed_(speed), epoch_(epoch), wireFreeAt_(epoch) {
    switch (speed) {
        case UsbBusSpeed::Full:
            framePeriod_ = 1ms;
            bitsPerSecond_ = 12'000'000;
            maxPacket_ = 64;
            break;
        case UsbBusSpeed::High:
            framePeriod_ = 125us;
            bitsPerSecond_ = 480'000'000;
            maxPacket_ = 512;
            break;
        case UsbBusSpeed::Instant:
            break;
    }
}

BusTiming::Duration BusTiming::wireTime(std::size_t bytes) const {
    if (!enabled()) return Duration::zero();
    // A zero-length transfer still sends one (empty) packet.
    const std::size_t packets = std::max<std::size_t>(1, (bytes + maxPacket_ - 1) / maxPacket_);
    const std::uint64_t bits = (bytes + packets * kPacketOverheadBytes) * 8;
    return Duration(bits * 1'000'000'000ULL / bitsPerSecond_);
}

// Rounds up to a whole frame. At full speed, t at epoch + 2.3 ms gives frames = 3 and epoch + 3
// ms, while a t exactly on a boundary stays put. Times at or before epoch map to epoch.
BusTiming::Clock::time_point BusTiming::frameBoundaryAfter(Clock::time_point t) const {
    if (!enabled() || t <= epoch_) return enabled() ? epoch_ : t;
    const auto since = std::chrono::duration_cast<Duration>(t - epoch_);
    const auto frames = (since.count() + framePeriod_.count() - 1) / framePeriod_.count();
    return epoch_ + Duration(frames * framePeriod_.count());
}

// wireFreeAt_ queues transfers. Two 100-byte full-speed transfers both ready at epoch cross at 84
// µs and 168 µs, and both complete at epoch + 1 ms.
BusTiming::Slot BusTiming::schedule(Clock::time_point ready, std::size_t bytes) {
    if (!enabled()) return {ready, ready};
    const Clock::time_point start = std::max(ready, wireFreeAt_);
    const Clock::time_point crossed = start + wireTime(bytes);
    wireFreeAt_ = crossed;
    return {crossed, frameBoundaryAfter(crossed)};
}

}  // namespace kelvara::sim
