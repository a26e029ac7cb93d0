// SPDX-License-Identifier: Apache-2.0
// What tests need from the process's environment on every system: setting and removing
// variables (Windows has no setenv; its C runtime has _putenv_s) and private directories
// (Windows has no mkdtemp).
#pragma once

#include <stdlib.h>  // setenv, unsetenv, mkdtemp, _putenv_s

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kelvara::testing {

// True when the variable now has the value. On Windows an empty value removes the variable,
// which is all the C runtime can do; every reader here treats an empty variable as a missing one.
[[nodiscard]] inline bool setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    return _putenv_s(name, value.c_str()) == 0;
#else
    return ::setenv(name, value.c_str(), 1) == 0;
#endif
}

inline void unsetEnvironment(const char* name) {
#if defined(_WIN32)
    (void)_putenv_s(name, "");
#else
    (void)::unsetenv(name);
#endif
}

// Makes a new directory from `pattern`, whose last six characters are XXXXXX, replacing them as
// mkdtemp does with a name nobody can guess. Returns false when none could be made.
[[nodiscard]] inline bool makeUniqueDirectory(std::string& pattern) {
#if defined(_WIN32)
    // The folder is the user's own temporary folder, which other users cannot read. Its path
    // is written with '/' (which Windows takes as well): the messages that quote a path
    // escape '\\', and the tests spell the paths they expect with the path as made.
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t start = pattern.size() - 6;
    std::random_device seed;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = start; i < pattern.size(); ++i) pattern[i] = kLetters[pick(seed)];
        std::error_code failed;
        if (std::filesystem::create_directory(pattern, failed)) return true;
        if (failed) return false;  // exists: try another name; any other failure is final
    }
    return false;
#else
    return ::mkdtemp(pattern.data()) != nullptr;
#endif
}

}  // namespace kelvara::testing
