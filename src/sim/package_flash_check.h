// SPDX-License-Identifier: Apache-2.0
// After an update of the simulated meter: does each processor's flash hold exactly the frames
// of the image the package holds for the meter's own board? The board comes from the meter's
// description (its reply to the board query), never from the updater's choice, so an updater
// that misread the board and programmed another board's image is caught. The check reads the
// package itself, in the format's own terms, so it needs nothing from the program that did the
// update and does not share its reader's mistakes.
#pragma once

#include <string>
#include <vector>

#include "package/target.h"

namespace kelvara::sim {

class SimulatedMeter;

enum class FlashVerdict {
    Matches,        // the flash holds the frames of an image for the meter's board
    Differs,        // it holds anything else: another board's image, a mix, a part
    NotProgrammed,  // not erased since the meter started
};

struct ProcessorFlashCheck {
    TargetId target = TargetId::Lpc2148;
    FlashVerdict verdict = FlashVerdict::Differs;
    int entry = 0;          // the package's entry the flash was compared with; 0 none
    std::string entryName;  // its name
    long frames = 0;        // its frames
    std::string detail;     // a sentence for the user (without the processor's name)
};

struct PackageFlashCheck {
    bool readable = false;
    std::string error;                            // when the package cannot be read
    int boardCode = 0;                            // the meter's own board code
    std::vector<ProcessorFlashCheck> processors;  // those the package holds any entry for
    // Readable, at least one processor, and every one Matches.
    [[nodiscard]] bool allMatch() const;
    // Readable and no processor Differs (one left alone by the update is no difference).
    [[nodiscard]] bool noneDiffers() const;
};

[[nodiscard]] PackageFlashCheck checkFlashAgainstPackage(const SimulatedMeter& meter,
                                                         const std::string& packagePath);

[[nodiscard]] const char* verdictWord(FlashVerdict verdict);

}  // namespace kelvara::sim
