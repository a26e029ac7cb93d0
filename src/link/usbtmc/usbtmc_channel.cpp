// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/usbtmc_channel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "platform/sleeper.h"

namespace kelvara::usbtmc {

namespace {

using Clock = std::chrono::steady_clock;

// Polls of a pending clear or abort: together they wait about one control timeout.
constexpr int kMaxStatusPolls = static_cast<int>(kControlTimeoutMs / kStatusPollMs);
// Reads that one drain may take before it gives up on a device that keeps sending.
constexpr int kMaxDrainReads = 16;

// Rounds value up to the next whole multiple, which must not be zero: roundUp(13, 64) is 76 / 64 *
// 64 = 64, and roundUp(64, 64) stays 64.
std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

// The end of one operation's time: every transfer of a read or write shares the one timeout.
struct UsbtmcChannel::Deadline {
    // When set, `at` is never read and passed() is always false.
    bool infinite = false;
    Clock::time_point at;

    // A zero timeout is raised to 1 ms, so even an immediate timeout gives each transfer a moment
    // rather than a deadline that has already passed.
    static Deadline after(ViUInt32 timeoutMs) {
        if (timeoutMs == VI_TMO_INFINITE) return {true, {}};
        return {false, Clock::now() + std::chrono::milliseconds(std::max<ViUInt32>(timeoutMs, 1))};
    }
    [[nodiscard]] bool passed() const { return !infinite && Clock::now() >= at; }
};

// The packet size is raised to at least 4 so that roundUp never divides by zero, even on an
// endpoint that reports a maximum packet of 0.
UsbtmcChannel::UsbtmcChannel(UsbtmcPipe& pipe, Sleeper& sleeper)
    : pipe_(pipe), sleeper_(sleeper), endpoints_(pipe.endpoints()) {
    const std::size_t packet = std::max<std::size_t>(endpoints_.bulkInMaxPacket, 4);
    // Holds the largest single bulk-OUT transfer, a header and kMaxTransferData bytes, so no write
    // ever resizes it.
    outBuffer_.resize(devDepMsgOutLength(kMaxTransferData));
    // Bulk-IN reads are whole packets plus one spare, so a device that pads generously still
    // ends its transfer inside our buffer.
    inBuffer_.resize(roundUp(kHeaderLength + paddedLength(kMaxTransferData), packet) + packet);
    // Sized like inBuffer_ so that an empty surplus can always take everything one read brings
    // beyond what the caller asked for.
    surplus_.resize(inBuffer_.size());
}

// Not static because Gone sets lost_, which every later operation checks first. Stall and Failed
// both fall through to VI_ERROR_IO.
ViStatus UsbtmcChannel::toViStatus(PipeStatus status) {
    switch (status) {
        case PipeStatus::Ok:
            return VI_SUCCESS;
        case PipeStatus::Timeout:
            return VI_ERROR_TMO;
        case PipeStatus::Gone:
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        case PipeStatus::Stall:
        case PipeStatus::Failed:
            break;
    }
    return VI_ERROR_IO;
}

// Gives the time left in whole milliseconds (3.9 ms left truncates to 3), clamped to 1 at least. A
// deadline already passed still gets 1 ms, since 0 would mean no limit to the pipe.
std::uint32_t UsbtmcChannel::pipeTimeout(const Deadline& deadline) {
    if (deadline.infinite) return std::numeric_limits<std::uint32_t>::max();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
    return static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

// The bulk-IN length for a request of `asked` bytes: header plus padded data, rounded up to whole
// packets, plus one spare packet, capped at the buffer. For example, 76 bytes with 64-byte packets
// rounds to 128, plus 64 gives 192.
std::size_t UsbtmcChannel::readLength(std::uint32_t asked) const {
    const std::size_t packet = std::max<std::size_t>(endpoints_.bulkInMaxPacket, 4);
    const std::size_t wanted = roundUp(kHeaderLength + paddedLength(asked), packet) + packet;
    return std::min(wanted, inBuffer_.size());
}

UsbtmcChannel::~UsbtmcChannel() {
    (void)settleStartedWrite();
}

// lost_ is checked both before and after settling the earlier write, because settling can discover
// that the device is gone.
IoResult UsbtmcChannel::write(std::span<const std::uint8_t> message) {
    if (lost_) return {VI_ERROR_CONN_LOST, 0};
    // Two messages in a row: the first goes out whole before the second starts.
    (void)settleStartedWrite();
    if (lost_) return {VI_ERROR_CONN_LOST, 0};
    // Leftover bytes of the previous reply belong to an old exchange, so a new message discards
    // them.
    dropSurplus();
    const Deadline deadline = Deadline::after(timeoutMs_);
    // A message that fits one transfer is only started, and its full size is reported at once. Its
    // real outcome surfaces in the next write, read, clear or the destructor. A start that fails
    // without losing the device falls through to the blocking path.
    if (message.size() <= kMaxTransferData && pipe_.startsTransfers()) {
        if (startWrite(message, deadline))
            return {VI_SUCCESS, static_cast<ViUInt32>(message.size())};
        if (lost_) return {VI_ERROR_CONN_LOST, 0};
    }
    ViUInt32 sent = 0;
    // do/while so that an empty message still sends one transfer carrying EOM. Each chunk takes a
    // fresh tag: a message of kMaxTransferData + 5 bytes goes out as two transfers, and only the
    // 5-byte one carries EOM.
    do {
        const std::size_t chunk = std::min<std::size_t>(message.size() - sent, kMaxTransferData);
        const bool last = sent + chunk == message.size();
        const std::uint8_t tag = tags_.next();
        const std::size_t length =
            encodeDevDepMsgOut(tag, message.subspan(sent, chunk), last, outBuffer_);
        const ViStatus status =
            sendTransfer(std::span<const std::uint8_t>(outBuffer_).first(length), tag, deadline);
        // On failure the count covers only the chunks that completed before it.
        if (status != VI_SUCCESS) return {status, sent};
        sent += static_cast<ViUInt32>(chunk);
    } while (sent < message.size());
    return {VI_SUCCESS, sent};
}

IoResult UsbtmcChannel::read(std::span<std::uint8_t> out) {
    if (lost_) return {VI_ERROR_CONN_LOST, 0};
    if (out.empty()) return {VI_SUCCESS_MAX_CNT, 0};
    // A reply whose EOM arrived while out was full is finished here, from the surplus alone,
    // without sending a new request.
    const bool hadSurplus = surplusEnd_ > surplusBegin_;
    auto got = static_cast<ViUInt32>(takeSurplus(out));
    if (hadSurplus && surplusEnd_ == surplusBegin_ && surplusEndsMessage_) {
        surplusEndsMessage_ = false;
        return {VI_SUCCESS, got};
    }
    // Only surplus filled out, so nothing is requested and the rest of the surplus waits.
    if (got == out.size()) return {VI_SUCCESS_MAX_CNT, got};

    // One deadline covers every request of this read, so a reply split over many transfers still
    // ends within the timeout.
    const Deadline deadline = Deadline::after(timeoutMs_);
    for (;;) {
        const std::uint8_t tag = tags_.next();
        const auto asked =
            static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - got, kMaxTransferData));
        ViStatus status = VI_SUCCESS;
        // Only the first request can run behind a started write: settling it clears writeStarted_,
        // so later turns take the plain path.
        if (writeStarted_) {
            status = exchangeBehindWrite(tag, asked, out, got, deadline);
        } else {
            const std::size_t length = encodeRequestDevDepMsgIn(tag, asked, outBuffer_);
            status = sendTransfer(std::span<const std::uint8_t>(outBuffer_).first(length), tag,
                                  deadline);
            if (status == VI_SUCCESS) status = receiveTransfer(tag, asked, out, got, deadline);
        }
        if (status != VI_SUCCESS) return {status, got};
        if (transfer_.endOfMessage()) {
            // At EOM with surplus still held, the caller gets VI_SUCCESS_MAX_CNT now. The flag
            // makes the read that drains the surplus return VI_SUCCESS.
            if (surplusEnd_ == surplusBegin_) return {VI_SUCCESS, got};
            surplusEndsMessage_ = true;
            return {VI_SUCCESS_MAX_CNT, got};
        }
        if (got == out.size()) return {VI_SUCCESS_MAX_CNT, got};
        // No EOM yet: the rest of the message comes in answer to a new request.
        if (deadline.passed()) return {VI_ERROR_TMO, got};
    }
}

// The whole message becomes one transfer with EOM set. Its tag is remembered so that a timeout
// found when settling can abort exactly this transfer.
bool UsbtmcChannel::startWrite(std::span<const std::uint8_t> message, const Deadline& deadline) {
    const std::uint8_t tag = tags_.next();
    const std::size_t length = encodeDevDepMsgOut(tag, message, true, outBuffer_);
    const PipeStatus started = pipe_.startBulkOut(
        std::span<const std::uint8_t>(outBuffer_).first(length), pipeTimeout(deadline));
    if (started == PipeStatus::Gone) lost_ = true;
    if (started != PipeStatus::Ok) return false;
    writeStarted_ = true;
    startedTag_ = tag;
    return true;
}

// The flag is cleared first so a message is settled only once. On failure, anything started behind
// it is cancelled before the status is mapped, including an abort on timeout.
ViStatus UsbtmcChannel::settleStartedWrite() {
    if (!writeStarted_) return VI_SUCCESS;
    writeStarted_ = false;
    const PipeResult sent = pipe_.finishStarted();
    if (sent.status != PipeStatus::Ok && pipe_.anyStarted()) pipe_.cancelStarted();
    return settleSent(sent, startedTag_);
}

// The order matters. The request is started, and the bulk-IN read only if the request started.
// Then the message is settled before either. finishStarted is called once per started transfer, in
// the order they were started.
ViStatus UsbtmcChannel::exchangeBehindWrite(std::uint8_t tag, std::uint32_t asked,
                                            std::span<std::uint8_t> out, ViUInt32& got,
                                            const Deadline& deadline) {
    const std::size_t length = encodeRequestDevDepMsgIn(tag, asked, outBuffer_);
    const std::span<std::uint8_t> buffer =
        std::span<std::uint8_t>(inBuffer_).first(readLength(asked));
    // One wait, computed once, is shared by both starts, so neither outlives the read's deadline.
    const std::uint32_t wait = pipeTimeout(deadline);
    const bool requestStarted =
        pipe_.startBulkOut(std::span<const std::uint8_t>(outBuffer_).first(length), wait) ==
        PipeStatus::Ok;
    const bool readStarted = requestStarted && pipe_.startBulkIn(buffer, wait) == PipeStatus::Ok;

    // The message's outcome first: when it failed, what was started behind it is called back.
    const ViStatus sent = settleStartedWrite();
    // A failed message has already had the request and read behind it cancelled by
    // settleStartedWrite.
    if (sent != VI_SUCCESS) return sent;
    // The request never started, so it is sent and read the blocking way now that the message is
    // out.
    if (!requestStarted) {
        const ViStatus status =
            sendTransfer(std::span<const std::uint8_t>(outBuffer_).first(length), tag, deadline);
        return status == VI_SUCCESS ? receiveTransfer(tag, asked, out, got, deadline) : status;
    }
    const PipeResult requested = pipe_.finishStarted();
    // A failed request cancels the read that was started behind it.
    if (requested.status != PipeStatus::Ok && pipe_.anyStarted()) pipe_.cancelStarted();
    const ViStatus status = settleSent(requested, tag);
    if (status != VI_SUCCESS) return status;
    if (!readStarted) return receiveTransfer(tag, asked, out, got, deadline);
    const PipeResult reply = pipe_.finishStarted();
    // The read has already finished, so its result is handed in instead of reading again.
    return receiveTransfer(tag, asked, out, got, deadline, &reply);
}

ViStatus UsbtmcChannel::sendTransfer(std::span<const std::uint8_t> bytes, std::uint8_t tag,
                                     const Deadline& deadline) {
    return settleSent(pipe_.bulkOut(bytes, pipeTimeout(deadline)), tag);
}

// Timeout aborts the bulk-OUT transfer for this tag, and the abort may itself find the device
// gone. Stall clears the halt and reports VI_ERROR_IO. Gone and Failed map through toViStatus.
ViStatus UsbtmcChannel::settleSent(const PipeResult& result, std::uint8_t tag) {
    switch (result.status) {
        case PipeStatus::Ok:
            return VI_SUCCESS;
        case PipeStatus::Timeout:
            abortBulkOut(tag);
            return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_TMO;
        case PipeStatus::Stall:
            (void)pipe_.clearHalt(endpoints_.bulkOut);
            return VI_ERROR_IO;
        case PipeStatus::Gone:
        case PipeStatus::Failed:
            break;
    }
    return toViStatus(result.status);
}

ViStatus UsbtmcChannel::receiveTransfer(std::uint8_t tag, std::uint32_t asked,
                                        std::span<std::uint8_t> out, ViUInt32& got,
                                        const Deadline& deadline, const PipeResult* first) {
    // Resets the parser to expect this tag; the loop runs until the header's size has arrived or a
    // short read ends the transfer.
    transfer_.start(tag);
    const std::size_t length = readLength(asked);
    const std::span<std::uint8_t> buffer = std::span<std::uint8_t>(inBuffer_).first(length);
    bool surplusWhole = true;
    while (!transfer_.complete()) {
        // A result handed in has already finished, so the deadline is not checked for it.
        if (first == nullptr && deadline.passed()) {
            abortBulkIn(tag);
            return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_TMO;
        }
        const PipeResult result =
            first != nullptr ? *first : pipe_.bulkIn(buffer, pipeTimeout(deadline));
        first = nullptr;
        if (result.status == PipeStatus::Timeout) {
            abortBulkIn(tag);
            return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_TMO;
        }
        // A stalled endpoint is unhalted and then reported as VI_ERROR_IO through toViStatus.
        if (result.status == PipeStatus::Stall) (void)pipe_.clearHalt(endpoints_.bulkIn);
        if (result.status != PipeStatus::Ok) return toViStatus(result.status);

        // Fewer bytes than requested means a short packet ended the USB transfer, so it is
        // complete even if fewer data bytes came than the header announced.
        const InTransfer::Piece piece =
            transfer_.take(buffer.first(result.count), result.count < length);
        if (piece.fault != InHeaderFault::None) {
            // A reply to something else, or no reply at all: read out whatever the device
            // still holds so that the next exchange starts clean.
            drainBulkIn();
            return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
        }
        surplusWhole = deliver(piece.data, out, got, surplusWhole);
    }
    // Data was still delivered, but surplus that did not fit is lost, so the read reports
    // VI_ERROR_IO.
    return surplusWhole ? VI_SUCCESS : VI_ERROR_IO;
}

// With 100 bytes of data and 30 left in out, 30 are copied and 70 kept. Once the surplus has
// overflowed, nothing more is kept for that transfer.
bool UsbtmcChannel::deliver(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                            ViUInt32& got, bool surplusWhole) {
    const std::size_t taken = std::min<std::size_t>(data.size(), out.size() - got);
    std::copy_n(data.begin(), taken, out.begin() + got);
    got += static_cast<ViUInt32>(taken);
    const std::span<const std::uint8_t> extra = data.subspan(taken);
    // The capacity is checked before copying, so an overflowing piece keeps none of its extra
    // bytes.
    if (!surplusWhole || surplusEnd_ + extra.size() > surplus_.size()) return false;
    keepSurplus(extra);
    return true;
}

void UsbtmcChannel::keepSurplus(std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(),
              surplus_.begin() + static_cast<std::ptrdiff_t>(surplusEnd_));
    surplusEnd_ += bytes.size();
}

