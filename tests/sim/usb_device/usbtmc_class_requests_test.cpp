// SPDX-License-Identifier: Apache-2.0
// The class requests a host stack sends on the control endpoint (Linux's usbtmc driver, libusb
// programs such as pyvisa-py), answered by the simulated instrument byte for byte: device clear,
// aborts of a bulk transfer and their status checks, capabilities, the indicator pulse, the
// USB488 status byte and remote/local control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_meter.h"
#include "sim/usb_device/usbtmc_function.h"

namespace kelvara::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
constexpr std::uint8_t kToInterface = 0xA1;
constexpr std::uint8_t kToEndpoint = 0xA2;
constexpr std::uint16_t kBulkIn = 0x81;
constexpr std::uint16_t kBulkOut = 0x02;

class Device : public ::testing::Test {
  protected:
    // A DEV_DEP_MSG_OUT transfer with the text, EOM set unless told otherwise.
    void send(const std::string& text, bool endOfMessage = true) {
        Bytes transfer = {1,
                          nextTag_,
                          static_cast<std::uint8_t>(~nextTag_),
                          0,
                          static_cast<std::uint8_t>(text.size()),
                          0,
                          0,
                          0,
                          static_cast<std::uint8_t>(endOfMessage ? 1 : 0),
                          0,
                          0,
                          0};
        transfer.insert(transfer.end(), text.begin(), text.end());
        while (transfer.size() % 4 != 0) transfer.push_back(0);
        lastTag_ = nextTag_++;
        ASSERT_EQ(function.bulkOut(transfer), UsbtmcFunction::OutResult::Accepted);
    }

    // REQUEST_DEV_DEP_MSG_IN for up to 100 bytes.
    void requestReply() {
        const Bytes transfer = {
            2, nextTag_, static_cast<std::uint8_t>(~nextTag_), 0, 100, 0, 0, 0, 0, 0, 0, 0};
        lastTag_ = nextTag_++;
        ASSERT_EQ(function.bulkOut(transfer), UsbtmcFunction::OutResult::Accepted);
    }

    // What one bulk-IN read gets, or nothing when the device has nothing to send.
    std::optional<Bytes> readIn() {
        Bytes buffer(512);
        const auto count = function.bulkIn(buffer);
        if (!count) return std::nullopt;
        buffer.resize(*count);
        return buffer;
    }

    // The reply to a class request, or nothing when the device stalls it.
    std::optional<Bytes> request(std::uint8_t requestType, std::uint8_t request,
                                 std::uint16_t value, std::uint16_t index, std::uint16_t length) {
        Bytes reply(length);
        const auto count =
            function.classRequest({requestType, request, value, index, length}, reply);
        if (!count) return std::nullopt;
        reply.resize(*count);
        return reply;
    }

    SimulatedMeter meter;
    UsbtmcFunction function{meter, kMeter};
    std::uint8_t nextTag_ = 1;
    std::uint8_t lastTag_ = 0;
};

TEST_F(Device, CapabilitiesAreThoseOfAUsb488InterfaceWithRemoteLocalControl) {
    EXPECT_THAT(request(kToInterface, 7, 0, 0, 0x18),
                testing::Optional(ElementsAreArray<std::uint8_t>(
                    {0x01, 0,    0x00, 0x01, 0x04, 0x00, 0, 0, 0, 0, 0, 0,  // USBTMC 1.00, pulse
                     0x00, 0x01, 0x02, 0x02, 0,    0,    0, 0, 0, 0, 0, 0})));  // USB488 1.00, RL1
}

TEST_F(Device, ClearDropsTheReplyTheMeterHeldAndReportsDone) {
    send("*IDN?\r\n");
    EXPECT_THAT(request(kToInterface, 128, 2, 0, 3), testing::Optional(ElementsAre(0x01, 2, 0x10)));
    EXPECT_THAT(request(kToInterface, 5, 0, 0, 1), testing::Optional(ElementsAre(0x01)));
    EXPECT_THAT(request(kToInterface, 6, 0, 0, 2), testing::Optional(ElementsAre(0x01, 0x00)));
    EXPECT_THAT(request(kToInterface, 128, 3, 0, 3), testing::Optional(ElementsAre(0x01, 3, 0x00)));
    EXPECT_EQ(meter.transcript().entries().back().kind, TranscriptEntry::Kind::Clear);
    requestReply();
    EXPECT_EQ(readIn(), std::nullopt);  // nothing left to send: the host's read waits
}

TEST_F(Device, StatusByteShowsAWaitingReplyUntilItIsRead) {
    EXPECT_THAT(request(kToInterface, 128, 127, 0, 3),
                testing::Optional(ElementsAre(0x01, 127, 0x00)));
    send("syst:board?");
    EXPECT_THAT(request(kToInterface, 128, 2, 0, 3), testing::Optional(ElementsAre(0x01, 2, 0x10)));
    requestReply();
    const auto reply = readIn();
    ASSERT_TRUE(reply);
    EXPECT_THAT(Bytes(reply->begin() + 12, reply->begin() + 14), ElementsAre('2', '\n'));
    EXPECT_THAT(request(kToInterface, 128, 4, 0, 3), testing::Optional(ElementsAre(0x01, 4, 0x00)));
    EXPECT_THAT(function.protocolFaults(), IsEmpty());
}

