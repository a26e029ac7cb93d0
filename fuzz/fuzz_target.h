// SPDX-License-Identifier: Apache-2.0
// The body of every fuzz target: one input through one exercise; a promise the code under test
// broke comes back as a sentence and aborts, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace kelvara::fuzzing {

using Exercise = std::string (*)(std::span<const std::uint8_t> input);

inline int runExercise(Exercise exercise, const std::uint8_t* data, std::size_t size) {
    const std::string problem = exercise(std::span(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "promise broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace kelvara::fuzzing

// AddressSanitizer's defaults for every fuzzer, still overridden by ASAN_OPTIONS. Freed memory is
// held back a few megabytes, not the default quarter gigabyte, and allocations keep a short
// stack: a fuzzer allocates with every input, and both defaults cost it its speed and its
// memory (hundreds of megabytes) while the bugs it finds are reported just as well.
extern "C" const char* __asan_default_options() {  // NOLINT: the sanitizer's own hook
    return "quarantine_size_mb=4:malloc_context_size=5";
}
