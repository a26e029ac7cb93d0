// The USB side of one claimed USBTMC interface, as the USBTMC channel needs it: one bulk pipe
// each way and class requests on the default control pipe. The libusb backend implements it;
// the framing tests drive the channel through a scripted pipe of raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/usbtmc/usbtmc_framing.h"

namespace kelvara::usbtmc {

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
};

}  // namespace kelvara::usbtmc
