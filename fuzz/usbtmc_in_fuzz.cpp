// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: every input through kelvara::fuzzing::exerciseUsbtmcIn (usbtmc_in_exercise.h),
// which the replay test runs over the saved inputs too.
#include "fuzz_target.h"
#include "usbtmc_in_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvara::fuzzing::runExercise(kelvara::fuzzing::exerciseUsbtmcIn, data, size);
}