// Once drained, both indices return to 0 so that keepSurplus appends from the start of the buffer.
std::size_t UsbtmcChannel::takeSurplus(std::span<std::uint8_t> out) {
    const std::size_t taken = std::min(out.size(), surplusEnd_ - surplusBegin_);
    std::copy_n(surplus_.begin() + static_cast<std::ptrdiff_t>(surplusBegin_), taken, out.begin());
    surplusBegin_ += taken;
    if (surplusBegin_ == surplusEnd_) surplusBegin_ = surplusEnd_ = 0;
    return taken;
}

void UsbtmcChannel::dropSurplus() {
    surplusBegin_ = surplusEnd_ = 0;
    surplusEndsMessage_ = false;
}

// The reply span is cut to the setup's length, so reply arrays must be at least that long. A
// failed or empty transfer gives 0, which clear() reads as a timeout.
std::uint8_t UsbtmcChannel::classRequest(const ControlSetup& setup, std::span<std::uint8_t> reply) {
    const PipeResult result = pipe_.control(setup, reply.first(setup.length), kControlTimeoutMs);
    if (result.status == PipeStatus::Gone) lost_ = true;
    if (result.status != PipeStatus::Ok || result.count == 0) return 0;
    return reply[0];
}

// At most kMaxDrainReads full-buffer reads. Any failure, including a timeout on an empty device,
// or a read shorter than the buffer ends the drain, since only a full read hints at more.
void UsbtmcChannel::drainBulkIn() {
    for (int i = 0; i < kMaxDrainReads; ++i) {
        const PipeResult result = pipe_.bulkIn(inBuffer_, kDrainTimeoutMs);
        if (result.status == PipeStatus::Gone) lost_ = true;
        if (result.status != PipeStatus::Ok || result.count < inBuffer_.size()) return;
    }
}

