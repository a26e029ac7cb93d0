// SPDX-License-Identifier: Apache-2.0
// The bytes of USBTMC transfers and class requests, and the checks on what comes back.
#include <gtest/gtest.h>

#include <string>

#include "link/usbtmc/usbtmc_framing.h"
#include "usbtmc_test_support.h"

namespace kelvara::usbtmc {
namespace {

using testing::Bytes;
using testing::hex;
using testing::toHex;

// Copies each character of the text into a byte vector without adding a terminator, so an empty
// string gives no bytes, as the EmptyMessage case needs.
Bytes textBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// One encoding case; expected is the whole transfer spelled as toHex writes it, uppercase pairs
// joined by single spaces.
struct OutCase {
    const char* name;
    std::uint8_t tag;
    std::string data;
    bool endOfMessage;
    const char* expected;
};

// Shown by its name, so that test listings stay the same from one build to the next.
void PrintTo(const OutCase& c, std::ostream* os) {
    *os << c.name;
}

class DevDepMsgOutEncoding : public ::testing::TestWithParam<OutCase> {};

// The buffer starts filled with 0xEE, so any byte the encoder leaves unwritten would show as EE in
// the expected hex; only the first length bytes are compared, and the total must be a multiple of
// 4.
TEST_P(DevDepMsgOutEncoding, WritesHeaderDataAndPadding) {
    const OutCase& c = GetParam();
    Bytes out(64, 0xEE);
    const Bytes data = textBytes(c.data);
    const std::size_t length = encodeDevDepMsgOut(c.tag, data, c.endOfMessage, out);
    out.resize(length);
    EXPECT_EQ(toHex(out), c.expected);
    EXPECT_EQ(length % 4, 0U);
}

// Traced for IdentityQuery: 01 and tag 01, then the tag's inverse FE (0xFF - 1) and a zero byte;
// the size 6 follows as 06 00 00 00, little-endian; 01 marks the end of message, then three zero
// bytes, six data bytes and two zero bytes of padding, making 20. Tag 0x80 gives inverse 7F and
// tag 255 gives 00; four data bytes need no padding, and an empty message is the 12-byte header
// alone.
INSTANTIATE_TEST_SUITE_P(
    Messages, DevDepMsgOutEncoding,
    ::testing::Values(
        OutCase{"IdentityQuery", 1, "*idn?\n", true,
                "01 01 FE 00 06 00 00 00 01 00 00 00 2A 69 64 6E 3F 0A 00 00"},
        OutCase{"TwoBytesNoLineEnd", 2, "L0", true,
                "01 02 FD 00 02 00 00 00 01 00 00 00 4C 30 00 00"},
        OutCase{"NoPaddingNeeded", 0x80, "ABCD", true,
                "01 80 7F 00 04 00 00 00 01 00 00 00 41 42 43 44"},
        OutCase{"EmptyMessage", 255, "", true, "01 FF 00 00 00 00 00 00 01 00 00 00"},
        OutCase{"NotTheLastTransfer", 3, "syst:board?", false,
                "01 03 FC 00 0B 00 00 00 00 00 00 00 73 79 73 74 3A 62 6F 61 72 64 3F 00"}),
    [](const auto& test) { return std::string(test.param.name); });

// The identity query needs 12 + 6 + 2 = 20 bytes, so 19 is one short and the encoder must return 0
// rather than write part of it.
TEST(DevDepMsgOutEncoding, RefusesABufferTooSmall) {
    Bytes out(19);
    EXPECT_EQ(encodeDevDepMsgOut(1, textBytes("*idn?\n"), true, out), 0U);
}

// The request is a bare 12-byte header: 100 goes out as 64 00 00 00 and 4096 as 00 10 00 00, with
// tag 255 giving inverse 00; one byte short of 12 returns 0.
TEST(RequestDevDepMsgInEncoding, AsksForAtMostTheCount) {
    Bytes out(12);
    ASSERT_EQ(encodeRequestDevDepMsgIn(4, 100, out), 12U);
    EXPECT_EQ(toHex(out), "02 04 FB 00 64 00 00 00 00 00 00 00");
    ASSERT_EQ(encodeRequestDevDepMsgIn(255, 4096, out), 12U);
    EXPECT_EQ(toHex(out), "02 FF 00 00 00 10 00 00 00 00 00 00");
    Bytes small(11);
    EXPECT_EQ(encodeRequestDevDepMsgIn(1, 100, small), 0U);
}

// The loop makes the calls for tags 3 to 254, so the next call must give 255 and the one after it
// 1; 600 further calls pass the wrap twice more without ever giving 0.
TEST(TagSequence, RunsFromOneTo255ThenWrapsToOneNeverZero) {
    TagSequence tags;
    EXPECT_EQ(tags.next(), 1);
    EXPECT_EQ(tags.next(), 2);
    for (int i = 3; i < 255; ++i) (void)tags.next();
    EXPECT_EQ(tags.next(), 255);
    EXPECT_EQ(tags.next(), 1);
    for (int i = 0; i < 600; ++i) EXPECT_NE(tags.next(), 0);
}

// The tag, transferSize and endOfMessage fields are compared only when fault is None, so faulty
// cases fill them with zeros.
struct HeaderCase {
    const char* name;
    const char* bytes;
    std::uint8_t expectedTag;
    InHeaderFault fault;
    std::uint32_t transferSize;
    bool endOfMessage;
};

// Shown by its name, so that test listings stay the same from one build to the next.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class DevDepMsgInHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DevDepMsgInHeader, IsCheckedAndRead) {
    const HeaderCase& c = GetParam();
    const InHeaderResult result = parseDevDepMsgInHeader(hex(c.bytes), c.expectedTag);
    EXPECT_EQ(result.fault, c.fault);
    if (c.fault == InHeaderFault::None) {
        EXPECT_EQ(result.header.tag, c.expectedTag);
        EXPECT_EQ(result.header.transferSize, c.transferSize);
        EXPECT_EQ(result.header.endOfMessage, c.endOfMessage);
    }
}

// MoreToCome spells 256 as 00 01 00 00 with attributes 00; TermCharBitAlone shows that attribute
// bit 1 with a term char of 0A does not set endOfMessage, only bit 0 does; CarelessInverseAccepted
// has 00 where FA belongs and still passes, so the inverse byte is not checked. TooShort has 11
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, DevDepMsgInHeader,
    ::testing::Values(HeaderCase{"EndOfMessage", "02 05 FA 00 04 00 00 00 01 00 00 00", 5,
                                 InHeaderFault::None, 4, true},
                      HeaderCase{"MoreToCome", "02 05 FA 00 00 01 00 00 00 00 00 00", 5,
                                 InHeaderFault::None, 256, false},
                      HeaderCase{"TermCharBitAlone", "02 05 FA 00 04 00 00 00 02 0A 00 00", 5,
                                 InHeaderFault::None, 4, false},
                      HeaderCase{"CarelessInverseAccepted", "02 05 00 00 04 00 00 00 01 00 00 00",
                                 5, InHeaderFault::None, 4, true},
                      HeaderCase{"WrongTag", "02 06 F9 00 04 00 00 00 01 00 00 00", 5,
                                 InHeaderFault::WrongTag, 0, false},
                      HeaderCase{"WrongMsgId", "01 05 FA 00 04 00 00 00 01 00 00 00", 5,
                                 InHeaderFault::WrongMsgId, 0, false},
                      HeaderCase{"TooShort", "02 05 FA 00 04 00 00 00 01 00 00", 5,
                                 InHeaderFault::TooShort, 0, false}),
    [](const auto& test) { return std::string(test.param.name); });

