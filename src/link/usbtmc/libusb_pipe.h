// SPDX-License-Identifier: Apache-2.0
// The USBTMC pipe over a claimed libusb interface: synchronous bulk and control transfers, and
// bulk transfers started back to back on libusb's asynchronous interface, with libusb's outcomes
// folded into the few the channel tells apart.
#pragma once

#include <libusb.h>

#include <memory>

#include "link/usbtmc/libusb_transfer_queue.h"
#include "link/usbtmc/usbtmc_pipe.h"

namespace kelvara::usbtmc {

class LibusbPipe final : public UsbtmcPipe {
  public:
    // The handle stays owned by the caller and must outlive the pipe. With the context the
    // pipe also starts transfers without waiting.
    LibusbPipe(libusb_device_handle* handle, PipeEndpoints endpoints,
               libusb_context* context = nullptr);

    PipeResult bulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult bulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult control(const ControlSetup& setup, std::span<std::uint8_t> reply,
                       std::uint32_t timeoutMs) override;
    PipeStatus clearHalt(std::uint8_t endpoint) override;
    [[nodiscard]] PipeEndpoints endpoints() const override { return endpoints_; }

    [[nodiscard]] bool startsTransfers() const override { return started_ != nullptr; }
    PipeStatus startBulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeStatus startBulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult finishStarted() override;
    void cancelStarted() override;
    [[nodiscard]] bool anyStarted() const override;

  private:
    libusb_device_handle* handle_;
    PipeEndpoints endpoints_;
    std::unique_ptr<LibusbTransferQueue> started_;
};

// libusb's error codes as pipe outcomes.
[[nodiscard]] PipeStatus pipeStatusOf(int libusbError);

}  // namespace kelvara::usbtmc
