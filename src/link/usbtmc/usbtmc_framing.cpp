// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/usbtmc_framing.h"

#include <algorithm>
#include <limits>

namespace kelvara::usbtmc {

namespace {

// Least significant byte first: 0x00000102 is written as 02 01 00 00.
void putLittleEndian32(std::span<std::uint8_t> out, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLittleEndian32(std::span<const std::uint8_t> in) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{in[i]} << (8 * i);
    return value;
}

// The first eight bytes every bulk-OUT header shares; bytes 8..11 are left zero for the caller.
void putHeader(std::span<std::uint8_t> out, std::uint8_t msgId, std::uint8_t tag,
               std::uint32_t transferSize) {
    // The zero fill also clears the reserved byte 3 and bytes 8..11, which callers that set
    // nothing there rely on.
    std::fill_n(out.begin(), kHeaderLength, std::uint8_t{0});
    out[0] = msgId;
    out[1] = tag;
    // The inverted tag: tag 0x05 is followed by 0xFA.
    out[2] = static_cast<std::uint8_t>(~tag);
    putLittleEndian32(out.subspan(4, 4), transferSize);
}

ControlSetup classRequest(std::uint8_t requestType, ClassRequest request, std::uint16_t value,
                          std::uint16_t index, std::uint16_t length) {
    return {requestType, static_cast<std::uint8_t>(request), value, index, length};
}

}  // namespace

// Wraps from 255 to 1, so 0 is never handed out as a tag.
std::uint8_t TagSequence::next() {
    last_ = last_ == 255 ? 1 : static_cast<std::uint8_t>(last_ + 1);
    return last_;
}

std::size_t encodeDevDepMsgOut(std::uint8_t tag, std::span<const std::uint8_t> data,
                               bool endOfMessage, std::span<std::uint8_t> out) {
    const std::size_t length = devDepMsgOutLength(data.size());
    // 0 signals that out is too small or the size does not fit the 32-bit field, and nothing is
    // written.
    if (out.size() < length || data.size() > std::numeric_limits<std::uint32_t>::max()) return 0;
    putHeader(out, kDevDepMsgOut, tag, static_cast<std::uint32_t>(data.size()));
    out[8] = endOfMessage ? kAttributeEndOfMessage : std::uint8_t{0};
    std::copy(data.begin(), data.end(), out.begin() + kHeaderLength);
    // Zeroes the padding between the data's end and the padded length returned by
    // devDepMsgOutLength.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(kHeaderLength + data.size()),
              out.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0});
    return length;
}

std::size_t encodeRequestDevDepMsgIn(std::uint8_t tag, std::uint32_t maxLength,
                                     std::span<std::uint8_t> out) {
    if (out.size() < kHeaderLength) return 0;
    // maxLength goes into the transfer-size field. Byte 8 stays zero, so no attributes are set and
    // only the header is sent.
    putHeader(out, kRequestDevDepMsgIn, tag, maxLength);
    return kHeaderLength;
}

InHeaderResult parseDevDepMsgInHeader(std::span<const std::uint8_t> bytes,
                                      std::uint8_t expectedTag) {
    // Checks, in order, the length, the message id and the tag. The size is read from bytes 4..7
    // and EOM from byte 8.
    if (bytes.size() < kHeaderLength) return {InHeaderFault::TooShort, {}};
    if (bytes[0] != kDevDepMsgIn) return {InHeaderFault::WrongMsgId, {}};
    if (bytes[1] != expectedTag) return {InHeaderFault::WrongTag, {}};
    MsgInHeader header;
    header.tag = bytes[1];
    header.transferSize = getLittleEndian32(bytes.subspan(4, 4));
    header.endOfMessage = (bytes[8] & kAttributeEndOfMessage) != 0;
    return {InHeaderFault::None, header};
}

void InTransfer::start(std::uint8_t expectedTag) {
    expectedTag_ = expectedTag;
    headerSeen_ = false;
    complete_ = false;
    header_ = {};
    received_ = 0;
}

