// SPDX-License-Identifier: Apache-2.0
// USBTMC framing: the bytes of the bulk transfers and class requests, as pure functions with no
// I/O, so that every byte we send and every check on what we receive can be tested on its own.
//
// Bulk transfers start with a 12-byte little-endian header:
//   [0] MsgID  [1] bTag  [2] ~bTag  [3] 0  [4..7] TransferSize  [8] attributes  [9..11] see below
// DEV_DEP_MSG_OUT carries data (EOM in bit 0 of [8]) padded with zeros to a multiple of 4;
// REQUEST_DEV_DEP_MSG_IN asks for at most TransferSize bytes (bit 1 of [8] enables the TermChar
// in [9]); the device answers with DEV_DEP_MSG_IN, which echoes the request's bTag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvara::usbtmc {

inline constexpr std::uint8_t kInterfaceClass = 0xFE;
inline constexpr std::uint8_t kInterfaceSubclass = 0x03;

inline constexpr std::size_t kHeaderLength = 12;

inline constexpr std::uint8_t kDevDepMsgOut = 1;
inline constexpr std::uint8_t kRequestDevDepMsgIn = 2;
inline constexpr std::uint8_t kDevDepMsgIn = 2;

inline constexpr std::uint8_t kAttributeEndOfMessage = 0x01;

// Class requests: bmRequestType, bRequest, and the reply lengths the host asks for.
inline constexpr std::uint8_t kRequestTypeInterfaceIn = 0xA1;
inline constexpr std::uint8_t kRequestTypeEndpointIn = 0xA2;
enum class ClassRequest : std::uint8_t {
    InitiateAbortBulkOut = 1,
    CheckAbortBulkOutStatus = 2,
    InitiateAbortBulkIn = 3,
    CheckAbortBulkInStatus = 4,
    InitiateClear = 5,
    CheckClearStatus = 6,
};
inline constexpr std::uint16_t kInitiateAbortReplyLength = 2;  // status, bTag
inline constexpr std::uint16_t kCheckAbortReplyLength = 8;     // status, flags, 2 reserved, count
inline constexpr std::uint16_t kInitiateClearReplyLength = 1;  // status
inline constexpr std::uint16_t kCheckClearReplyLength = 2;     // status, bmClear

// USBTMC_status values of the class requests' replies.
inline constexpr std::uint8_t kStatusSuccess = 0x01;
inline constexpr std::uint8_t kStatusPending = 0x02;
inline constexpr std::uint8_t kStatusFailed = 0x80;
inline constexpr std::uint8_t kStatusTransferNotInProgress = 0x81;

// Bit 0 of bmClear and of bmAbortBulkIn: the device still holds bulk-IN data for the host.
inline constexpr std::uint8_t kBulkInDataPending = 0x01;

// A class request as it goes on the wire (the setup stage; every USBTMC class request is IN).
struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

// The bTag sequence of one session: 1, 2, ..., 255, 1, ... (never 0), a new value for every
// bulk-OUT header.
class TagSequence {
  public:
    [[nodiscard]] std::uint8_t next();

  private:
    std::uint8_t last_ = 0;
};

[[nodiscard]] constexpr std::size_t paddedLength(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

// Length of one DEV_DEP_MSG_OUT transfer carrying dataLength bytes: header, data, padding.
[[nodiscard]] constexpr std::size_t devDepMsgOutLength(std::size_t dataLength) {
    return kHeaderLength + paddedLength(dataLength);
}

// Writes one DEV_DEP_MSG_OUT transfer into out and returns its length; 0 when out is too small
// or the data cannot be counted in 32 bits.
[[nodiscard]] std::size_t encodeDevDepMsgOut(std::uint8_t tag, std::span<const std::uint8_t> data,
                                             bool endOfMessage, std::span<std::uint8_t> out);

// Writes one REQUEST_DEV_DEP_MSG_IN transfer (always kHeaderLength bytes) asking for at most
// maxLength bytes; 0 when out is too small.
[[nodiscard]] std::size_t encodeRequestDevDepMsgIn(std::uint8_t tag, std::uint32_t maxLength,
                                                   std::span<std::uint8_t> out);

// What a DEV_DEP_MSG_IN header says.
struct MsgInHeader {
    std::uint8_t tag = 0;
    std::uint32_t transferSize = 0;
    bool endOfMessage = false;
};

enum class InHeaderFault {
    None,
    TooShort,    // fewer than 12 bytes where a header was due
    WrongMsgId,  // not DEV_DEP_MSG_IN
    WrongTag,    // bTag differs from the request's
};

struct InHeaderResult {
    InHeaderFault fault = InHeaderFault::None;
    MsgInHeader header;
};

// Reads the DEV_DEP_MSG_IN header at the start of bytes and checks MsgID and bTag. The bTag
// inverse and the reserved bytes are not checked: devices in the field get them wrong and they
// tell us nothing the bTag does not.
[[nodiscard]] InHeaderResult parseDevDepMsgInHeader(std::span<const std::uint8_t> bytes,
                                                    std::uint8_t expectedTag);

// One DEV_DEP_MSG_IN transfer as it arrives over one or more bulk-IN reads: the header only in
// the first read, the data possibly spread over several, then padding to drop. It keeps no
// bytes itself: each read's data is handed back as a view into that read.
class InTransfer {
  public:
    // Expects a new transfer answering the request with this bTag.
    void start(std::uint8_t expectedTag);

    struct Piece {
        InHeaderFault fault = InHeaderFault::None;
        std::span<const std::uint8_t> data;  // the read's data bytes, padding dropped
    };

    // Takes one bulk-IN read. shortRead says the read ended on a short packet, which ends the
    // transfer even when fewer bytes than announced arrived. A zero-length read before the
    // header (the end of an earlier transfer) is skipped.
    [[nodiscard]] Piece take(std::span<const std::uint8_t> read, bool shortRead);

    // The transfer is over: every announced byte arrived, the device ended it early, or the
    // header was at fault.
    [[nodiscard]] bool complete() const { return complete_; }
    // EOM counts only when every announced byte arrived.
    [[nodiscard]] bool endOfMessage() const;
    [[nodiscard]] bool headerSeen() const { return headerSeen_; }
    [[nodiscard]] std::uint32_t announced() const { return header_.transferSize; }
    [[nodiscard]] std::uint32_t received() const { return received_; }

  private:
    std::uint8_t expectedTag_ = 0;
    bool headerSeen_ = false;
    bool complete_ = false;
    MsgInHeader header_;
    std::uint32_t received_ = 0;
};

// The setups of the class requests the host sends.
[[nodiscard]] ControlSetup initiateAbortBulkIn(std::uint8_t endpoint, std::uint8_t tag);
[[nodiscard]] ControlSetup checkAbortBulkInStatus(std::uint8_t endpoint);
[[nodiscard]] ControlSetup initiateAbortBulkOut(std::uint8_t endpoint, std::uint8_t tag);
[[nodiscard]] ControlSetup checkAbortBulkOutStatus(std::uint8_t endpoint);
[[nodiscard]] ControlSetup initiateClear(std::uint8_t interfaceNumber);
[[nodiscard]] ControlSetup checkClearStatus(std::uint8_t interfaceNumber);

// The 8 setup bytes of a control transfer, little-endian as on the wire.
[[nodiscard]] std::array<std::uint8_t, 8> setupBytes(const ControlSetup& setup);
[[nodiscard]] ControlSetup parseSetup(std::span<const std::uint8_t, 8> bytes);

}  // namespace kelvara::usbtmc
