// SPDX-License-Identifier: Apache-2.0
// A directory only this test can write to: made as mkdtemp makes it (mode 0700, a name nobody can
// guess) in the temporary folder, and removed with everything in it when the object goes. Whatever
// a test writes and then reads back, loads or runs lives in one, never under a fixed name in the
// shared folder, where another user could have put a file (or a link) first.
#pragma once

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/environment.h"

namespace kelvara::testing {

class PrivateDir {
  public:
    PrivateDir() {
        // TempDir() is TEST_TMPDIR or TMPDIR (else /tmp), always with a closing slash.
        std::string pattern = ::testing::TempDir() + "kelvara-test-XXXXXX";
        if (!makeUniqueDirectory(pattern)) {
            // No shared fallback: a test that cannot have a directory of its own fails.
            throw std::system_error(errno, std::generic_category(),
                                    "cannot make a private directory " + pattern);
        }
        path_ = pattern;
    }
    ~PrivateDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The directory of this test program, made when first asked for and removed when the program
// ends. For helpers that name their files after the running test, so that one directory serves
// every test of the program without clashes.
inline const PrivateDir& programDir() {
    static const PrivateDir directory;
    return directory;
}

// A UTF-8 file name as the standard library takes it on every system: Windows's narrow file
// functions would read it in the ANSI code page.
[[nodiscard]] inline std::filesystem::path utf8FilePath(const std::string& utf8) {
    return {std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size())};
}

// Writes the file whole, or fails the test: a test must never go on to read, load or run a file
// that is not what it wrote.
[[nodiscard]] inline bool writeFileChecked(const std::string& path, const std::string& bytes) {
    std::ofstream out(utf8FilePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return static_cast<bool>(out);
}

[[nodiscard]] inline bool writeFileChecked(const std::string& path,
                                           const std::vector<std::uint8_t>& bytes) {
    return writeFileChecked(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace kelvara::testing
