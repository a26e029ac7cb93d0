// SPDX-License-Identifier: Apache-2.0
#include "flash/programming.h"

#include "flash/block_programmer.h"
#include "flash/bootloader.h"
#include "package/catalogue.h"
#include "package/package_file.h"
#include "package/processor_table.h"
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
// Before and after one processor, with its display name.
constexpr char kStartLine[] = "Satrt Program %s...\n\n";
constexpr char kDoneLine[] = "Program %s OK!\n";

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

// The processors are visited in programming order; the first failure ends the chain, so later
// ones stay untouched.
int ProgrammingSequence::programLoadedEntry(int index, std::int32_t entrySize) {
    for (const ProcessorProfile* processor : kProgrammingOrder) {
        if (!takesPart(*processor, index)) continue;
        if (entrySize == 0) return kFailed;
        if (!programTarget(*processor, entrySize)) {
            // Whoever asked to stop is not waiting at the console for a key.
            if (stopped_) return kFailed;
            return fail(processor->promptsOnFailure ? kKeyPrompt : nullptr);
        }
    }
    return kDone;
}

bool ProgrammingSequence::takesPart(const ProcessorProfile& processor, int index) const {
    const auto slot = slotOf(processor.target);
    return catalogue_.selectedEntry[slot] == index && !catalogue_.selectedName[slot].empty();
}

// A processor's erase code and programming mode are both its TargetId value.
bool ProgrammingSequence::programTarget(const ProcessorProfile& processor, std::int32_t entrySize) {
    const auto code = static_cast<std::int8_t>(processor.target);
    log_.print(kStartLine, processor.displayName);
    // A bad image is refused while the processor still holds its old firmware: erasing first
    // would leave the meter worse off for nothing.
    const ImageCheck check = programmer_.inspectImage(code, entrySize);
    if (check.fault != ImageFault::None) {
        programmer_.reportImageFault(check, entrySize);
        return false;
    }
    if (stopHere()) return false;
    partlyProgrammed_ = processor.target;
    if (!bootloader_.eraseTarget(code)) return false;
    log_.print(kStatusWordLine, statusWord_.value);
    if ((statusWord_.value & processor.erasedBit) == 0) return false;
    log_.write(kEraseOkLine);
    if (stopHere()) return false;
    if (!programmer_.programFlash(code, entrySize)) {
        if (programmer_.stopped()) {
            stopped_ = true;
            log_.write(kProgressEnd);  // ends the progress line the frames left open
            log_.write(kStoppedLine);
        }
        return false;
    }
    partlyProgrammed_.reset();
    log_.write(kProgramOkLine);
    log_.print(kDoneLine, processor.displayName);
    return true;
}

int ProgrammingSequence::fail(const char* prompt) {
    if (prompt != nullptr) log_.write(prompt);
    keyWait_.waitForKey();
    return kFailed;
}

}  // namespace kelvara