// The header is parsed only from the first non-empty read. Data is limited to the announced size:
// with transferSize 5 and 8 bytes after the header, 5 are returned and the 3 padding bytes are
// dropped.
InTransfer::Piece InTransfer::take(std::span<const std::uint8_t> read, bool shortRead) {
    if (complete_) return {};
    std::span<const std::uint8_t> rest = read;
    if (!headerSeen_) {
        // An empty read before any header yields nothing and leaves the transfer open.
        if (read.empty()) return {};
        const InHeaderResult parsed = parseDevDepMsgInHeader(read, expectedTag_);
        if (parsed.fault != InHeaderFault::None) {
            // A fault marks the transfer complete so that receiveTransfer's loop stops.
            complete_ = true;
            return {parsed.fault, {}};
        }
        header_ = parsed.header;
        headerSeen_ = true;
        rest = read.subspan(kHeaderLength);
    }
    const std::size_t wanted = header_.transferSize - received_;
    const std::span<const std::uint8_t> data = rest.first(std::min(wanted, rest.size()));
    received_ += static_cast<std::uint32_t>(data.size());
    // A short read completes the transfer even when fewer bytes arrived than the header announced.
    if (received_ == header_.transferSize || shortRead) complete_ = true;
    return {InHeaderFault::None, data};
}

// Requires every announced byte to have arrived, so a short read that ended early never counts as
// EOM, even with the flag set.
bool InTransfer::endOfMessage() const {
    return complete_ && headerSeen_ && header_.endOfMessage && received_ == header_.transferSize;
}

ControlSetup initiateAbortBulkIn(std::uint8_t endpoint, std::uint8_t tag) {
    // The tag to abort travels in wValue and the endpoint in wIndex; the check requests below send
    // 0 there.
    return classRequest(kRequestTypeEndpointIn, ClassRequest::InitiateAbortBulkIn, tag, endpoint,
                        kInitiateAbortReplyLength);
}

ControlSetup checkAbortBulkInStatus(std::uint8_t endpoint) {
    return classRequest(kRequestTypeEndpointIn, ClassRequest::CheckAbortBulkInStatus, 0, endpoint,
                        kCheckAbortReplyLength);
}

ControlSetup initiateAbortBulkOut(std::uint8_t endpoint, std::uint8_t tag) {
    return classRequest(kRequestTypeEndpointIn, ClassRequest::InitiateAbortBulkOut, tag, endpoint,
                        kInitiateAbortReplyLength);
}

ControlSetup checkAbortBulkOutStatus(std::uint8_t endpoint) {
    return classRequest(kRequestTypeEndpointIn, ClassRequest::CheckAbortBulkOutStatus, 0, endpoint,
                        kCheckAbortReplyLength);
}

ControlSetup initiateClear(std::uint8_t interfaceNumber) {
    return classRequest(kRequestTypeInterfaceIn, ClassRequest::InitiateClear, 0, interfaceNumber,
                        kInitiateClearReplyLength);
}

ControlSetup checkClearStatus(std::uint8_t interfaceNumber) {
    return classRequest(kRequestTypeInterfaceIn, ClassRequest::CheckClearStatus, 0, interfaceNumber,
                        kCheckClearReplyLength);
}

// The 8-byte setup packet in wire order, each 16-bit field little-endian: a value of 0x1234
// becomes 34 12.
std::array<std::uint8_t, 8> setupBytes(const ControlSetup& setup) {
    return {setup.requestType,
            setup.request,
            static_cast<std::uint8_t>(setup.value),
            static_cast<std::uint8_t>(setup.value >> 8),
            static_cast<std::uint8_t>(setup.index),
            static_cast<std::uint8_t>(setup.index >> 8),
            static_cast<std::uint8_t>(setup.length),
            static_cast<std::uint8_t>(setup.length >> 8)};
}

// The inverse of setupBytes: each pair of bytes is read back low byte first.
ControlSetup parseSetup(std::span<const std::uint8_t, 8> bytes) {
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    };
    return {bytes[0], bytes[1], word(2), word(4), word(6)};
}

}  // namespace kelvara::usbtmc
