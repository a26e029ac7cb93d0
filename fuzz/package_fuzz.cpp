// libFuzzer target over package reading, cataloguing, validation and inspection. Every input is
// written to a file of this process's own (the readers take paths, as the update does) and put
// through kelvara::fuzzing::exercisePackage; a broken promise aborts, so it is kept as a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "package_exercise.h"

namespace {

const std::string& inputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("kelvara-package-fuzz-" + std::to_string(::getpid()) + ".pak"))
            .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelvara::ImageBuffer buffer;
    {
        std::ofstream file(inputPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The last byte picks one board code, or (one time in eleven) every board code, so both
    // report shapes are fuzzed without paying for ten catalogues on every input.
    std::optional<int> board;
    if (size > 0 && data[size - 1] % 11 < 10) board = data[size - 1] % 11;
    const std::string problem = kelvara::fuzzing::exercisePackage(inputPath(), board, buffer);
    if (!problem.empty()) {
        std::fprintf(stderr, "package promise broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
