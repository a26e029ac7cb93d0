// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: every input through kelvara::fuzzing::exerciseInspectionReport
// (package_exercise.h): the package fuzzer's run plus both inspection reports. It starts from
// the package fuzzer's seeds (package/corpus) and keeps its own crashes.
#include "fuzz_target.h"
#include "package_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvara::fuzzing::runExercise(kelvara::fuzzing::exerciseInspectionReport, data, size);
}
