// SPDX-License-Identifier: Apache-2.0
#include "link/usbtmc/libusb_pipe.h"

#include <climits>

namespace kelvara::usbtmc {

// Folds libusb's synchronous error codes into the pipe's outcomes; every code not named here, a
// positive one included, becomes Failed, so callers tell only timeout, a vanished device and a
// stalled endpoint apart from success.
PipeStatus pipeStatusOf(int libusbError) {
    switch (libusbError) {
        case LIBUSB_SUCCESS:
            return PipeStatus::Ok;
        case LIBUSB_ERROR_TIMEOUT:
            return PipeStatus::Timeout;
        case LIBUSB_ERROR_NO_DEVICE:
            return PipeStatus::Gone;
        case LIBUSB_ERROR_PIPE:
            return PipeStatus::Stall;
        default:
            return PipeStatus::Failed;
    }
}

namespace {

// libusb takes transfer lengths as int; a span longer than INT_MAX is cut to INT_MAX bytes, and
// the moved count handed back shows how much actually went.
int clampLength(std::size_t length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

}  // namespace

LibusbPipe::LibusbPipe(libusb_device_handle* handle, PipeEndpoints endpoints,
                       libusb_context* context)
    : handle_(handle), endpoints_(endpoints) {
    // Without a context the pipe has no transfer queue, so startsTransfers is false and every
    // start call answers Failed.
    if (context == nullptr) return;
    started_ = std::make_unique<LibusbTransferQueue>(context, handle);
    // A queue that could not allocate its transfers is dropped, so the pipe behaves as if it had
    // been given no context.
    if (!started_->usable()) started_.reset();
}

PipeStatus LibusbPipe::startBulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    if (!started_) return PipeStatus::Failed;
    return started_->startOut(endpoints_.bulkOut, bytes, timeoutMs);
}

PipeStatus LibusbPipe::startBulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
    if (!started_) return PipeStatus::Failed;
    return started_->startIn(endpoints_.bulkIn, bytes, timeoutMs);
}

PipeResult LibusbPipe::finishStarted() {
    if (!started_) return {PipeStatus::Failed, 0};
    return started_->finishOldest();
}

void LibusbPipe::cancelStarted() {
    if (started_) started_->cancelAll();
}

bool LibusbPipe::anyStarted() const {
    return started_ && !started_->empty();
}

PipeResult LibusbPipe::bulkOut(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    int moved = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    auto* data =
        const_cast<unsigned char*>(bytes.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    const int result = libusb_bulk_transfer(handle_, endpoints_.bulkOut, data,
                                            clampLength(bytes.size()), &moved, timeoutMs);
    return {pipeStatusOf(result), static_cast<std::size_t>(moved)};
}

PipeResult LibusbPipe::bulkIn(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
    int moved = 0;
    const int result = libusb_bulk_transfer(handle_, endpoints_.bulkIn, bytes.data(),
                                            clampLength(bytes.size()), &moved, timeoutMs);
    return {pipeStatusOf(result), static_cast<std::size_t>(moved)};
}

PipeResult LibusbPipe::control(const ControlSetup& setup, std::span<std::uint8_t> reply,
                               std::uint32_t timeoutMs) {
    // The request asks for the smaller of the setup's length and the reply buffer, so libusb is
    // never told the span is larger than it is: a setup length of 64 with a 10-byte reply asks for
    // 10.
    const std::uint16_t length =
        reply.size() < setup.length ? static_cast<std::uint16_t>(reply.size()) : setup.length;
    const int result =
        libusb_control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                reply.data(), length, timeoutMs);
    // libusb returns either a negative error code or the number of bytes moved, so only a
    // non-negative result is a byte count.
    if (result < 0) return {pipeStatusOf(result), 0};
    return {PipeStatus::Ok, static_cast<std::size_t>(result)};
}

PipeStatus LibusbPipe::clearHalt(std::uint8_t endpoint) {
    return pipeStatusOf(libusb_clear_halt(handle_, endpoint));
}

}  // namespace kelvara::usbtmc
