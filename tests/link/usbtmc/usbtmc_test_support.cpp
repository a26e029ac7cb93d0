// SPDX-License-Identifier: Apache-2.0
#include "usbtmc_test_support.h"

#include <algorithm>
#include <cstdio>

namespace kelvara::usbtmc::testing {

// Spaces are removed first, then each pair of digits is read in base 16; a trailing odd digit is
// ignored because a pair needs i + 1 < size, and empty text gives no bytes.
Bytes hex(std::string_view text) {
    Bytes bytes;
    std::string digits;
    for (const char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes each byte as two uppercase digits with single spaces between and none at the end, the
// form hex reads back; the 4-char buffer holds the two digits and the terminator.
std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", byte);
        if (!text.empty()) text.push_back(' ');
        text += two;
    }
    return text;
}

// The log records what was handed to the pipe whatever the scripted outcome, so a failed transfer
// still appears as "out".
PipeResult ScriptedPipe::bulkOut(std::span<const std::uint8_t> bytes, std::uint32_t /*timeoutMs*/) {
    log_.push_back("out " + toHex(bytes));
    return takeOut(bytes.size());
}

// Each queued status is used up by exactly one OUT transfer, waited or started, in order, and
// reports 0 bytes sent even when the queued status is Ok; with the queue empty the whole size is
// reported sent.
PipeResult ScriptedPipe::takeOut(std::size_t size) {
    if (!outFailures_.empty()) {
        const PipeStatus status = outFailures_.front();
        outFailures_.pop_front();
        return {status, 0};
    }
    return {PipeStatus::Ok, size};
}

// Logs the size of the reader's buffer, not how many bytes the script delivers.
PipeResult ScriptedPipe::bulkIn(std::span<std::uint8_t> bytes, std::uint32_t /*timeoutMs*/) {
    log_.push_back("in " + std::to_string(bytes.size()));
    return takeIn(bytes);
}

// A refusal returns before logging or queuing, so nothing of the attempt shows in the log; the
// bytes are copied so their size is known when the transfer is finished.
PipeStatus ScriptedPipe::startBulkOut(std::span<const std::uint8_t> bytes,
                                      std::uint32_t /*timeoutMs*/) {
    if (startRefusal_ != PipeStatus::Ok) return startRefusal_;
    log_.push_back("start out " + toHex(bytes));
    started_.push_back({true, Bytes(bytes.begin(), bytes.end()), {}});
    return PipeStatus::Ok;
}

// Only the span is kept, so the caller's buffer must outlive the transfer until finishStarted
// writes into it.
PipeStatus ScriptedPipe::startBulkIn(std::span<std::uint8_t> bytes, std::uint32_t /*timeoutMs*/) {
    if (startRefusal_ != PipeStatus::Ok) return startRefusal_;
    log_.push_back("start in " + std::to_string(bytes.size()));
    started_.push_back({false, {}, bytes});
    return PipeStatus::Ok;
}

// Started transfers finish first in, first out, meeting the OUT failure queue or the IN script
// only at this point; with none started it fails without logging "finish".
PipeResult ScriptedPipe::finishStarted() {
    if (started_.empty()) return {PipeStatus::Failed, 0};
    log_.push_back("finish");
    const StartedTransfer transfer = started_.front();
    started_.pop_front();
    return transfer.out ? takeOut(transfer.bytes.size()) : takeIn(transfer.into);
}

// Cancelled transfers never reach the scripts, so their queued failures and IN transfers remain
// for later ones.
void ScriptedPipe::cancelStarted() {
    log_.push_back("cancel " + std::to_string(started_.size()));
    started_.clear();
}

// Worked example: a 20-byte scripted transfer read into a 16-byte buffer copies 16 and stays
// queued with taken at 16; the next read gets the last 4 and removes it. A queued failure is
// removed on first use.
PipeResult ScriptedPipe::takeIn(std::span<std::uint8_t> bytes) {
    if (inTransfers_.empty()) return {PipeStatus::Timeout, 0};
    InTransferScript& next = inTransfers_.front();
    if (next.status != PipeStatus::Ok) {
        const PipeStatus status = next.status;
        inTransfers_.pop_front();
        return {status, 0};
    }
    const std::size_t count = std::min(bytes.size(), next.bytes.size() - next.taken);
    std::copy_n(next.bytes.begin() + static_cast<std::ptrdiff_t>(next.taken), count, bytes.begin());
    next.taken += count;
    // A transfer that exactly fills the reader's buffer is over only when nothing is left.
    if (next.taken == next.bytes.size()) inTransfers_.pop_front();
    return {PipeStatus::Ok, count};
}

// Replies are keyed by request code alone, whatever the value and index; with none scripted the
// request times out, and answers longer than the reply buffer are cut to fit.
PipeResult ScriptedPipe::control(const ControlSetup& setup, std::span<std::uint8_t> reply,
                                 std::uint32_t /*timeoutMs*/) {
    const auto setupArray = setupBytes(setup);
    log_.push_back("control " + toHex(setupArray));
    auto& queue = controlReplies_[setup.request];
    if (queue.empty()) return {PipeStatus::Timeout, 0};
    const Bytes answer = queue.front();
    if (queue.size() > 1) queue.pop_front();  // the last answer repeats
    const std::size_t count = std::min(answer.size(), reply.size());
    std::copy_n(answer.begin(), count, reply.begin());
    return {PipeStatus::Ok, count};
}

// Logs the endpoint as two hex digits, 0x02 as "02", and always succeeds.
PipeStatus ScriptedPipe::clearHalt(std::uint8_t endpoint) {
    log_.push_back("clear-halt " + toHex(std::span<const std::uint8_t>(&endpoint, 1)));
    return PipeStatus::Ok;
}

// The prefix is matched at position 0 only, so "start out" entries for started transfers are left
// out.
std::vector<std::string> ScriptedPipe::outTransfers() const {
    std::vector<std::string> out;
    for (const std::string& entry : log_) {
        if (entry.rfind("out ", 0) == 0) out.push_back(entry.substr(4));
    }
    return out;
}

}  // namespace kelvara::usbtmc::testing