// Only SUCCESS means an abort is under way. The device's queue is drained, then its status is
// polled while PENDING, draining again whenever it flags bulk-IN data.
void UsbtmcChannel::abortBulkIn(std::uint8_t tag) {
    std::array<std::uint8_t, kCheckAbortReplyLength> reply{};
    // FAILED or TRANSFER_NOT_IN_PROGRESS: the device holds nothing of this request any more.
    if (classRequest(initiateAbortBulkIn(endpoints_.bulkIn, tag), reply) != kStatusSuccess) return;
    drainBulkIn();
    // Bounded at kControlTimeoutMs / kStatusPollMs polls (1000 / 10 = 100), and it stops at once
    // when the device is lost.
    for (int poll = 0; poll < kMaxStatusPolls && !lost_; ++poll) {
        if (classRequest(checkAbortBulkInStatus(endpoints_.bulkIn), reply) != kStatusPending)
            return;
        if ((reply[1] & kBulkInDataPending) != 0) drainBulkIn();
        sleeper_.sleepMs(kStatusPollMs);
    }
}

void UsbtmcChannel::abortBulkOut(std::uint8_t tag) {
    std::array<std::uint8_t, kCheckAbortReplyLength> reply{};
    if (classRequest(initiateAbortBulkOut(endpoints_.bulkOut, tag), reply) != kStatusSuccess)
        return;
    for (int poll = 0; poll < kMaxStatusPolls && !lost_; ++poll) {
        if (classRequest(checkAbortBulkOutStatus(endpoints_.bulkOut), reply) != kStatusPending)
            break;
        sleeper_.sleepMs(kStatusPollMs);
    }
    // The halt on bulk OUT is cleared whether the polls ended or ran out.
    if (!lost_ && pipe_.clearHalt(endpoints_.bulkOut) == PipeStatus::Gone) lost_ = true;
}

