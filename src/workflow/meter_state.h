// SPDX-License-Identifier: Apache-2.0
// What a run left the meter in, for the front ends' exit codes and records.
#pragma once

namespace kelvara {

enum class MeterState {
    Unchanged,   // the run ended before the meter was switched into update mode
    UpdateMode,  // the meter waits in its bootloader, some processor possibly erased or partly
                 // programmed: running the update again finishes it
    Updated,     // every processor the package holds an image for was programmed
};

}  // namespace kelvara
