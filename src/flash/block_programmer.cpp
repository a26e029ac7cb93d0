// SPDX-License-Identifier: Apache-2.0
#include "flash/block_programmer.h"

#include "link/instrument_session.h"
#include "package/image_buffer.h"
#include "package/package_file.h"
#include "package/processor_table.h"
#include "platform/console_log.h"
#include "platform/stop_request.h"

namespace kelvara {

namespace {

constexpr auto kEntryHeaderLength = static_cast<std::int32_t>(kEntryHeaderSize);

// The fourth mode the bootloader knows: it belongs to no processor the sequence programs, so it
// reports no progress. A processor's own mode is its row of the processor table.
constexpr std::int8_t kSpareModeCode = 3;
constexpr ProgrammingMode kSpareMode{0x6000, 256, 8, 0x200, false, std::nullopt};

constexpr ProgrammingMode modeOf(const ProcessorProfile& processor) {
    return {processor.frame.startAddress,  processor.frame.blockLength,
            processor.frame.headerLength,  processor.acceptanceBit,
            processor.holdsBackFirstFrame, processor.target};
}

// Progress and failure lines of the diagnostic log.
constexpr char kProgressLine[] = "\r0x%x";
constexpr char kProgressEnd[] = "\n";
constexpr char kRejectedAddressLine[] = "0x%x\n";
constexpr char kRejectedLine[] = "program datas err!!\n";
constexpr char kReadFailedLine[] = "--> NOT VI_SUCCESS!\n";
constexpr char kReplyLine[] = "--> %s\n";
constexpr char kCommandFailedLine[] = "--> program cmd fail!\n";

// Why an image was refused before anything was sent.
constexpr char kModeUnknownLine[] = "--> unknown programming mode!\n";
constexpr char kSizeOutOfRangeLine[] = "--> entry size %d out of range!\n";
constexpr char kNoFrameLine[] = "--> image holds no frame!\n";
constexpr char kFrameCutShortLine[] = "--> frame 0x%x reaches past the end of the image!\n";
constexpr char kMarkerMissingLine[] = "--> frame 0x%x has no frame marker!\n";

}  // namespace

std::optional<ProgrammingMode> programmingMode(std::int8_t mode) {
    if (const ProcessorProfile* processor = processorWithCode(mode)) return modeOf(*processor);
    if (mode == kSpareModeCode) return kSpareMode;
    return std::nullopt;
}

std::int32_t walkedFrameCount(std::int32_t entrySize, std::uint32_t frameLength) {
    // Frame k is walked while 70 + k*L + 1 < entrySize.
    constexpr std::int32_t kFirstWalkedSize = kEntryHeaderLength + 2;
    if (entrySize < kFirstWalkedSize || frameLength == 0) return 0;
    return static_cast<std::int32_t>((entrySize - kFirstWalkedSize) /
                                     static_cast<std::int64_t>(frameLength)) +
           1;
}

BlockProgrammer::BlockProgrammer(InstrumentSession& session, const ImageBuffer& image,
                                 StatusWord& statusWord, ConsoleLog& log)
    : session_(session), image_(image), statusWord_(statusWord), log_(log) {}

ImageCheck BlockProgrammer::checkShape(const ProgrammingMode& mode, std::int32_t entrySize) {
    if (entrySize < 0 || static_cast<std::size_t>(entrySize) > ImageBuffer::size()) {
        return {ImageFault::SizeOutOfRange, 0, 0};
    }
    const std::int32_t frames = walkedFrameCount(entrySize, mode.frameLength());
    if (frames == 0) return {ImageFault::NoFrame, 0, 0};
    const std::int64_t end = kEntryHeaderLength + std::int64_t{frames} * mode.frameLength();
    if (end > entrySize) {
        // Taking this frame whole would send bytes from beyond the entry: an earlier, longer
        // entry's leftovers. Refuse the image before its first frame goes out.
        const auto last = static_cast<std::uint32_t>(frames - 1);
        return {ImageFault::FrameCutShort, frames, mode.startAddress + last * mode.blockLength};
    }
    return {ImageFault::None, frames, 0};
}

ImageCheck BlockProgrammer::inspectImage(std::int8_t modeCode, std::int32_t entrySize) const {
    const auto mode = programmingMode(modeCode);
    if (!mode) return {ImageFault::ModeUnknown, 0, 0};
    ImageCheck check = checkShape(*mode, entrySize);
    if (check.fault != ImageFault::None) return check;
    const std::uint8_t* frame = image_.data() + kEntryHeaderLength;
    std::uint32_t address = mode->startAddress;
    for (std::int32_t k = 0; k < check.frames; ++k) {
        if (frame[0] != kFrameMarker) return {ImageFault::MarkerMissing, check.frames, address};
        frame += mode->frameLength();
        address += mode->blockLength;
    }
    return check;
}

void BlockProgrammer::reportImageFault(const ImageCheck& check, std::int32_t entrySize) {
    switch (check.fault) {
        case ImageFault::None:
            break;
        case ImageFault::ModeUnknown:
            log_.write(kModeUnknownLine);
            break;
        case ImageFault::SizeOutOfRange:
            log_.print(kSizeOutOfRangeLine, entrySize);
            break;
        case ImageFault::NoFrame:
            log_.write(kNoFrameLine);
            break;
        case ImageFault::FrameCutShort:
            log_.print(kFrameCutShortLine, check.address);
            break;
        case ImageFault::MarkerMissing:
            log_.print(kMarkerMissingLine, check.address);
            break;
    }
}

bool BlockProgrammer::stopBeforeFrame() {
    stopped_ = stop_ != nullptr && stop_->requested();
    return stopped_;
}

bool BlockProgrammer::programFlash(std::int8_t modeCode, std::int32_t entrySize) {
    stopped_ = false;
    const auto mode = programmingMode(modeCode);
    if (!mode || entrySize == 0) return false;

    const ImageCheck shape = checkShape(*mode, entrySize);
    const bool refused = shape.fault == ImageFault::SizeOutOfRange ||
                         shape.fault == ImageFault::FrameCutShort ||
                         // A processor that boots from its first frame gets it last; an image
                         // without one would leave it erased and unbootable while we reported
                         // success.
                         (shape.fault == ImageFault::NoFrame && mode->holdsBackFirstFrame);
    if (refused) {
        reportImageFault(shape, entrySize);
        return false;
    }

    const long total = shape.frames;
    long done = 0;
    reportProgress(*mode, done, total);
    const std::uint8_t* frame = image_.data() + kEntryHeaderLength;
    const std::uint8_t* heldBack = nullptr;
    std::uint32_t address = mode->startAddress;
    for (std::int32_t k = 0; k < shape.frames; ++k) {
        // Frames before a bad one stay programmed; there is nothing to undo them with.
        if (frame[0] != kFrameMarker) return false;
        if (mode->holdsBackFirstFrame && k == 0) {
            heldBack = frame;
        } else {
            // Between two frames, never inside one: a frame cut in half is worse than a stop.
            if (stopBeforeFrame()) return false;
            if (!sendFrame(frame, *mode, address, FrameKind::Walked)) return false;
            log_.print(kProgressLine, address);
            reportProgress(*mode, ++done, total);
        }
        frame += mode->frameLength();
        address += mode->blockLength;
    }
    if (heldBack != nullptr) {
        // Stopping here leaves the processor unbootable, so the meter stays in its bootloader
        // and the next run finds it there and finishes.
        if (stopBeforeFrame()) return false;
        if (!sendFrame(heldBack, *mode, mode->startAddress, FrameKind::HeldBack)) return false;
        reportProgress(*mode, ++done, total);
    }
    log_.write(kProgressEnd);
    return true;
}

bool BlockProgrammer::sendFrame(const std::uint8_t* frame, const ProgrammingMode& mode,
                                std::uint32_t address, FrameKind kind) {
    const MeterReply reply = session_.exchange({frame, mode.frameLength()});
    if (!reply.succeeded()) {
        log_.write(kReadFailedLine);
        log_.write(kCommandFailedLine);
        return false;
    }
    if (!takeStatusWord(statusWord_, reply.bytes.data(),
                        static_cast<std::uint32_t>(reply.bytes.size()))) {
        // The reply is shown as data, never used as a format.
        log_.print(kReplyLine, reply.text());
        log_.write(kCommandFailedLine);
        return false;
    }
    if ((statusWord_.value & mode.acceptanceBit) == 0) {
        log_.print(kStatusWordLine, statusWord_.value);
        if (kind == FrameKind::Walked) log_.print(kRejectedAddressLine, address);
        log_.write(kRejectedLine);
        return false;
    }
    return true;
}

void BlockProgrammer::reportProgress(const ProgrammingMode& mode, long done, long total) {
    // An image without frames has no progress to show (and a bar would divide by zero).
    if (observer_ != nullptr && mode.target && total > 0) {
        observer_->onFrames(*mode.target, done, total);
    }
}

}  // namespace kelvara
