// SPDX-License-Identifier: Apache-2.0
// POSIX takes file names as bytes, and ours are UTF-8 already: nothing to convert.
#include <cstdlib>

#include "platform/native_path.h"

namespace kelvara {

std::filesystem::path nativePath(const std::string& utf8) {
    return {utf8};
}

std::string utf8Path(const std::filesystem::path& path) {
    return path.string();
}

std::FILE* openFile(const std::string& utf8, const char* mode) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the caller owns the file and closes it
    return std::fopen(utf8.c_str(), mode);
}

}  // namespace kelvara
