// SPDX-License-Identifier: Apache-2.0
// One USBTMC conversation with an instrument over a pipe: messages out, replies in, device clear,
// and the aborts that keep the next exchange clean after a timeout. It maps every outcome onto
// the VISA statuses the instrument link expects. Buffers are sized once, when the channel is
// made; no exchange allocates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/usbtmc/usbtmc_framing.h"
#include "link/usbtmc/usbtmc_pipe.h"
#include "link/visa_types.h"

namespace kelvara {
class Sleeper;
}

namespace kelvara::usbtmc {

// Class requests and their status polls never wait longer than this each.
inline constexpr std::uint32_t kControlTimeoutMs = 1000;
// Pause between two polls of a pending clear or abort.
inline constexpr std::uint32_t kStatusPollMs = 10;
// Reading out what a device still holds after an abort or clear: a short wait per read.
inline constexpr std::uint32_t kDrainTimeoutMs = 100;

struct IoResult {
    ViStatus status = VI_SUCCESS;
    ViUInt32 count = 0;
};

class UsbtmcChannel {
  public:
    UsbtmcChannel(UsbtmcPipe& pipe, Sleeper& sleeper);
    // A message still on its way is waited for, never cut off.
    ~UsbtmcChannel();
    UsbtmcChannel(const UsbtmcChannel&) = delete;
    UsbtmcChannel& operator=(const UsbtmcChannel&) = delete;

    // VI_ATTR_TMO_VALUE: VI_TMO_IMMEDIATE still waits one millisecond (the USB layer takes 0 as
    // "forever"); VI_TMO_INFINITE waits as long as it takes.
    void setTimeout(ViUInt32 timeoutMs) { timeoutMs_ = timeoutMs; }

    // One whole message, EOM on its last transfer. A new message drops what is left of the last
    // reply. A timeout aborts the bulk-OUT transfer and gives VI_ERROR_TMO.
    // On a pipe that starts transfers, a message of one transfer is only started: the write
    // returns once it is on its way, and the next operation waits for it. A read then starts the
    // request for the reply and the reply's read right behind it, so that the three share the
    // bus's frames; a message that fails there fails that read, with the same abort as here.
    [[nodiscard]] IoResult write(std::span<const std::uint8_t> message);

    // Up to out.size() bytes of the reply: VI_SUCCESS at the end of the message,
    // VI_SUCCESS_MAX_CNT when out filled first (the rest waits for the next read), VI_ERROR_TMO
    // after the timeout (the bulk-IN transfer is aborted first), VI_ERROR_CONN_LOST once the
    // device has left the bus, VI_ERROR_IO for a reply that breaks the protocol.
    [[nodiscard]] IoResult read(std::span<std::uint8_t> out);

    // Device clear: INITIATE_CLEAR, CHECK_CLEAR_STATUS until done (bounded), then the halt of
    // bulk OUT is cleared. Drops what is left of the last reply.
    [[nodiscard]] ViStatus clear();

    [[nodiscard]] bool connectionLost() const { return lost_; }

  private:
    struct Deadline;

    [[nodiscard]] ViStatus toViStatus(PipeStatus status);
    [[nodiscard]] static std::uint32_t pipeTimeout(const Deadline& deadline);
    [[nodiscard]] ViStatus sendTransfer(std::span<const std::uint8_t> bytes, std::uint8_t tag,
                                        const Deadline& deadline);
    [[nodiscard]] ViStatus settleSent(const PipeResult& result, std::uint8_t tag);
    // A bulk-IN read already started and finished is handed in as `first`.
    [[nodiscard]] ViStatus receiveTransfer(std::uint8_t tag, std::uint32_t asked,
                                           std::span<std::uint8_t> out, ViUInt32& got,
                                           const Deadline& deadline,
                                           const PipeResult* first = nullptr);
    [[nodiscard]] bool startWrite(std::span<const std::uint8_t> message, const Deadline& deadline);
    // Waits for a started message and gives its status (VI_SUCCESS when none was started).
    ViStatus settleStartedWrite();
    // The first request of a read right behind a started message, all three transfers on their
    // way together; the read's outcome so far.
    [[nodiscard]] ViStatus exchangeBehindWrite(std::uint8_t tag, std::uint32_t asked,
                                               std::span<std::uint8_t> out, ViUInt32& got,
                                               const Deadline& deadline);
    [[nodiscard]] std::size_t readLength(std::uint32_t asked) const;
    // Copies what fits of a read's data into the caller's buffer and keeps the rest for the next
    // read, unless the surplus overflowed already; answers whether the surplus is still whole.
    [[nodiscard]] bool deliver(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                               ViUInt32& got, bool surplusWhole);
    void keepSurplus(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::size_t takeSurplus(std::span<std::uint8_t> out);
    void dropSurplus();
    void abortBulkIn(std::uint8_t tag);
    void abortBulkOut(std::uint8_t tag);
    void drainBulkIn();
    // Sends a class request and returns its USBTMC_status, or 0 when the request itself failed.
    [[nodiscard]] std::uint8_t classRequest(const ControlSetup& setup,
                                            std::span<std::uint8_t> reply);

    UsbtmcPipe& pipe_;
    Sleeper& sleeper_;
    PipeEndpoints endpoints_;
    ViUInt32 timeoutMs_ = 2000;
    TagSequence tags_;
    InTransfer transfer_;
    bool lost_ = false;
    // A message started and not waited for yet, and the bTag of its transfer.
    bool writeStarted_ = false;
    std::uint8_t startedTag_ = 0;
    std::vector<std::uint8_t> outBuffer_;
    std::vector<std::uint8_t> inBuffer_;
    // Reply bytes a device sent beyond what the caller asked for, and whether the message ended
    // right after them.
    std::vector<std::uint8_t> surplus_;
    std::size_t surplusBegin_ = 0;
    std::size_t surplusEnd_ = 0;
    bool surplusEndsMessage_ = false;
};

}  // namespace kelvara::usbtmc
