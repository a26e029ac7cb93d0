// SPDX-License-Identifier: Apache-2.0
// The USBTMC and USB488 class requests of the simulated instrument, as host stacks send them on
// the control endpoint: aborts of a bulk transfer with their status checks, device clear, the
// capabilities, the indicator pulse, the status byte, and remote/local control. The interface
// has no interrupt-IN endpoint, so the status byte travels in the control reply itself.
#include <algorithm>
#include <initializer_list>

#include "sim/simulated_meter.h"
#include "sim/usb_device/usbtmc_function.h"

namespace kelvara::sim {

namespace {

// USBTMC_status values.
constexpr std::uint8_t kStatusSuccess = 0x01;
constexpr std::uint8_t kStatusPending = 0x02;
constexpr std::uint8_t kStatusFailed = 0x80;
constexpr std::uint8_t kStatusTransferNotInProgress = 0x81;

// bmRequestType: device to host, class, to the interface or to an endpoint.
constexpr std::uint8_t kToInterface = 0xA1;
constexpr std::uint8_t kToEndpoint = 0xA2;

enum Request : std::uint8_t {
    InitiateAbortBulkOut = 1,
    CheckAbortBulkOutStatus = 2,
    InitiateAbortBulkIn = 3,
    CheckAbortBulkInStatus = 4,
    InitiateClear = 5,
    CheckClearStatus = 6,
    GetCapabilities = 7,
    IndicatorPulse = 64,
    ReadStatusByte = 128,
    RenControl = 160,
    GoToLocal = 161,
    LocalLockout = 162,
};

std::uint8_t requestTypeOf(std::uint8_t request) {
    return request <= CheckAbortBulkInStatus ? kToEndpoint : kToInterface;
}

bool isKnown(std::uint8_t request) {
    switch (request) {
        case InitiateAbortBulkOut:
        case CheckAbortBulkOutStatus:
        case InitiateAbortBulkIn:
        case CheckAbortBulkInStatus:
        case InitiateClear:
        case CheckClearStatus:
        case GetCapabilities:
        case IndicatorPulse:
        case ReadStatusByte:
        case RenControl:
        case GoToLocal:
        case LocalLockout:
            return true;
        default:
            return false;
    }
}

std::optional<std::size_t> put(std::span<std::uint8_t> reply,
                               std::initializer_list<std::uint8_t> bytes) {
    const std::size_t count = std::min<std::size_t>(bytes.size(), reply.size());
    std::copy_n(bytes.begin(), count, reply.begin());
    return count;
}

std::uint8_t byteOf(std::uint32_t value, int index) {
    return static_cast<std::uint8_t>(value >> (8 * index));
}

// USBTMC 1.00 with the indicator pulse; USB488 1.00, whose interface takes REN_CONTROL,
// GO_TO_LOCAL and LOCAL_LOCKOUT (RL1) but neither TRIGGER nor service requests, and whose
// device does not claim the whole SCPI command set.
constexpr std::initializer_list<std::uint8_t> kCapabilities = {
    kStatusSuccess,
    0,
    0x00,
    0x01,  // bcdUSBTMC
    0x04,  // interface: INDICATOR_PULSE accepted; talks and listens
    0x00,  // device: no TermChar in REQUEST_DEV_DEP_MSG_IN
    0,
    0,
    0,
    0,
    0,
    0,
    0x00,
    0x01,  // bcdUSB488
    0x02,  // USB488 interface: REN_CONTROL, GO_TO_LOCAL, LOCAL_LOCKOUT
    0x02,  // USB488 device: RL1
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0};

}  // namespace

std::optional<std::size_t> UsbtmcFunction::classRequest(const SetupPacket& setup,
                                                        std::span<std::uint8_t> reply) {
    if (!isKnown(setup.request)) return std::nullopt;
    if (setup.requestType != requestTypeOf(setup.request)) {
        fault("class request " + std::to_string(setup.request) + " with bmRequestType " +
              std::to_string(setup.requestType));
        return std::nullopt;
    }
    const auto tag = static_cast<std::uint8_t>(setup.value);
    switch (setup.request) {
        case InitiateAbortBulkOut:
            return abortBulkOut(tag, reply);
        case CheckAbortBulkOutStatus:
            return put(reply, {kStatusSuccess, 0, 0, 0, byteOf(abortedOutBytes_, 0),
                               byteOf(abortedOutBytes_, 1), byteOf(abortedOutBytes_, 2),
                               byteOf(abortedOutBytes_, 3)});
        case InitiateAbortBulkIn:
            return abortBulkIn(tag, reply);
        case CheckAbortBulkInStatus:
            // Pending while the short packet that ends the aborted transfer waits to be read.
            if (inPending_) return put(reply, {kStatusPending, 0x01, 0, 0, 0, 0, 0, 0});
            return put(reply, {kStatusSuccess, 0, 0, 0, 0, 0, 0, 0});
        case InitiateClear:
            reset();
            meter_.clear(resourceName_);
            return put(reply, {kStatusSuccess});
        case CheckClearStatus:
            return put(reply, {kStatusSuccess, 0});
        case GetCapabilities:
            return put(reply, kCapabilities);
        case IndicatorPulse:
            ++indicatorPulses_;
            return put(reply, {kStatusSuccess});
        case ReadStatusByte:
            return readStatusByte(tag, reply);
        default:  // REN_CONTROL, GO_TO_LOCAL, LOCAL_LOCKOUT: no front panel to lock
            return put(reply, {kStatusSuccess});
    }
}

std::optional<std::size_t> UsbtmcFunction::abortBulkOut(std::uint8_t tag,
                                                        std::span<std::uint8_t> reply) {
    // Every transfer is taken whole as it arrives: only a message whose last part (EOM) has not
    // come yet is still in progress.
    if (message_.empty()) return put(reply, {kStatusTransferNotInProgress, lastOutTag_});
    if (tag != lastOutTag_) return put(reply, {kStatusFailed, lastOutTag_});
    abortedOutBytes_ = static_cast<std::uint32_t>(message_.size());
    message_.clear();
    return put(reply, {kStatusSuccess, tag});
}

std::optional<std::size_t> UsbtmcFunction::abortBulkIn(std::uint8_t tag,
                                                       std::span<std::uint8_t> reply) {
    if (!waiting_ && !inPending_) return put(reply, {kStatusTransferNotInProgress, tag});
    const bool ours = (waiting_ && waiting_->tag == tag) || (inPending_ && inTag_ == tag);
    if (!ours) return put(reply, {kStatusFailed, waiting_ ? waiting_->tag : inTag_});
    // What is left goes away; a zero-length packet ends the transfer for the host.
    waiting_.reset();
    inTransfer_.clear();
    inSent_ = 0;
    inPending_ = true;
    return put(reply, {kStatusSuccess, tag});
}

std::optional<std::size_t> UsbtmcFunction::readStatusByte(std::uint8_t tag,
                                                          std::span<std::uint8_t> reply) {
    // USB488 leaves bTag values 0, 1 and 128 and up to the device; a host must use 2 to 127.
    if (tag < 2 || tag > 127) {
        fault("READ_STATUS_BYTE bTag " + std::to_string(tag) + " outside 2..127");
        return put(reply, {kStatusFailed, tag, 0});
    }
    return put(reply, {kStatusSuccess, tag, meter_.statusByte(resourceName_)});
}

}  // namespace kelvara::sim
