// SPDX-License-Identifier: Apache-2.0
// The programming sequence and packageRequest, the one entry through which the workflow drives
// the package and flash subsystems: index 100 resets the catalogue, 100 + k catalogues entry k,
// 0 brings the meter into update mode, and 1..99 loads that entry and programs it into every
// processor that chose it, in the processors' programming order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <array>

#include "flash/status_word.h"
#include "package/sha256.h"
#include "package/target.h"

namespace kelvara {

// The indices of packageRequest that are no entry number: 0 brings the meter into update mode,
// 100 starts a new catalogue and 100 + k catalogues entry k.
inline constexpr int kUpdateModeRequest = 0;
inline constexpr int kResetCatalogueRequest = 100;

class BlockProgrammer;
class Bootloader;
class Catalogue;
class ConsoleLog;
class ImageBuffer;
class KeyWait;
class StopRequest;
struct ProcessorProfile;

class ProgrammingSequence {
  public:
    // The sequence reaches the meter only through the bootloader and the programmer.
    ProgrammingSequence(Catalogue& catalogue, ImageBuffer& image, Bootloader& bootloader,
                        BlockProgrammer& programmer, StatusWord& statusWord, ConsoleLog& log,
                        KeyWait& keyWait);

    // 0 = done, 1 = failed. A negative index is no request of ours: 1, with no I/O.
    [[nodiscard]] int packageRequest(const std::string& path, int index);

    // Brings the meter into its bootloader: at most two identity queries, the switch sent after
    // a query that finds the normal firmware.
    [[nodiscard]] int updateModeStep();

    // Erases and programs every processor that chose entry `index`, which ImageBuffer holds
    // with entrySize bytes. The first failure ends the chain after a key wait.
    [[nodiscard]] int programLoadedEntry(int index, std::int32_t entrySize);

    // Looked at before each erase, before the first frame and between frames; nullptr for never.
    // A stop ends the request with 1 after the exchange under way, with no key wait.
    void setStopRequest(const StopRequest* stop);
    // The last request ended with 1 because the stop request was set.
    [[nodiscard]] bool stopped() const { return stopped_; }
    // The processor the last request sent its erase command to and then did not finish (stopped
    // or failed): erased, or partly programmed. None when it finished, or ended before any erase.
    [[nodiscard]] std::optional<TargetId> partlyProgrammed() const { return partlyProgrammed_; }
    // The last update-mode step sent the switch to the bootloader: whatever its result, the meter
    // may have left its firmware.
    [[nodiscard]] bool switchSent() const { return switchSent_; }

    // The fingerprint entry k must have when it is loaded for programming, taken when the package
    // was checked: a file replaced or changed since then is noticed before any processor that
    // chose the entry is erased. Forgotten when a new catalogue starts (index 100).
    void expectImage(int entry, const Sha256Digest& fingerprint);
    // The last request loaded an image that differs from its fingerprint, and programmed nothing.
    [[nodiscard]] bool imageChanged() const { return imageChanged_; }

  private:
    [[nodiscard]] bool takesPart(const ProcessorProfile& processor, int index) const;
    [[nodiscard]] bool programTarget(const ProcessorProfile& processor, std::int32_t entrySize);
    [[nodiscard]] int fail(const char* prompt);
    [[nodiscard]] bool stopHere();
    [[nodiscard]] bool loadedImageAsExpected(int index, std::int32_t entrySize) const;

    struct ExpectedImage {
        int entry = 0;
        Sha256Digest fingerprint{};
    };

    Catalogue& catalogue_;
    ImageBuffer& image_;
    Bootloader& bootloader_;
    BlockProgrammer& programmer_;
    StatusWord& statusWord_;
    ConsoleLog& log_;
    KeyWait& keyWait_;
    const StopRequest* stop_ = nullptr;
    bool stopped_ = false;
    bool switchSent_ = false;
    bool imageChanged_ = false;
    std::optional<TargetId> partlyProgrammed_;
    std::array<ExpectedImage, kTargetCount> expected_{};  // one image per processor at most
    std::size_t expectedCount_ = 0;
};

}  // namespace kelvara
