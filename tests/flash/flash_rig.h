// SPDX-License-Identifier: Apache-2.0
// A simulated meter with an open session and the flash modules wired to it, plus helpers that
// lay package entries into the image buffer frame by frame. Shared by the flash tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flash/block_programmer.h"
#include "flash/bootloader.h"
#include "flash/progress_observer.h"
#include "flash/status_word.h"
#include "link/instrument_session.h"
#include "package/image_buffer.h"
#include "platform/console_log.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"
#include "sim/frame_format.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::testing {

class RecordingWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view text, std::string_view /*caption*/) override {
        shown.emplace_back(text);
    }
    std::vector<std::string> shown;
};

struct ProgressCall {
    TargetId target;
    long done;
    long total;
    bool operator==(const ProgressCall&) const = default;
};

class RecordingObserver final : public ProgressObserver {
  public:
    void onFrames(TargetId target, long framesDone, long framesTotal) override {
        calls.push_back({target, framesDone, framesTotal});
    }
    std::vector<ProgressCall> calls;
};

inline sim::MeterConfig bootloaderMeter() {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = false;
    return config;
}

// The meter, its VISA library, an open session, and the flash modules.
struct FlashRig {
    explicit FlashRig(sim::MeterConfig config = bootloaderMeter()) : meter(std::move(config)) {}

    // Opens the meter, then forgets the opening's sleeps and exchanges so that a test sees only
    // its own.
    void open() {
        ASSERT_TRUE(session.openMeter());
        sleeper.clear();
        meter.transcript().clear();
    }

    // Erases the processor whose frames the meter is to accept next.
    void erase(std::int8_t code) {
        ASSERT_TRUE(bootloader.eraseTarget(code));
        meter.transcript().clear();
    }

    [[nodiscard]] std::vector<std::string> writes() { return meter.transcript().writes(); }

    sim::SimulatedMeter meter;
    sim::SimVisaLibrary visa{meter};
    RecordingSleeper sleeper;
    RecordingWarnings warnings;
    InstrumentSession session{visa, sleeper, warnings};
    ImageBuffer image;
    StatusWord statusWord;
    StringConsoleLog log;
    Bootloader bootloader{session, statusWord, sleeper};
    BlockProgrammer programmer{session, image, statusWord, log};
};

// The data block of frame k of an image: distinct per frame and per seed.
inline std::vector<std::uint8_t> blockData(std::size_t length, int k, std::uint8_t seed) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = static_cast<std::uint8_t>(seed * 31 + k * 7 + static_cast<int>(i));
    }
    return data;
}

// Lays an entry into the buffer: a 70-byte header of filler, then `frames` frames in the frame
// format of `format` with addresses from `firstAddress` on, then `extra` bytes of filler.
// Returns the entry's size.
inline std::int32_t layEntry(ImageBuffer& image, TargetId format, std::uint32_t firstAddress,
                             int frames, int extra = 0, std::uint8_t seed = 1) {
    const sim::FrameLayout layout = sim::frameLayout(format);
    std::memset(image.data(), 0x5A, 70);
    std::uint8_t* at = image.data() + 70;
    for (int k = 0; k < frames; ++k) {
        const auto data = blockData(layout.dataLength, k, seed);
        const auto address = firstAddress + static_cast<std::uint32_t>(static_cast<std::size_t>(k) *
                                                                       layout.dataLength);
        sim::encodeFrame(format, address, data, {at, layout.frameLength()});
        at += layout.frameLength();
    }
    std::memset(at, 0xEE, static_cast<std::size_t>(extra));
    return static_cast<std::int32_t>(70 + frames * static_cast<int>(layout.frameLength()) + extra);
}

// The bytes of frame k of the entry in the buffer, as the meter should receive them.
inline std::string frameInImage(const ImageBuffer& image, std::size_t frameLength, int k) {
    const auto* from = reinterpret_cast<const char*>(image.data()) + 70 + k * frameLength;
    return {from, frameLength};
}

}  // namespace kelvara::testing