// The header announces 5 bytes and the read carries 8 after it, so the 3 trailing zeros are
// dropped and the transfer is complete.
TEST(InTransfer, DropsPaddingAndEndsWhenEveryAnnouncedByteArrived) {
    InTransfer transfer;
    transfer.start(1);
    const Bytes read = hex("02 01 FE 00 05 00 00 00 01 00 00 00 31 32 33 34 0A 00 00 00");
    const InTransfer::Piece piece = transfer.take(read, true);
    EXPECT_EQ(toHex(piece.data), "31 32 33 34 0A");
    EXPECT_TRUE(transfer.complete());
    EXPECT_TRUE(transfer.endOfMessage());
}

// Of the 6 announced bytes the first read brings 4 after the 12-byte header, leaving the transfer
// open; the second read is all data, giving 2 bytes and 2 of padding.
TEST(InTransfer, JoinsDataOfSeveralReadsWithTheHeaderInTheFirstOnly) {
    InTransfer transfer;
    transfer.start(9);
    const Bytes first = hex("02 09 F6 00 06 00 00 00 01 00 00 00 41 42 43 44");
    const Bytes second = hex("45 46 00 00");
    EXPECT_EQ(toHex(transfer.take(first, false).data), "41 42 43 44");
    EXPECT_FALSE(transfer.complete());
    EXPECT_EQ(toHex(transfer.take(second, true).data), "45 46");
    EXPECT_TRUE(transfer.endOfMessage());
}

