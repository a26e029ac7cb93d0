// SPDX-License-Identifier: Apache-2.0
// Bytes for the USBTMC tests: hex spelled out as on the wire, and a scripted pipe that stands
// in for the USB device at the level of raw transfers.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/usbtmc/usbtmc_pipe.h"

namespace kelvara::usbtmc::testing {

using Bytes = std::vector<std::uint8_t>;

// "02 01 FE 00" -> {0x02, 0x01, 0xFE, 0x00}; spaces ignored.
Bytes hex(std::string_view text);
std::string toHex(std::span<const std::uint8_t> bytes);

// Stands in for a device: every bulk-IN transfer it will send, in order, and the replies to its
// class requests. A bulk-IN read takes up to the reader's buffer from the current transfer and
// leaves the rest for the next read, as a host controller does; with nothing left to send a read
// times out.
class ScriptedPipe final : public UsbtmcPipe {
  public:
    explicit ScriptedPipe(PipeEndpoints endpoints = {0, 0x02, 0x81, 64}) : endpoints_(endpoints) {}

    void sendIn(Bytes transfer) { inTransfers_.push_back({std::move(transfer), PipeStatus::Ok}); }
    void failIn(PipeStatus status) { inTransfers_.push_back({{}, status}); }
    void failOut(PipeStatus status) { outFailures_.push_back(status); }
    void answerControl(std::uint8_t request, Bytes reply) {
        controlReplies_[request].push_back(std::move(reply));
    }

    PipeResult bulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult bulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult control(const ControlSetup& setup, std::span<std::uint8_t> reply,
                       std::uint32_t timeoutMs) override;
    PipeStatus clearHalt(std::uint8_t endpoint) override;
    PipeEndpoints endpoints() const override { return endpoints_; }

    // From now on the pipe also starts transfers without waiting, as the libusb pipe does; a
    // started transfer meets the script when it is finished.
    void acceptStartedTransfers() { starts_ = true; }
    bool startsTransfers() const override { return starts_; }
    PipeStatus startBulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeStatus startBulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    PipeResult finishStarted() override;
    void cancelStarted() override;
    bool anyStarted() const override { return !started_.empty(); }
    // The device is gone before the next transfer can be started.
    void refuseStarts(PipeStatus status) { startRefusal_ = status; }

    // What the host did, in order: "out <hex>", "in <count>", "control <setup hex>",
    // "clear-halt <endpoint hex>"; for started transfers "start out <hex>", "start in <count>",
    // "finish" and "cancel <how many>".
    [[nodiscard]] const std::vector<std::string>& log() const { return log_; }
    [[nodiscard]] std::vector<std::string> outTransfers() const;
    void clearLog() { log_.clear(); }

  private:
    struct InTransferScript {
        Bytes bytes;
        PipeStatus status;
        std::size_t taken = 0;
    };

    struct StartedTransfer {
        bool out = false;
        Bytes bytes;                   // what an OUT transfer sends
        std::span<std::uint8_t> into;  // where an IN transfer's bytes go
    };

    [[nodiscard]] PipeResult takeOut(std::size_t size);
    [[nodiscard]] PipeResult takeIn(std::span<std::uint8_t> bytes);

    PipeEndpoints endpoints_;
    bool starts_ = false;
    PipeStatus startRefusal_ = PipeStatus::Ok;
    std::deque<StartedTransfer> started_;
    std::deque<InTransferScript> inTransfers_;
    std::deque<PipeStatus> outFailures_;
    std::map<std::uint8_t, std::deque<Bytes>> controlReplies_;
    std::vector<std::string> log_;
};

}  // namespace kelvara::usbtmc::testing
