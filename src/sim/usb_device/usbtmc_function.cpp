// SPDX-License-Identifier: Apache-2.0
#include "sim/usb_device/usbtmc_function.h"

#include <algorithm>

#include "sim/simulated_meter.h"

namespace kelvara::sim {

namespace {

// Every bulk transfer opens with this many header bytes; message data starts right after them.
constexpr std::size_t kHeader = 12;
constexpr std::uint8_t kDevDepMsgOut = 1;
constexpr std::uint8_t kRequestDevDepMsgIn = 2;
// The most one reply transfer carries, whatever the host asks for.
constexpr std::size_t kMaxReplyData = 16384;

// Reads TransferSize as little-endian, so the bytes 0x05 0x00 0x00 0x00 give 5; the caller must
// pass at least four bytes.
std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Rounds a data length up to the next multiple of four, so 5 becomes 8 while 8 and 0 stay as they
// are.
std::size_t padded(std::size_t length) {
    return (length + 3) / 4 * 4;
}

}  // namespace

UsbtmcFunction::UsbtmcFunction(SimulatedMeter& meter, std::string resourceName)
    : meter_(meter), resourceName_(std::move(resourceName)), replyBuffer_(kMaxReplyData) {
    message_.reserve(4096);
    // Room for the largest transfer answer() can build, so that its assign does not have to grow
    // the vector.
    inTransfer_.reserve(kHeader + kMaxReplyData + 4);
}

// Framing faults in the header are only recorded and the transfer still runs; only a transfer
// shorter than a header or an unknown MsgID is rejected. lastOutTag_ moves on even for a faulty
// transfer.
UsbtmcFunction::OutResult UsbtmcFunction::bulkOut(std::span<const std::uint8_t> transfer) {
    if (transfer.size() < kHeader) {
        fault("bulk-OUT transfer shorter than a header");
        return OutResult::Rejected;
    }
    const std::uint8_t tag = transfer[1];
    if (tag == 0) fault("bTag 0");
    if (transfer[2] != static_cast<std::uint8_t>(~tag)) fault("bTagInverse does not match bTag");
    if (transfer[3] != 0) fault("reserved header byte 3 not zero");
    if (tag == lastOutTag_) fault("bTag repeated from the last bulk-OUT transfer");
    lastOutTag_ = tag;
    switch (transfer[0]) {
        case kDevDepMsgOut:
            return takeMessagePart(transfer);
        case kRequestDevDepMsgIn:
            takeRequest(transfer);
            return OutResult::Accepted;
        default:
            fault("unknown MsgID " + std::to_string(transfer[0]));
            return OutResult::Rejected;
    }
}

UsbtmcFunction::OutResult UsbtmcFunction::takeMessagePart(std::span<const std::uint8_t> transfer) {
    const std::uint32_t size = littleEndian32(transfer.subspan(4, 4));
    // A TransferSize of 5 needs exactly 12 + 8 = 20 bytes, counting the three bytes of padding.
    if (transfer.size() != kHeader + padded(size)) {
        fault("DEV_DEP_MSG_OUT length does not match TransferSize and padding");
        return OutResult::Rejected;
    }
    if (transfer[9] != 0 || transfer[10] != 0 || transfer[11] != 0) {
        fault("DEV_DEP_MSG_OUT reserved bytes not zero");
    }
    const auto padding = transfer.subspan(kHeader + size);
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
        fault("DEV_DEP_MSG_OUT padding not zero");
    }
    // A new message ends whatever reply was still on its way, as the meter's firmware does.
    inPending_ = false;
    waiting_.reset();
    const auto data = transfer.subspan(kHeader, size);
    message_.insert(message_.end(), data.begin(), data.end());
    // Without EOM (bit 0 of byte 8) the data stays in message_ until a later part ends it or an
    // abort of bulk OUT drops it.
    if ((transfer[8] & 0x01) == 0) return OutResult::Accepted;
    const ViStatus status = meter_.write(resourceName_, message_);
    message_.clear();
    // Only a lost connection is passed to the caller; any other write status still counts as
    // accepted.
    return status == VI_ERROR_CONN_LOST ? OutResult::DeviceLost : OutResult::Accepted;
}

void UsbtmcFunction::takeRequest(std::span<const std::uint8_t> transfer) {
    if (transfer.size() != kHeader) fault("REQUEST_DEV_DEP_MSG_IN longer than its header");
    if ((transfer[8] & ~0x02) != 0 || transfer[10] != 0 || transfer[11] != 0) {
        fault("REQUEST_DEV_DEP_MSG_IN reserved bits not zero");
    }
    if (inPending_ || waiting_) fault("REQUEST_DEV_DEP_MSG_IN while a reply is still owed");
    answer({transfer[1], littleEndian32(transfer.subspan(4, 4))});
}

void UsbtmcFunction::answer(const Request& request) {
    // A host that asks for more than 16384 bytes is given at most 16384.
    const std::size_t asked = std::min<std::size_t>(request.maxLength, replyBuffer_.size());
    const ReadResult result =
        meter_.read(resourceName_, std::span<std::uint8_t>(replyBuffer_).first(asked));
    // VI_SUCCESS_MAX_CNT means the meter has more to say, so the reply is sent with EOM clear.
    if (result.status != VI_SUCCESS && result.status != VI_SUCCESS_MAX_CNT) {
        // No reply (or no meter): the request stays open and the host's read waits for it.
        waiting_ = request;
        return;
    }
    waiting_.reset();
    const std::size_t count = result.count;
    // Zero-filled, so reserved bytes and padding go out as zero; 5 data bytes make 12 + 8 = 20
    // bytes.
    inTransfer_.assign(kHeader + padded(count), 0);
    inTransfer_[0] = kRequestDevDepMsgIn;  // DEV_DEP_MSG_IN shares the number
    inTransfer_[1] = request.tag;
    inTransfer_[2] = static_cast<std::uint8_t>(~request.tag);
    for (std::size_t i = 0; i < 4; ++i)
        inTransfer_[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    inTransfer_[8] = result.status == VI_SUCCESS ? 0x01 : 0x00;
    std::copy_n(replyBuffer_.begin(), count, inTransfer_.begin() + kHeader);
    inSent_ = 0;
    inPending_ = true;
    inTag_ = request.tag;
}

std::optional<std::size_t> UsbtmcFunction::bulkIn(std::span<std::uint8_t> buffer) {
    if (!inPending_) return std::nullopt;
    // One transfer can span several host reads, with inSent_ keeping the offset. After abortBulkIn
    // the transfer is empty, so one read returns 0 bytes (the zero-length packet) and clears
    // inPending_.
    const std::size_t count = std::min(buffer.size(), inTransfer_.size() - inSent_);
    std::copy_n(inTransfer_.begin() + static_cast<std::ptrdiff_t>(inSent_), count, buffer.begin());
    inSent_ += count;
    if (inSent_ == inTransfer_.size()) inPending_ = false;
    return count;
}

// lastOutTag_, the fault list, abortedOutBytes_ and the pulse count survive a reset.
void UsbtmcFunction::reset() {
    message_.clear();
    waiting_.reset();
    inTransfer_.clear();
    inSent_ = 0;
    inPending_ = false;
}

}  // namespace kelvara::sim