// A started message is settled first and its status ignored: the clear overrides it.
ViStatus UsbtmcChannel::clear() {
    (void)settleStartedWrite();
    if (lost_) return VI_ERROR_CONN_LOST;
    dropSurplus();
    std::array<std::uint8_t, kCheckClearReplyLength> reply{};
    const std::uint8_t started = classRequest(initiateClear(endpoints_.interfaceNumber), reply);
    if (lost_) return VI_ERROR_CONN_LOST;
    // 0 means the control request itself failed, which is reported as a timeout. Any other
    // non-success status is an I/O error.
    if (started != kStatusSuccess) return started == 0 ? VI_ERROR_TMO : VI_ERROR_IO;
    bool done = false;
    for (int poll = 0; poll < kMaxStatusPolls && !lost_ && !done; ++poll) {
        const std::uint8_t status =
            classRequest(checkClearStatus(endpoints_.interfaceNumber), reply);
        if (status != kStatusPending) {
            done = true;
            if (status != kStatusSuccess) return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
            break;
        }
        if ((reply[1] & kBulkInDataPending) != 0) drainBulkIn();
        sleeper_.sleepMs(kStatusPollMs);
    }
    if (lost_) return VI_ERROR_CONN_LOST;
    // Every poll came back PENDING.
    if (!done) return VI_ERROR_TMO;
    // The final halt clear decides the result, so a stall or loss there still fails the clear.
    return toViStatus(pipe_.clearHalt(endpoints_.bulkOut));
}

}  // namespace kelvara::usbtmc
