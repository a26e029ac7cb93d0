// SPDX-License-Identifier: Apache-2.0
#include "sim/simulated_meter.h"

#include <algorithm>
#include <string_view>

#include "platform/sleeper.h"
#include "sim/frame_format.h"
#include "sim/scpi_message.h"

namespace kelvara::sim {

namespace {

// Status-word bits of the bootloader: erased, and frame accepted, per processor.
constexpr std::uint32_t kErasedLpc2103 = 0x1;
constexpr std::uint32_t kErasedPanel = 0x10;
constexpr std::uint32_t kErasedLpc2148 = 0x100;
constexpr std::uint32_t kErasedFourthMode = 0x1000;
// The mask covers every erased and acceptance bit named here; AcceptanceClear strips these from a
// status word and keeps all other bits.
constexpr std::uint32_t kStatusBits = 0x1 | 0x2 | 0x10 | 0x20 | 0x100 | 0x200 | 0x1000;

// The fallback of 0 applies only to a TargetId outside the three cases, and handleFrame would then
// send it as the rejection word.
std::uint32_t acceptanceBit(TargetId target) {
    switch (target) {
        case TargetId::Lpc2103:
            return 0x2;
        case TargetId::Panel:
            return 0x20;
        case TargetId::Lpc2148:
            return 0x200;
    }
    return 0;
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool startsWith(std::span<const std::uint8_t> message, const std::string& prefix) {
    // An empty prefix never matches, so a fault without a command string cannot strike by command.
    // The comparison is on raw bytes, so it is case-sensitive, unlike commandOf.
    return !prefix.empty() && asText(message).substr(0, prefix.size()) == prefix;
}

TranscriptEntry entry(TranscriptEntry::Kind kind, const std::string& resource,
                      std::span<const std::uint8_t> bytes, ViStatus status) {
    return {kind, resource, {bytes.begin(), bytes.end()}, status};
}

TranscriptEntry event(const std::string& resource, std::string_view what) {
    return {TranscriptEntry::Kind::Event, resource, {what.begin(), what.end()}, VI_SUCCESS};
}

}  // namespace

// The resource name is built once. With the default config it is
// "USB0::0x3A5C::0x7730::KV23A17::INSTR", and later edits through config() do not rename it.
SimulatedMeter::SimulatedMeter(MeterConfig config, Sleeper* timingSleeper)
    : config_(std::move(config)),
      resourceName_("USB0::" + config_.vendorId + "::" + config_.productId + "::" + config_.serial +
                    "::INSTR"),
      sleeper_(timingSleeper),
      mode_(!config_.present
                ? MeterMode::Absent
                : (config_.startsInBootloader ? MeterMode::Bootloader : MeterMode::Normal)),
      faultHits_(config_.faults.size(), 0),
      lpc2148Bootable_(config_.lpc2148Bootable) {}

bool SimulatedMeter::isMeter(const std::string& resourceName) const {
    return resourceName == meterResourceName();
}

std::vector<std::string> SimulatedMeter::enumerate() {
    std::vector<std::string> names;
    if (mode_ != MeterMode::Absent) {
        // Each look while misses remain hides the meter and uses up one miss. With
        // reenumerationMisses 2, the first two finds after "syst:update" omit the meter and the
        // third lists it. The other instruments are always listed.
        if (missesLeft_ > 0) {
            --missesLeft_;
        } else {
            names.push_back(meterResourceName());
        }
    }
    for (const auto& other : config_.others) names.push_back(other.resourceName);
    return names;
}

bool SimulatedMeter::isVisible(const std::string& resourceName) const {
    // This check consumes no miss, unlike enumerate, so the meter stays unopenable until finds
    // have used up every miss.
    if (isMeter(resourceName)) return mode_ != MeterMode::Absent && missesLeft_ == 0;
    return std::any_of(config_.others.begin(), config_.others.end(),
                       [&](const OtherInstrument& o) { return o.resourceName == resourceName; });
}

ViStatus SimulatedMeter::write(const std::string& resourceName,
                               std::span<const std::uint8_t> message) {
    // Any write to another instrument discards its previous reply, and only "*idn?" gets an
    // answer, so after anything else the next read times out. A name matching no configured
    // instrument is accepted and logged but never answers.
    if (!isMeter(resourceName)) {
        transcript_.add(entry(TranscriptEntry::Kind::Write, resourceName, message, VI_SUCCESS));
        auto& pending = pending_[resourceName];
        pending.reset();
        const auto other =
            std::find_if(config_.others.begin(), config_.others.end(),
                         [&](const OtherInstrument& o) { return o.resourceName == resourceName; });
        if (other != config_.others.end() && commandOf(message) == "*idn?") {
            pending.bytes.assign(other->identity.begin(), other->identity.end());
            pending.answered = true;
        }
        return VI_SUCCESS;
    }
    // A write to the absent meter is logged but not counted, so exchange numbers seen by faults
    // and the hook count only messages the meter received.
    if (mode_ == MeterMode::Absent) {
        transcript_.add(
            entry(TranscriptEntry::Kind::Write, resourceName, message, VI_ERROR_CONN_LOST));
        return VI_ERROR_CONN_LOST;
    }
    // Counters advance before the hook and the fault check, so the first message is exchange 1. A
    // marker byte counts as a frame only in bootloader mode; in normal mode it is an ordinary
    // message.
    ++exchanges_;
    const bool isFrame =
        mode_ == MeterMode::Bootloader && !message.empty() && message[0] == kFrameMarker;
    if (isFrame) ++frames_;
    transcript_.add(entry(TranscriptEntry::Kind::Write, resourceName, message, VI_SUCCESS));
    if (exchangeHook_) exchangeHook_(exchanges_, asText(message));

    const auto fault = faultFor(message, isFrame);
    // On a lost connection the message is never acted on and no reply is left, and later writes
    // take the Absent branch.
    if (fault == FaultKind::ConnectionLost) {
        unplug();
        return VI_ERROR_CONN_LOST;
    }
    // The reply is reset before the handler runs, so an unread reply to an earlier message never
    // answers this one, and an unknown command leaves the next read to time out.
    pending_[resourceName].reset();
    if (mode_ == MeterMode::Normal) {
        handleNormal(message);
    } else {
        handleBootloader(message);
    }
    // A replacement is taken after the handler, so it overrides the handler's reply or its
    // silence, even after leaveBus cleared pending_. The reply fault comes last and spoils
    // replaced bytes too.
    if (!replacements_.empty()) {
        auto& pending = pending_[resourceName];
        pending.bytes = std::move(replacements_.front());
        pending.answered = true;
        replacements_.pop_front();
    }
    if (fault) applyReplyFault(resourceName, *fault);
    return VI_SUCCESS;
}

ReadResult SimulatedMeter::read(const std::string& resourceName, std::span<std::uint8_t> out) {
    ReadResult result;
    if (isMeter(resourceName) && mode_ == MeterMode::Absent) {
        result.status = VI_ERROR_CONN_LOST;
        transcript_.add(entry(TranscriptEntry::Kind::Read, resourceName, {}, result.status));
        return result;
    }
    // The round-trip delay is paid before the check, so a read that times out still takes it; a
    // read of the absent meter skips it.
    sleepFor(config_.timing.roundTripMs);
    auto& pending = pending_[resourceName];
    if (!pending.answered) {
        result.status = VI_ERROR_TMO;
        transcript_.add(entry(TranscriptEntry::Kind::Read, resourceName, {}, result.status));
        return result;
    }
    // For example, a 10-byte reply read with a 4-byte buffer gives 4 (VI_SUCCESS_MAX_CNT), then 4
    // (VI_SUCCESS_MAX_CNT), then 2 (VI_SUCCESS), after which the next read times out. An answered
    // empty reply gives 0 bytes with VI_SUCCESS.
    const std::size_t left = pending.bytes.size() - pending.consumed;
    result.count = std::min(left, out.size());
    const auto from = pending.bytes.begin() + static_cast<std::ptrdiff_t>(pending.consumed);
    std::copy(from, from + static_cast<std::ptrdiff_t>(result.count), out.begin());
    pending.consumed += result.count;
    result.status = result.count < left ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
    if (result.status == VI_SUCCESS) pending.answered = false;  // the whole reply is read
    transcript_.add(
        entry(TranscriptEntry::Kind::Read, resourceName, out.first(result.count), result.status));
    return result;
}

void SimulatedMeter::clear(const std::string& resourceName) {
    transcript_.add(entry(TranscriptEntry::Kind::Clear, resourceName, {}, VI_SUCCESS));
    pending_[resourceName].reset();
}

std::uint8_t SimulatedMeter::statusByte(const std::string& resourceName) const {
    constexpr std::uint8_t kMessageAvailable = 0x10;
    const auto pending = pending_.find(resourceName);
    // find is used so the method stays const and adds no entry for a resource never written.
    return pending != pending_.end() && pending->second.answered ? kMessageAvailable : 0;
}

void SimulatedMeter::recordLock(const std::string& resourceName, bool locked, ViStatus status) {
    transcript_.add(entry(locked ? TranscriptEntry::Kind::Lock : TranscriptEntry::Kind::Unlock,
                          resourceName, {}, status));
}

void SimulatedMeter::powerCycle() {
    transcript_.add(event(meterResourceName(), "power cycle"));
    // The meter comes back from any mode, Absent included, and is visible at once since no misses
    // are set. The generation bump makes earlier sessions stale.
    mode_ = lpc2148Bootable_ ? MeterMode::Normal : MeterMode::Bootloader;
    ++generation_;
    missesLeft_ = 0;
    pending_.clear();
}

void SimulatedMeter::unplug() {
    transcript_.add(event(meterResourceName(), "unplugged"));
    mode_ = MeterMode::Absent;
    ++generation_;
    pending_.clear();
}

const FlashMemory& SimulatedMeter::flash(TargetId target) const {
    // A processor that was never erased or written reads as blank memory; the shared static avoids
    // inserting into flash_ from a const method.
    static const FlashMemory kBlank;
    const auto found = flash_.find(target);
    return found == flash_.end() ? kBlank : found->second;
}

void SimulatedMeter::handleNormal(std::span<const std::uint8_t> message) {
    const std::string command = commandOf(message);
    if (command == "*idn?") {
        reply(config_.identity);
    } else if (command == "syst:board?") {
        reply(config_.boardReply);
    } else if (command == "syst:update") {
        // This leaves no reply, because leaveBus clears every pending reply, so the next read
        // times out unless a replacement is queued.
        leaveBus(MeterMode::Bootloader);
    }
    // "L0" and anything unknown: no reply, as the meter's firmware does (a real instrument
    // queues an error that nobody reads here).
}

void SimulatedMeter::handleBootloader(std::span<const std::uint8_t> message) {
    // A frame is binary from its marker on: it is never read as text, whatever bytes it holds.
    if (!message.empty() && message[0] == kFrameMarker) {
        handleFrame(message);
        return;
    }
    const std::string command = commandOf(message);
    if (command == "*idn?") {
        reply(config_.bootloaderIdentity);
    } else if (command == "syst:board?") {
        reply(config_.boardReply);
    } else if (command == "erase_am") {
        handleErase(TargetId::Lpc2103, kErasedLpc2103);
    } else if (command == "erase_p") {
        handleErase(TargetId::Panel, kErasedPanel);
    } else if (command == "erase_m0917") {
        handleErase(TargetId::Lpc2148, kErasedLpc2148);
    } else if (command == "erase_m0606") {
        // Clearing the target makes later frames get the word 0 until an erase names a modelled
        // processor.
        programming_.reset();  // the fourth mode's memory is not modelled
        sleepFor(config_.timing.eraseMs);
        replyStatusWord(kErasedFourthMode);
    }
}

void SimulatedMeter::handleErase(TargetId target, std::uint32_t erasedBit) {
    auto& memory = flash_[target];
    memory.erased = true;
    memory.blocks.clear();
    memory.writeOrder.clear();
    // With its image erased, the LPC2148 would start the bootloader on a power cycle until the
    // frame at its start address arrives.
    if (target == TargetId::Lpc2148) lpc2148Bootable_ = false;
    // Later frames are decoded with this target's layout.
    programming_ = target;
    sleepFor(config_.timing.eraseMs);
    replyStatusWord(erasedBit);
}

void SimulatedMeter::handleFrame(std::span<const std::uint8_t> message) {
    // Frames sent before any erase get the word 0 and leave flash untouched, as does a frame that
    // fails to decode.
    if (!programming_) {
        replyStatusWord(0);
        return;
    }
    const TargetId target = *programming_;
    const auto frame = decodeFrame(target, message);
    if (!frame) {
        replyStatusWord(0);
        return;
    }
    auto& memory = flash_[target];
    // Rewriting an address replaces its data, but writeOrder logs every arrival, so a repeated
    // address appears there more than once.
    auto& block = memory.blocks[frame->address];
    block.assign(frame->data.begin(), frame->data.end());
    memory.writeOrder.push_back(frame->address);
    if (target == TargetId::Lpc2148 &&
        frame->address == frameLayout(TargetId::Lpc2148).startAddress) {
        lpc2148Bootable_ = true;
    }
    sleepFor(config_.timing.frameWriteMs);
    replyStatusWord(acceptanceBit(target));
}

// The word goes out as 4 bytes, least significant first; the LPC2148 acceptance word 0x200 becomes
// 00 02 00 00. The reply always goes to the meter.
void SimulatedMeter::replyStatusWord(std::uint32_t word) {
    auto& pending = pending_[meterResourceName()];
    pending.bytes.clear();
    for (int i = 0; i < 4; ++i) pending.bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    pending.answered = true;
}

void SimulatedMeter::reply(const std::string& text) {
    auto& pending = pending_[meterResourceName()];
    pending.bytes.assign(text.begin(), text.end());
    pending.answered = true;
}

void SimulatedMeter::leaveBus(MeterMode comingBackAs) {
    transcript_.add(event(meterResourceName(), "re-enumerating"));
    mode_ = comingBackAs;
    ++generation_;
    // The misses are set after the mode changes and the sleep comes last, so any delay follows the
    // completed switch.
    missesLeft_ = config_.reenumerationMisses;
    pending_.clear();
    sleepFor(config_.timing.reenumerateMs);
}

std::optional<FaultKind> SimulatedMeter::faultFor(std::span<const std::uint8_t> message,
                                                  bool isFrame) {
    // The first striking fault in config order wins, but the loop goes on so every matching
    // command fault still advances its counter.
    std::optional<FaultKind> found;
    for (std::size_t i = 0; i < config_.faults.size(); ++i) {
        const Fault& fault = config_.faults[i];
        bool strikes = false;
        if (!fault.operation.empty() && fault.exchange <= 0 && fault.frame <= 0 &&
            fault.command.empty()) {
            continue;  // strikes finds, opens or locks, never a message
        }
        if (fault.exchange > 0) {
            strikes = fault.exchange == exchanges_;
        } else if (fault.frame > 0) {
            strikes = isFrame && fault.frame == frames_;
        } else if (startsWith(message, fault.command)) {
            // addFault can append faults after construction, so the counters grow here, starting
            // at 0.
            if (faultHits_.size() < config_.faults.size())
                faultHits_.resize(config_.faults.size(), 0);
            // The occurrence is compared for equality, so the fault strikes once. With "erase_am"
            // and occurrence 2, the second matching message strikes and the third passes.
            strikes = ++faultHits_[i] == fault.occurrence;
        }
        if (strikes && !found) found = fault.kind;
    }
    return found;
}

std::optional<FaultKind> SimulatedMeter::operationFault(std::string_view operation) {
    // Every call advances this operation's own counter, whether a fault matches or not.
    const int count = ++operations_[std::string(operation)];
    for (const Fault& fault : config_.faults) {
        if (fault.exchange > 0 || fault.frame > 0 || !fault.command.empty()) continue;
        if (fault.operation != operation || fault.occurrence != count) continue;
        transcript_.add(event(meterResourceName(), std::string(operation) + " fault"));
        // A ConnectionLost fault on a meter that is already absent does not unplug it again, so
        // the generation is unchanged.
        if (fault.kind == FaultKind::ConnectionLost && mode_ != MeterMode::Absent) unplug();
        return fault.kind;
    }
    return std::nullopt;
}

void SimulatedMeter::applyReplyFault(const std::string& resourceName, FaultKind kind) {
    auto& pending = pending_[resourceName];
    auto& bytes = pending.bytes;
    switch (kind) {
        case FaultKind::Timeout:
            // The reply is dropped entirely, so the next read ends with VI_ERROR_TMO.
            pending.reset();
            break;
        case FaultKind::ShortReply:
            // Only replies longer than 3 bytes are shortened.
            if (bytes.size() > 3) bytes.resize(3);
            break;
        case FaultKind::LongReply:
            // A line feed is appended to a reply of any length, text or empty included.
            bytes.push_back(0x0A);
            break;
        case FaultKind::AcceptanceClear:
            // Only a 4-byte reply is read as a status word, least significant byte first as
            // replyStatusWord writes it. For example, 0x200 becomes 0.
            if (bytes.size() == 4) {
                std::uint32_t word = 0;
                for (int i = 0; i < 4; ++i)
                    word |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(i)])
                            << (8 * i);
                word &= ~kStatusBits;
                for (int i = 0; i < 4; ++i)
                    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
            }
            break;
        case FaultKind::ConnectionLost:
            // write has already unplugged the meter, and no reply exists to spoil.
            break;
    }
}

void SimulatedMeter::sleepFor(std::uint32_t ms) {
    // The meter sleeps only when timing is enabled, a Sleeper was given and the time is nonzero.
    if (config_.timing.enabled && sleeper_ != nullptr && ms > 0) sleeper_->sleepMs(ms);
}

}  // namespace kelvara::sim
