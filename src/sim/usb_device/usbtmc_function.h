// SPDX-License-Identifier: Apache-2.0
// The device side of a simulated instrument's USBTMC interface: it takes bulk-OUT transfers and
// class requests from the host, hands whole messages to the behaviour model, and offers the
// model's replies as DEV_DEP_MSG_IN transfers. It checks the host's framing strictly and keeps
// a list of every fault it saw, so that a test can demand a clean host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::sim {

class SimulatedMeter;

struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

class UsbtmcFunction {
  public:
    UsbtmcFunction(SimulatedMeter& meter, std::string resourceName);

    enum class OutResult {
        Accepted,
        Rejected,    // the transfer broke the protocol; the device ignores it
        DeviceLost,  // the instrument dropped off the bus while taking the message
    };
    OutResult bulkOut(std::span<const std::uint8_t> transfer);

    // Fills one bulk-IN read from the transfer in progress. Nothing when the device has nothing
    // to send: the host's read then waits (and times out).
    [[nodiscard]] std::optional<std::size_t> bulkIn(std::span<std::uint8_t> buffer);

    // A USBTMC or USB488 class request: the length of the reply written, or nothing to stall
    // it (usbtmc_class_requests.cpp).
    [[nodiscard]] std::optional<std::size_t> classRequest(const SetupPacket& setup,
                                                          std::span<std::uint8_t> reply);
    // How often the host asked the instrument to blink its activity indicator.
    [[nodiscard]] int indicatorPulses() const { return indicatorPulses_; }

    // A bus reset or a new owner: nothing of an earlier conversation survives.
    void reset();

    [[nodiscard]] const std::vector<std::string>& protocolFaults() const { return faults_; }
    [[nodiscard]] const std::string& resourceName() const { return resourceName_; }

  private:
    struct Request {
        std::uint8_t tag = 0;
        std::uint32_t maxLength = 0;
    };

    OutResult takeMessagePart(std::span<const std::uint8_t> transfer);
    void takeRequest(std::span<const std::uint8_t> transfer);
    void answer(const Request& request);
    void fault(const std::string& what) { faults_.push_back(what); }
    std::optional<std::size_t> abortBulkOut(std::uint8_t tag, std::span<std::uint8_t> reply);
    std::optional<std::size_t> abortBulkIn(std::uint8_t tag, std::span<std::uint8_t> reply);
    std::optional<std::size_t> readStatusByte(std::uint8_t tag, std::span<std::uint8_t> reply);

    SimulatedMeter& meter_;
    std::string resourceName_;
    std::uint8_t lastOutTag_ = 0;
    std::vector<std::uint8_t> message_;     // DEV_DEP_MSG_OUT data until EOM
    std::optional<Request> waiting_;        // a request the model had no reply for yet
    std::vector<std::uint8_t> inTransfer_;  // the DEV_DEP_MSG_IN being sent
    std::size_t inSent_ = 0;
    bool inPending_ = false;
    std::uint8_t inTag_ = 0;
    std::vector<std::uint8_t> replyBuffer_;
    std::vector<std::string> faults_;
    std::uint32_t abortedOutBytes_ = 0;  // of the message part an abort of bulk OUT dropped
    int indicatorPulses_ = 0;
};

}  // namespace kelvara::sim
