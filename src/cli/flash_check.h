// `update --check-flash`: after a run on the simulated meter, compares what each processor's
// simulated flash holds with the frames of the package entry chosen for it. The simulator
// records every accepted frame by address, so this is the end-to-end proof that the bytes in
// the package are the bytes in the meter.
#pragma once

#include <string>
#include <vector>

#include "package/catalogue.h"
#include "package/image_buffer.h"
#include "sim/simulated_meter.h"

namespace kelvara::cli {

enum class FlashVerdict { Matches, Differs, NotProgrammed };

struct FlashCheck {
    const char* processor = "";
    FlashVerdict verdict = FlashVerdict::Differs;
    long frames = 0;       // frames of the package entry
    std::string detail;    // a sentence for the user
};

// One result per processor the catalogue chose an entry for. `buffer` is reused to read the
// entries (the run is over, so the Updater's buffer is free).
[[nodiscard]] std::vector<FlashCheck> checkSimulatedFlash(const std::string& path,
                                                          const Catalogue& catalogue,
                                                          ImageBuffer& buffer,
                                                          const sim::SimulatedMeter& meter);

[[nodiscard]] const char* verdictWord(FlashVerdict verdict);

}  // namespace kelvara::cli
