// SPDX-License-Identifier: Apache-2.0
// The behaviour model of the meter and the instruments beside it on the bus: the meter's normal
// firmware (identity, board code, switch to the bootloader with re-enumeration), its bootloader
// (erase commands, frames, StatusWord replies, a flash memory per processor), power cycles,
// unplugging, and faults injected at any exchange. Transports adapt it: the in-process VISA
// library, the VISA shared library, and the USB device.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/visa_types.h"
#include "package/target.h"
#include "sim/transcript.h"

namespace kelvara {
class Sleeper;
}

namespace kelvara::sim {

enum class FaultKind {
    Timeout,          // the reply never comes: the read ends with VI_ERROR_TMO
    ShortReply,       // a 4-byte reply arrives as its first 3 bytes
    LongReply,        // a 4-byte reply arrives with a fifth byte
    AcceptanceClear,  // the reply's acceptance (or erase) bits are cleared
    ConnectionLost,   // the meter drops off the bus: this and every later exchange fails
};

// Where a fault strikes. Exactly one of the four selectors is used, in this order of
// precedence: `exchange` (the n-th message the meter receives, from 1), `frame` (the n-th
// programming frame, from 1), `command` (the occurrence-th message that starts with these bytes),
// `operation` (the occurrence-th "find", "open" or "lock" of the meter through the in-process
// VISA library: Timeout makes a find miss the meter and an open or lock end with VI_ERROR_TMO,
// ConnectionLost unplugs the meter first; the other kinds have no bytes to spoil there).
struct Fault {
    FaultKind kind = FaultKind::Timeout;
    int exchange = 0;
    int frame = 0;
    std::string command;
    int occurrence = 1;
    std::string operation = {};
};

struct OtherInstrument {
    std::string resourceName;  // e.g. "USB0::0x0957::0x1798::MY54321::INSTR"
    std::string identity;      // reply to "*idn?\n"
};

// Optional timing, applied through the Sleeper given to the meter; off in tests.
struct Timing {
    bool enabled = false;
    std::uint32_t roundTripMs = 0;    // every read
    std::uint32_t eraseMs = 0;        // every erase command
    std::uint32_t frameWriteMs = 0;   // every accepted frame
    std::uint32_t reenumerateMs = 0;  // after the switch to the bootloader
    // The pace of the simulated USB bus: "off", "full-speed" or "high-speed". There the meter's
    // times above delay its replies on the bus instead of blocking it.
    std::string usbBus = "off";
};

struct MeterConfig {
    bool present = true;
    std::string vendorId = "0x3A5C";
    std::string productId = "0x7730";
    std::string serial = "KV23A17";
    std::string identity = "KELVARA,KDM-6500,KV23A17,01.10.02.05\n";
    std::string bootloaderIdentity = "KELVARA,KDM-6500 update,ZOD\n";
    std::string boardReply = "2\n";
    bool startsInBootloader = false;
    // Whether the LPC2148 holds a bootable image at start; an erase clears it and the frame at
    // 0x10000 sets it again. A power cycle starts the bootloader while it is false.
    bool lpc2148Bootable = true;
    // Finds that miss the meter right after it switched to its bootloader (re-enumeration).
    int reenumerationMisses = 0;
    std::vector<OtherInstrument> others;
    std::vector<Fault> faults;
    Timing timing;
    // The session's clock runs on recorded sleeps instead of real ones (front ends honour it).
    bool virtualTime = true;
};

// One processor's flash as the bootloader wrote it: address -> data block.
struct FlashMemory {
    bool erased = false;
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
    std::vector<std::uint32_t> writeOrder;  // addresses in the order the frames arrived
};

enum class MeterMode { Normal, Bootloader, Absent };

struct ReadResult {
    ViStatus status =
        VI_SUCCESS;         // VI_SUCCESS, VI_SUCCESS_MAX_CNT, VI_ERROR_TMO, VI_ERROR_CONN_LOST
    std::size_t count = 0;  // bytes placed in the caller's buffer
};

class SimulatedMeter {
  public:
    explicit SimulatedMeter(MeterConfig config = {}, Sleeper* timingSleeper = nullptr);

    // --- the bus ---------------------------------------------------------------------------
    // Resource names visible now, the meter first. Each call is one look at the bus: while the
    // meter re-enumerates it is missing from the first `reenumerationMisses` looks.
    [[nodiscard]] std::vector<std::string> enumerate();
    // Fixed when the meter is built: vendor ID, product ID and serial are read from the config
    // then.
    [[nodiscard]] const std::string& meterResourceName() const { return resourceName_; }
    // Bumped whenever the meter leaves the bus (switch to bootloader, power cycle, unplug);
    // a session opened in an earlier generation is gone and gets VI_ERROR_CONN_LOST.
    [[nodiscard]] std::uint32_t generation() const { return generation_; }
    [[nodiscard]] bool isVisible(const std::string& resourceName) const;

