// SPDX-License-Identifier: Apache-2.0
// File names are UTF-8 everywhere inside Kelvara. Where the operating system takes names in
// another form (UTF-16 on Windows), they are converted here, at the edge, so that a package in a
// folder named in any script opens.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelvara {

// The path the standard library and the system calls take for a UTF-8 file name.
[[nodiscard]] std::filesystem::path nativePath(const std::string& utf8);

// A path's name back in UTF-8, for messages and for the rest of Kelvara.
[[nodiscard]] std::string utf8Path(const std::filesystem::path& path);

// `name` in `folder`, joined with the system's separator.
[[nodiscard]] inline std::string joinPath(const std::string& folder, const std::string& name) {
    return utf8Path(nativePath(folder) / nativePath(name));
}

// std::fopen for a UTF-8 file name; nullptr with errno set when it cannot be opened.
[[nodiscard]] std::FILE* openFile(const std::string& utf8, const char* mode);

}  // namespace kelvara