// The header announces 10 bytes but only 6 follow; with the second argument true the transfer is
// still complete, and the EOM bit set in the header is not reported.
TEST(InTransfer, AShortReadEndsTheTransferAndEomIsThenIgnored) {
    InTransfer transfer;
    transfer.start(1);
    const Bytes read = hex("02 01 FE 00 0A 00 00 00 01 00 00 00 41 42 43 44 45 46");
    EXPECT_EQ(toHex(transfer.take(read, true).data), "41 42 43 44 45 46");
    EXPECT_TRUE(transfer.complete());
    EXPECT_FALSE(transfer.endOfMessage());
}

// An empty read yields nothing and leaves the transfer waiting for its header, which the next read
// then supplies.
TEST(InTransfer, SkipsAZeroLengthReadBeforeTheHeader) {
    InTransfer transfer;
    transfer.start(1);
    EXPECT_TRUE(transfer.take({}, true).data.empty());
    EXPECT_FALSE(transfer.complete());
    const Bytes read = hex("02 01 FE 00 02 00 00 00 01 00 00 00 4F 4B 00 00");
    EXPECT_EQ(toHex(transfer.take(read, true).data), "4F 4B");
    EXPECT_TRUE(transfer.endOfMessage());
}

// Tag 2 where 1 was started gives WrongTag; none of the data behind that header is handed out, and
// the transfer ends without an end of message.
TEST(InTransfer, AFaultyHeaderEndsTheTransfer) {
    InTransfer transfer;
    transfer.start(1);
    const InTransfer::Piece piece =
        transfer.take(hex("02 02 FD 00 02 00 00 00 01 00 00 00 4F 4B 00 00"), true);
    EXPECT_EQ(piece.fault, InHeaderFault::WrongTag);
    EXPECT_TRUE(piece.data.empty());
    EXPECT_TRUE(transfer.complete());
    EXPECT_FALSE(transfer.endOfMessage());
}

struct SetupCase {
    const char* name;
    ControlSetup setup;
    const char* expected;
};

// Shown by its name, so that test listings stay the same from one build to the next.
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassRequestSetup : public ::testing::TestWithParam<SetupCase> {};

// Each setup is turned into its 8 bytes and parsed back; value, index and length each occupy two
// little-endian bytes after the request type and request.
TEST_P(ClassRequestSetup, GoesOnTheWireLittleEndian) {
    const SetupCase& c = GetParam();
    const auto bytes = setupBytes(c.setup);
    EXPECT_EQ(toHex(bytes), c.expected);
    const ControlSetup back = parseSetup(bytes);
    EXPECT_EQ(back.requestType, c.setup.requestType);
    EXPECT_EQ(back.request, c.setup.request);
    EXPECT_EQ(back.value, c.setup.value);
    EXPECT_EQ(back.index, c.setup.index);
    EXPECT_EQ(back.length, c.setup.length);
}

// InitiateAbortBulkIn(0x81, 7) traces to type A2 (device to host, class, endpoint recipient),
// request 03, value 07 00 carrying the tag, index 81 00 for the endpoint and length 02 00. The
// clear requests use A1, the interface recipient, with the interface number as index.
INSTANTIATE_TEST_SUITE_P(
    Requests, ClassRequestSetup,
    ::testing::Values(
        SetupCase{"InitiateAbortBulkIn", initiateAbortBulkIn(0x81, 7), "A2 03 07 00 81 00 02 00"},
        SetupCase{"CheckAbortBulkInStatus", checkAbortBulkInStatus(0x81),
                  "A2 04 00 00 81 00 08 00"},
        SetupCase{"InitiateAbortBulkOut", initiateAbortBulkOut(0x02, 9), "A2 01 09 00 02 00 02 00"},
        SetupCase{"CheckAbortBulkOutStatus", checkAbortBulkOutStatus(0x02),
                  "A2 02 00 00 02 00 08 00"},
        SetupCase{"InitiateClear", initiateClear(0), "A1 05 00 00 00 00 01 00"},
        SetupCase{"CheckClearStatus", checkClearStatus(3), "A1 06 00 00 03 00 02 00"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelvara::usbtmc
