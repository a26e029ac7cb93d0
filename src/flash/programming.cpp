// SPDX-License-Identifier: Apache-2.0
#include "flash/programming.h"

#include <array>

#include "flash/block_programmer.h"
#include "flash/bootloader.h"
#include "package/catalogue.h"
#include "package/package_file.h"
#include "package/target.h"
#include "platform/console_log.h"
#include "platform/key_wait.h"
#include "platform/stop_request.h"

namespace kelvara {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

constexpr char kKeyPrompt[] = "pass any key to exit\n";
constexpr char kInUpdateModeLine[] = "update mode.....\n";
constexpr char kEraseOkLine[] = "Erase OK!\nProgram Flash.....\n";
constexpr char kProgramOkLine[] = "Program Flash OK!\n";
constexpr char kStoppedLine[] = "--> stopped on request\n";
constexpr char kImageChangedLine[] = "--> entry %d is not the image that was checked!\n";
constexpr char kProgressEnd[] = "\n";

}  // namespace

// One row of the chain: a processor with its erase command, erase bit and programming mode.
struct ProgrammingChainStep {
    TargetId target;
    const char* startLine;
    std::int8_t eraseCode;
    std::uint32_t erasedBit;
    std::int8_t mode;
    const char* doneLine;
    const char* prompt;  // before the key wait on failure; nullptr for none
};

namespace {

// Visited top to bottom; the first failure ends the chain, so later rows stay untouched.
constexpr std::array<ProgrammingChainStep, 3> kChain = {{
    {TargetId::Lpc2148, "Satrt Program LPC2148...\n\n", 2, 0x100, 2, "Program LPC2148 OK!\n",
     nullptr},
    {TargetId::Lpc2103, "Satrt Program LPC2103...\n\n", 0, 0x1, 0, "Program LPC2103 OK!\n",
     kKeyPrompt},
    {TargetId::Panel, "Satrt Program PANEL...\n\n", 1, 0x10, 1, "Program PANEL OK!\n", kKeyPrompt},
}};

}  // namespace

ProgrammingSequence::ProgrammingSequence(Catalogue& catalogue, ImageBuffer& image,
                                         Bootloader& bootloader, BlockProgrammer& programmer,
                                         StatusWord& statusWord, ConsoleLog& log, KeyWait& keyWait)
    : catalogue_(catalogue),
      image_(image),
      bootloader_(bootloader),
      programmer_(programmer),
      statusWord_(statusWord),
      log_(log),
      keyWait_(keyWait) {}

void ProgrammingSequence::setStopRequest(const StopRequest* stop) {
    stop_ = stop;
    bootloader_.setStopRequest(stop);
    programmer_.setStopRequest(stop);
}

bool ProgrammingSequence::stopHere() {
    if (stop_ == nullptr || !stop_->requested()) return false;
    stopped_ = true;
    log_.write(kStoppedLine);
    return true;
}

void ProgrammingSequence::expectImage(int entry, const Sha256Digest& fingerprint) {
    for (std::size_t i = 0; i < expectedCount_; ++i) {
        if (expected_[i].entry == entry) {
            expected_[i].fingerprint = fingerprint;
            return;
        }
    }
    if (expectedCount_ < expected_.size()) expected_[expectedCount_++] = {entry, fingerprint};
}

bool ProgrammingSequence::loadedImageAsExpected(int index, std::int32_t entrySize) const {
    for (std::size_t i = 0; i < expectedCount_; ++i) {
        if (expected_[i].entry != index) continue;
        const auto size = static_cast<std::size_t>(entrySize);
        return sha256(std::span(image_.data(), size)) == expected_[i].fingerprint;
    }
    return true;  // nothing was checked for this entry
}

int ProgrammingSequence::packageRequest(const std::string& path, int index) {
    stopped_ = false;
    imageChanged_ = false;
    partlyProgrammed_.reset();
    if (index < 0) return kFailed;
    if (index == kUpdateModeRequest) return updateModeStep();
    if (index == kResetCatalogueRequest) {
        expectedCount_ = 0;
        return catalogue_.resetCatalogue(path);
    }
    if (index > kResetCatalogueRequest) {
        return catalogue_.catalogueEntry(path, index - kResetCatalogueRequest);
    }
    DirectoryEntry loaded;
    if (loadEntry(path, index, image_, loaded) != kDone) return kFailed;
    if (!loadedImageAsExpected(index, loaded.size)) {
        imageChanged_ = true;
        log_.print(kImageChangedLine, index);
        return kFailed;
    }
    return programLoadedEntry(index, loaded.size);
}

int ProgrammingSequence::updateModeStep() {
    UpdateModeResult result = bootloader_.requestUpdateMode();
    switchSent_ = result == UpdateModeResult::SwitchSent;
    // The switch is not proof: the meter has re-enumerated and is asked once more, never a
    // third time.
    if (result == UpdateModeResult::SwitchSent) result = bootloader_.requestUpdateMode();
    // Whoever asked to stop is not waiting at the console for a key.
    if (result == UpdateModeResult::Stopped && stopHere()) return kFailed;
    if (result != UpdateModeResult::InUpdateMode) return fail(kKeyPrompt);
    log_.write(kInUpdateModeLine);
    return kDone;
}

int ProgrammingSequence::programLoadedEntry(int index, std::int32_t entrySize) {
    for (const ProgrammingChainStep& step : kChain) {
        if (!takesPart(step, index)) continue;
        if (entrySize == 0) return kFailed;
        if (!programTarget(step, entrySize)) {
            // Whoever asked to stop is not waiting at the console for a key.
            if (stopped_) return kFailed;
            return fail(step.prompt);
        }
    }
    return kDone;
}

bool ProgrammingSequence::takesPart(const ProgrammingChainStep& step, int index) const {
    const auto slot = static_cast<std::size_t>(step.target);
    return catalogue_.selectedEntry[slot] == index && !catalogue_.selectedName[slot].empty();
}

bool ProgrammingSequence::programTarget(const ProgrammingChainStep& step, std::int32_t entrySize) {
    log_.write(step.startLine);
    // A bad image is refused while the processor still holds its old firmware: erasing first
    // would leave the meter worse off for nothing.
    const ImageCheck check = programmer_.inspectImage(step.mode, entrySize);
    if (check.fault != ImageFault::None) {
        programmer_.reportImageFault(check, entrySize);
        return false;
    }
    if (stopHere()) return false;
    partlyProgrammed_ = step.target;
    if (!bootloader_.eraseTarget(step.eraseCode)) return false;
    log_.print(kStatusWordLine, statusWord_.value);
    if ((statusWord_.value & step.erasedBit) == 0) return false;
    log_.write(kEraseOkLine);
    if (stopHere()) return false;
    if (!programmer_.programFlash(step.mode, entrySize)) {
        if (programmer_.stopped()) {
            stopped_ = true;
            log_.write(kProgressEnd);  // ends the progress line the frames left open
            log_.write(kStoppedLine);
        }
        return false;
    }
    partlyProgrammed_.reset();
    log_.write(kProgramOkLine);
    log_.write(step.doneLine);
    return true;
}

int ProgrammingSequence::fail(const char* prompt) {
    if (prompt != nullptr) log_.write(prompt);
    keyWait_.waitForKey();
    return kFailed;
}

}  // namespace kelvara
