// SPDX-License-Identifier: Apache-2.0
// Writes one processor's image into the meter, frame by frame. The image is the package entry
// in ImageBuffer: a 70-byte entry header, then ready-made frames (a short header that starts
// with the marker 0xAB, then one data block). Each frame goes out as one message and must be
// answered by a 4-byte StatusWord with the mode's acceptance bit set.
#pragma once

#include <cstdint>
#include <optional>

#include "flash/progress_observer.h"
#include "flash/status_word.h"
#include "package/target.h"

namespace kelvara {

class ConsoleLog;
class ImageBuffer;
class InstrumentSession;
class StopRequest;

// The constants of one programming mode: a processor's (its TargetId value is its mode, its row
// of the processor table gives the rest), or the fourth mode 3 that no processor uses.
struct ProgrammingMode {
    std::uint32_t startAddress = 0;
    std::uint32_t blockLength = 0;     // data bytes per frame; the address advances by this much
    std::uint32_t headerLength = 0;    // frame header bytes, marker included
    std::uint32_t acceptanceBit = 0;   // StatusWord bit that accepts a frame
    bool holdsBackFirstFrame = false;  // its first frame makes the image bootable: sent last
    std::optional<TargetId> target;    // the processor progress is reported for
    [[nodiscard]] constexpr std::uint32_t frameLength() const { return headerLength + blockLength; }
};

// The mode's constants, or nothing for a mode that neither a processor nor the fourth mode has.
[[nodiscard]] std::optional<ProgrammingMode> programmingMode(std::int8_t mode);

// What is wrong with an image, found before anything is sent.
enum class ImageFault {
    None,
    ModeUnknown,     // not a programming mode 0..3
    SizeOutOfRange,  // negative, or larger than ImageBuffer
    NoFrame,         // the entry holds no frame
    FrameCutShort,   // the last frame reaches past the end of the entry
    MarkerMissing,   // a frame does not start with 0xAB
};

struct ImageCheck {
    ImageFault fault = ImageFault::None;
    std::int32_t frames = 0;    // frames the walk takes
    std::uint32_t address = 0;  // the frame at fault (FrameCutShort, MarkerMissing)
};

// Number of frames of the walk for an entry of entrySize bytes: frame k (at 70 + k*L) is taken
// while it starts at least 2 bytes before the end, so an entry of 70 + n*L bytes gives n.
[[nodiscard]] std::int32_t walkedFrameCount(std::int32_t entrySize, std::uint32_t frameLength);

class BlockProgrammer {
  public:
    BlockProgrammer(InstrumentSession& session, const ImageBuffer& image, StatusWord& statusWord,
                    ConsoleLog& log);

    // Programs the entry of entrySize bytes in ImageBuffer in the given mode. True when every
    // frame was sent and accepted (in mode 2 the held-back first frame last of all). False, with
    // stopped() set, when the stop request was found set before a frame: the frames before it
    // stay programmed.
    [[nodiscard]] bool programFlash(std::int8_t mode, std::int32_t entrySize);

    // Looked at before every frame; nullptr for never.
    void setStopRequest(const StopRequest* stop) { stop_ = stop; }
    // The last programFlash ended because the stop request was set.
    [[nodiscard]] bool stopped() const { return stopped_; }

    // Checks a whole image for mode without sending anything: its size, that every frame of the
    // walk is whole and starts with the marker, and that there is at least one frame. Lets the
    // caller refuse a bad image before it erases anything.
    [[nodiscard]] ImageCheck inspectImage(std::int8_t mode, std::int32_t entrySize) const;

    // Writes the log line that explains an image fault; nothing for ImageFault::None.
    void reportImageFault(const ImageCheck& check, std::int32_t entrySize);

    void setObserver(ProgressObserver* observer) { observer_ = observer; }  // nullptr = none

  private:
    enum class FrameKind { Walked, HeldBack };

    [[nodiscard]] static ImageCheck checkShape(const ProgrammingMode& mode, std::int32_t entrySize);
    [[nodiscard]] bool stopBeforeFrame();
    [[nodiscard]] bool sendFrame(const std::uint8_t* frame, const ProgrammingMode& mode,
                                 std::uint32_t address, FrameKind kind);
    void reportProgress(const ProgrammingMode& mode, long done, long total);

    InstrumentSession& session_;
    const ImageBuffer& image_;
    StatusWord& statusWord_;
    ConsoleLog& log_;
    ProgressObserver* observer_ = nullptr;
    const StopRequest* stop_ = nullptr;
    bool stopped_ = false;
};

}  // namespace kelvara