    // --- messages ----------------------------------------------------------------------------
    // One whole message to the instrument named. VI_ERROR_CONN_LOST once the meter is gone.
    ViStatus write(const std::string& resourceName, std::span<const std::uint8_t> message);
    // Up to out.size() bytes of the pending reply. The rest of a longer reply stays pending
    // (VI_SUCCESS_MAX_CNT); no pending reply ends with VI_ERROR_TMO at once, without waiting.
    ReadResult read(const std::string& resourceName, std::span<std::uint8_t> out);
    // Drops the pending reply (device clear).
    void clear(const std::string& resourceName);
    // The IEEE 488.2 status byte: MAV (0x10) while a reply waits to be read; the instruments
    // never request service and keep no event registers, so no other bit is ever set.
    [[nodiscard]] std::uint8_t statusByte(const std::string& resourceName) const;
    void recordLock(const std::string& resourceName, bool locked, ViStatus status);

    // --- the person at the bench -------------------------------------------------------------
    // Off and on again: a meter whose LPC2148 image is bootable starts its normal firmware,
    // otherwise its bootloader.
    void powerCycle();
    void unplug();
    void addFault(const Fault& fault) { config_.faults.push_back(fault); }
    // The fault (if any) that strikes this find, open or lock of the meter; each call counts
    // one occurrence of the operation. A ConnectionLost fault has unplugged the meter already.
    [[nodiscard]] std::optional<FaultKind> operationFault(std::string_view operation);
    // Called with the number of every message the meter receives (from 1) and its bytes, before
    // the meter acts on it: what a person or another program does at that very moment (a Ctrl-C,
    // a second program started), in step with the exchanges instead of a clock.
    using ExchangeHook = std::function<void(int exchange, std::string_view message)>;
    void setExchangeHook(ExchangeHook hook) { exchangeHook_ = std::move(hook); }
    // The reply to the next message the meter receives is these bytes, whatever it would have
    // answered (a word the bootloader never sends by itself, a reply of any length, an empty
    // reply). Each call covers one more message, in order.
    void replaceNextReply(std::vector<std::uint8_t> bytes) {
        replacements_.push_back(std::move(bytes));
    }

    // --- what tests read back ----------------------------------------------------------------
    [[nodiscard]] MeterMode mode() const { return mode_; }
    [[nodiscard]] const FlashMemory& flash(TargetId target) const;
    [[nodiscard]] bool lpc2148Bootable() const { return lpc2148Bootable_; }
    [[nodiscard]] Transcript& transcript() { return transcript_; }
    [[nodiscard]] const MeterConfig& config() const { return config_; }
    // Tests change the meter's replies between exchanges (a new identity, another board code);
    // the resource name stays as it was built.
    [[nodiscard]] MeterConfig& config() { return config_; }
    [[nodiscard]] int messagesReceived() const { return exchanges_; }

  private:
    // The reply waiting to be read. `answered` tells an empty reply (a successful read of no
    // bytes) from no reply at all (the read times out).
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::size_t consumed = 0;
        bool answered = false;
        void reset() {
            bytes.clear();
            consumed = 0;
            answered = false;
        }
    };

    void handleNormal(std::span<const std::uint8_t> message);
    void handleBootloader(std::span<const std::uint8_t> message);
    void handleErase(TargetId target, std::uint32_t erasedBit);
    void handleFrame(std::span<const std::uint8_t> message);
    void replyStatusWord(std::uint32_t word);
    void reply(const std::string& text);
    void leaveBus(MeterMode comingBackAs);
    std::optional<FaultKind> faultFor(std::span<const std::uint8_t> message, bool isFrame);
    void applyReplyFault(const std::string& resourceName, FaultKind kind);
    void sleepFor(std::uint32_t ms);
    [[nodiscard]] bool isMeter(const std::string& resourceName) const;

    MeterConfig config_;
    std::string resourceName_;
    Sleeper* sleeper_;
    MeterMode mode_;
    std::uint32_t generation_ = 1;
    int missesLeft_ = 0;
    int exchanges_ = 0;
    int frames_ = 0;
    std::deque<std::vector<std::uint8_t>> replacements_;
    std::vector<int> faultHits_;  // per fault: messages that matched its command so far
    std::map<std::string, int, std::less<>> operations_;  // finds, opens and locks so far
    ExchangeHook exchangeHook_;
    std::optional<TargetId> programming_;
    bool lpc2148Bootable_ = true;
    std::map<std::string, Pending> pending_;  // per resource
    std::map<TargetId, FlashMemory> flash_;
    Transcript transcript_;
};

}  // namespace kelvara::sim
