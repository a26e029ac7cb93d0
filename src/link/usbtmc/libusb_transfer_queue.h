// SPDX-License-Identifier: Apache-2.0
// Bulk transfers started on libusb's asynchronous interface and finished in the order they were
// started. The transfers and the OUT buffers are allocated once, with the queue, and reused for
// every exchange: starting and finishing a transfer allocates nothing of ours.
#pragma once

#include <libusb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/usbtmc/usbtmc_pipe.h"

namespace kelvara::usbtmc {

class LibusbTransferQueue {
  public:
    // A frame's message, the request for its reply and the read of the reply.
    static constexpr std::size_t kCapacity = 3;

    LibusbTransferQueue(libusb_context* context, libusb_device_handle* handle);
    ~LibusbTransferQueue();
    LibusbTransferQueue(const LibusbTransferQueue&) = delete;
    LibusbTransferQueue& operator=(const LibusbTransferQueue&) = delete;

    // Whether the queue could allocate its transfers; a queue that could not starts nothing.
    [[nodiscard]] bool usable() const { return usable_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }

    [[nodiscard]] PipeStatus startOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                      std::uint32_t timeoutMs);
    [[nodiscard]] PipeStatus startIn(std::uint8_t endpoint, std::span<std::uint8_t> bytes,
                                     std::uint32_t timeoutMs);
    [[nodiscard]] PipeResult finishOldest();
    void cancelAll();

  private:
    struct Slot {
        libusb_transfer* transfer = nullptr;
        std::vector<std::uint8_t> outBuffer;  // a copy of what an OUT transfer sends
        int done = 0;                         // set by libusb's callback (the flag it waits on)
    };

    static void LIBUSB_CALL onDone(libusb_transfer* transfer);
    [[nodiscard]] Slot* freeSlot();
    [[nodiscard]] PipeStatus submit(Slot& slot);
    void waitFor(Slot& slot);

    libusb_context* context_;
    libusb_device_handle* handle_;
    std::array<Slot, kCapacity> slots_{};
    std::array<std::size_t, kCapacity> order_{};  // slot indices, oldest first
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool usable_ = true;
};

// libusb's outcome of a finished transfer as a pipe outcome.
[[nodiscard]] PipeStatus pipeStatusOfTransfer(libusb_transfer_status status);

}  // namespace kelvara::usbtmc
