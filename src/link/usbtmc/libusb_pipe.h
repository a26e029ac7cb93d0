// The USBTMC pipe over a claimed libusb interface: synchronous bulk and control transfers,
// with libusb's outcomes folded into the few the channel tells apart.
#pragma once

#include <libusb.h>

#include "link/usbtmc/usbtmc_pipe.h"

namespace kelvara::usbtmc {

class LibusbPipe final : public UsbtmcPipe {
  public:
    // The handle stays owned by the caller and must outlive the pipe.
    LibusbPipe(libusb_device_handle* handle, PipeEndpoints endpoints)
        : handle_(handle), endpoints_(endpoints) {}

    PipeResult bulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult bulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult control(const ControlSetup& setup, std::span<std::uint8_t> reply,
                       std::uint32_t timeoutMs) override;
    PipeStatus clearHalt(std::uint8_t endpoint) override;
    [[nodiscard]] PipeEndpoints endpoints() const override { return endpoints_; }

  private:
    libusb_device_handle* handle_;
    PipeEndpoints endpoints_;
};

// libusb's error codes as pipe outcomes.
[[nodiscard]] PipeStatus pipeStatusOf(int libusbError);

}  // namespace kelvara::usbtmc
