// SPDX-License-Identifier: Apache-2.0
// The USB side of one claimed USBTMC interface, as the USBTMC channel needs it: one bulk pipe
// each way and class requests on the default control pipe. The libusb backend implements it;
// the framing tests drive the channel through a scripted pipe of raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/usbtmc/usbtmc_framing.h"

namespace kelvara::usbtmc {

// The most data one bulk transfer carries either way; longer messages go out in several
// transfers, longer replies are asked for in several requests.
inline constexpr std::uint32_t kMaxTransferData = 4096;

enum class PipeStatus {
    Ok,
    Timeout,  // nothing (or not everything) moved before the timeout
    Gone,     // the device left the bus
    Stall,    // the endpoint halted
    Failed,   // any other transfer error
};

struct PipeResult {
    PipeStatus status = PipeStatus::Ok;
    std::size_t count = 0;  // bytes moved, also when the transfer ended in a timeout
};

struct PipeEndpoints {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t bulkOut = 0;  // endpoint addresses as on the wire (IN with bit 7 set)
    std::uint8_t bulkIn = 0;
    std::uint16_t bulkInMaxPacket = 64;
};

class UsbtmcPipe {
  public:
    virtual ~UsbtmcPipe() = default;
    UsbtmcPipe() = default;
    UsbtmcPipe(const UsbtmcPipe&) = delete;
    UsbtmcPipe& operator=(const UsbtmcPipe&) = delete;

    // Timeouts are in milliseconds and always above 0: the channel never waits without one.
    [[nodiscard]] virtual PipeResult bulkOut(std::span<const std::uint8_t> bytes,
                                             std::uint32_t timeoutMs) = 0;
    // One bulk-IN read into bytes; a count below bytes.size() means a short packet ended it.
    [[nodiscard]] virtual PipeResult bulkIn(std::span<std::uint8_t> bytes,
                                            std::uint32_t timeoutMs) = 0;
    // One class request; the reply lands in reply (at most setup.length bytes).
    [[nodiscard]] virtual PipeResult control(const ControlSetup& setup,
                                             std::span<std::uint8_t> reply,
                                             std::uint32_t timeoutMs) = 0;
    [[nodiscard]] virtual PipeStatus clearHalt(std::uint8_t endpoint) = 0;
    [[nodiscard]] virtual PipeEndpoints endpoints() const = 0;

    // Bulk transfers started without waiting, so that a message, the request for its reply and
    // the read of that reply share the bus's frames instead of waiting one after another. A pipe
    // that cannot (the default) answers false and the channel waits for each transfer.
    [[nodiscard]] virtual bool startsTransfers() const { return false; }
    // Starts a bulk-OUT transfer of a copy of bytes (at most kMaxStartedOut of them). Ok once it
    // is on its way; Gone or Failed when it could not be started.
    [[nodiscard]] virtual PipeStatus startBulkOut(std::span<const std::uint8_t> /*bytes*/,
                                                  std::uint32_t /*timeoutMs*/) {
        return PipeStatus::Failed;
    }
    // Starts one bulk-IN read into bytes, which must stay as they are until it is finished.
    [[nodiscard]] virtual PipeStatus startBulkIn(std::span<std::uint8_t> /*bytes*/,
                                                 std::uint32_t /*timeoutMs*/) {
        return PipeStatus::Failed;
    }
    // Waits for the oldest started transfer and gives its outcome, as bulkOut or bulkIn would.
    [[nodiscard]] virtual PipeResult finishStarted() { return {PipeStatus::Failed, 0}; }
    // Cancels every started transfer not finished yet and waits until each is back.
    virtual void cancelStarted() {}
    [[nodiscard]] virtual bool anyStarted() const { return false; }
};

// The longest bulk-OUT transfer a pipe takes a copy of when it starts it: one header and the
// most data the channel puts in one transfer.
inline constexpr std::size_t kMaxStartedOut = kHeaderLength + kMaxTransferData;

}  // namespace kelvara::usbtmc