TEST_F(Device, StatusByteWithATagOutsideTwoTo127FailsAndIsAHostFault) {
    EXPECT_THAT(request(kToInterface, 128, 1, 0, 3), testing::Optional(ElementsAre(0x80, 1, 0)));
    EXPECT_THAT(request(kToInterface, 128, 128, 0, 3),
                testing::Optional(ElementsAre(0x80, 128, 0)));
    EXPECT_THAT(function.protocolFaults(), ElementsAre("READ_STATUS_BYTE bTag 1 outside 2..127",
                                                       "READ_STATUS_BYTE bTag 128 outside 2..127"));
}

TEST_F(Device, AbortOfAReadThatGotNoReplyEndsItWithAnEmptyPacket) {
    send("L0");  // no reply comes
    requestReply();
    EXPECT_EQ(readIn(), std::nullopt);
    const std::uint8_t waiting = lastTag_;
    EXPECT_THAT(request(kToEndpoint, 3, static_cast<std::uint8_t>(waiting + 1), kBulkIn, 2),
                testing::Optional(ElementsAre(0x80, waiting)));  // another transfer's tag
    EXPECT_THAT(request(kToEndpoint, 3, waiting, kBulkIn, 2),
                testing::Optional(ElementsAre(0x01, waiting)));
    EXPECT_THAT(request(kToEndpoint, 4, 0, kBulkIn, 8),
                testing::Optional(ElementsAre(0x02, 0x01, 0, 0, 0, 0, 0, 0)));  // packet to read
    EXPECT_THAT(readIn(), testing::Optional(IsEmpty()));
    EXPECT_THAT(request(kToEndpoint, 4, 0, kBulkIn, 8),
                testing::Optional(ElementsAre(0x01, 0, 0, 0, 0, 0, 0, 0)));
    EXPECT_THAT(request(kToEndpoint, 3, waiting, kBulkIn, 2),
                testing::Optional(ElementsAre(0x81, waiting)));  // nothing in progress any more
}

TEST_F(Device, AbortOfAnUnfinishedMessageDropsItsPart) {
    EXPECT_THAT(request(kToEndpoint, 1, 1, kBulkOut, 2), testing::Optional(ElementsAre(0x81, 0)));
    send("*IDN", false);  // the rest of the message never comes
    const std::uint8_t tag = lastTag_;
    EXPECT_THAT(request(kToEndpoint, 1, static_cast<std::uint8_t>(tag + 1), kBulkOut, 2),
                testing::Optional(ElementsAre(0x80, tag)));
    EXPECT_THAT(request(kToEndpoint, 1, tag, kBulkOut, 2),
                testing::Optional(ElementsAre(0x01, tag)));
    EXPECT_THAT(request(kToEndpoint, 2, 0, kBulkOut, 8),
                testing::Optional(ElementsAre(0x01, 0, 0, 0, 4, 0, 0, 0)));  // 4 bytes had come
    send("?\n");  // alone, not the end of "*IDN": an unknown command
    EXPECT_EQ(meter.transcript().entries().back().text(), "?\n");
    requestReply();
    EXPECT_EQ(readIn(), std::nullopt);
}

TEST_F(Device, IndicatorPulseAndRemoteLocalRequestsSucceed) {
    EXPECT_THAT(request(kToInterface, 64, 0, 0, 1), testing::Optional(ElementsAre(0x01)));
    EXPECT_THAT(request(kToInterface, 160, 1, 0, 1),
                testing::Optional(ElementsAre(0x01)));  // REN on
    EXPECT_THAT(request(kToInterface, 162, 0, 0, 1),
                testing::Optional(ElementsAre(0x01)));  // lockout
    EXPECT_THAT(request(kToInterface, 161, 0, 0, 1),
                testing::Optional(ElementsAre(0x01)));  // local
    EXPECT_EQ(function.indicatorPulses(), 1);
    EXPECT_THAT(function.protocolFaults(), IsEmpty());
}

TEST_F(Device, UnknownRequestsAndWrongRecipientsAreStalled) {
    EXPECT_EQ(request(kToInterface, 8, 0, 0, 1), std::nullopt);
    EXPECT_EQ(request(kToInterface, 3, 1, kBulkIn, 2), std::nullopt);  // abort goes to an endpoint
    EXPECT_EQ(request(kToEndpoint, 5, 0, 0, 1), std::nullopt);  // clear goes to the interface
    EXPECT_THAT(function.protocolFaults(), ElementsAre("class request 3 with bmRequestType 161",
                                                       "class request 5 with bmRequestType 162"));
}

}  // namespace
}  // namespace kelvara::sim
