// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: every input through kelvara::fuzzing::exerciseResourceExpression
// (resource_expression_exercise.h), which the replay test runs over the saved inputs too.
#include "fuzz_target.h"
#include "resource_expression_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvara::fuzzing::runExercise(kelvara::fuzzing::exerciseResourceExpression, data, size);
}
