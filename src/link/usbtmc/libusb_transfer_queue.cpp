// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/libusb_transfer_queue.h"

#include <algorithm>
#include <climits>

namespace kelvara::usbtmc {

namespace {

// How long one look at libusb's events may block; the transfers' own timeouts end every wait.
constexpr long kEventWaitSeconds = 1;

int clampedLength(std::size_t length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

PipeStatus submitStatus(int libusbError) {
    if (libusbError == LIBUSB_SUCCESS) return PipeStatus::Ok;
    return libusbError == LIBUSB_ERROR_NO_DEVICE ? PipeStatus::Gone : PipeStatus::Failed;
}

}  // namespace

// A transfer that was cancelled, overflowed or failed otherwise ends as Failed, which is what
// cancelAll's cancelled transfers report.
PipeStatus pipeStatusOfTransfer(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return PipeStatus::Ok;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return PipeStatus::Timeout;
        case LIBUSB_TRANSFER_STALL:
            return PipeStatus::Stall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return PipeStatus::Gone;
        case LIBUSB_TRANSFER_ERROR:
        case LIBUSB_TRANSFER_CANCELLED:
        case LIBUSB_TRANSFER_OVERFLOW:
            break;
    }
    return PipeStatus::Failed;
}

LibusbTransferQueue::LibusbTransferQueue(libusb_context* context, libusb_device_handle* handle)
    : context_(context), handle_(handle) {
    // Each slot gets its transfer and an OUT buffer of kMaxStartedOut bytes once, here; one failed
    // allocation marks the whole queue unusable, and freeSlot then hands out nothing.
    for (Slot& slot : slots_) {
        slot.transfer = libusb_alloc_transfer(0);
        if (slot.transfer == nullptr) usable_ = false;
        slot.outBuffer.resize(kMaxStartedOut);
    }
}

LibusbTransferQueue::~LibusbTransferQueue() {
    cancelAll();
    for (Slot& slot : slots_) libusb_free_transfer(slot.transfer);
}

void LIBUSB_CALL LibusbTransferQueue::onDone(libusb_transfer* transfer) {
    // Runs inside libusb's event handling; setting the slot's done flag is what ends waitFor's
    // loop for that slot.
    static_cast<Slot*>(transfer->user_data)->done = 1;
}

LibusbTransferQueue::Slot* LibusbTransferQueue::freeSlot() {
    if (!usable_ || count_ == kCapacity) return nullptr;
    // Slots are taken and given back in order, so the one after the newest is free.
    const std::size_t index = (first_ + count_) % kCapacity;
    order_[(first_ + count_) % kCapacity] = index;
    return &slots_[index];
}

PipeStatus LibusbTransferQueue::submit(Slot& slot) {
    // done is cleared before submitting so waitFor does not take the slot's previous completion
    // for this one.
    slot.done = 0;
    slot.transfer->user_data = &slot;
    const PipeStatus status = submitStatus(libusb_submit_transfer(slot.transfer));
    if (status == PipeStatus::Ok) ++count_;
    return status;
}

PipeStatus LibusbTransferQueue::startOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                         std::uint32_t timeoutMs) {
    Slot* slot = freeSlot();
    // OUT bytes are copied into the slot's own buffer, so the caller's span may change once the
    // start returns; a message larger than that buffer is refused.
    if (slot == nullptr || bytes.size() > slot->outBuffer.size()) return PipeStatus::Failed;
    std::copy(bytes.begin(), bytes.end(), slot->outBuffer.begin());
    libusb_fill_bulk_transfer(slot->transfer, handle_, endpoint, slot->outBuffer.data(),
                              clampedLength(bytes.size()), &LibusbTransferQueue::onDone, slot,
                              timeoutMs);
    return submit(*slot);
}

PipeStatus LibusbTransferQueue::startIn(std::uint8_t endpoint, std::span<std::uint8_t> bytes,
                                        std::uint32_t timeoutMs) {
    Slot* slot = freeSlot();
    if (slot == nullptr) return PipeStatus::Failed;
    // IN transfers read straight into the caller's span, so it must stay valid until the transfer
    // is finished or cancelled.
    libusb_fill_bulk_transfer(slot->transfer, handle_, endpoint, bytes.data(),
                              clampedLength(bytes.size()), &LibusbTransferQueue::onDone, slot,
                              timeoutMs);
    return submit(*slot);
}

void LibusbTransferQueue::waitFor(Slot& slot) {
    // Every started transfer ends: by completion, its timeout, a cancel or the device leaving.
    while (slot.done == 0) {
        // Each look at the events blocks at most kEventWaitSeconds and returns early once done is
        // set; the loop looks again until the transfer has ended.
        timeval wait{kEventWaitSeconds, 0};
        (void)libusb_handle_events_timeout_completed(context_, &wait, &slot.done);
    }
}

PipeResult LibusbTransferQueue::finishOldest() {
    if (count_ == 0) return {PipeStatus::Failed, 0};
    // Always the oldest started transfer, even when a newer one has already completed, so results
    // come back in start order.
    Slot& slot = slots_[order_[first_]];
    waitFor(slot);
    first_ = (first_ + 1) % kCapacity;
    --count_;
    return {pipeStatusOfTransfer(slot.transfer->status),
            static_cast<std::size_t>(std::max(slot.transfer->actual_length, 0))};
}

void LibusbTransferQueue::cancelAll() {
    // Cancels only the transfers still running; finishing each then waits until libusb has ended
    // it, so no slot is still submitted afterwards.
    for (std::size_t i = 0; i < count_; ++i) {
        Slot& slot = slots_[order_[(first_ + i) % kCapacity]];
        if (slot.done == 0) (void)libusb_cancel_transfer(slot.transfer);
    }
    while (count_ > 0) (void)finishOldest();
}

}  // namespace kelvara::usbtmc
