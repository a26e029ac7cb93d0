// SPDX-License-Identifier: Apache-2.0
// Every test program gets a lock directory of its own (KELVARA_LOCK_DIR), made when it starts and
// removed when it ends, and handed down to the programs it starts. Test processes run in parallel,
// each with a simulated meter of the same serial number: in the machine's shared directory their
// runs would refuse each other as two updates of one meter.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Beside this file: the programs that compile it do not all add tests/ to the include path.
#include "environment.h"

namespace {

class PrivateLockDirectory {
  public:
    PrivateLockDirectory() {
        // A test program started by another (a child process of a test) shares its parent's.
        const char* inherited = std::getenv("KELVARA_LOCK_DIR");
        if (inherited != nullptr &&
            std::string_view(inherited).find(kPrefix) != std::string_view::npos) {
            return;
        }
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / (std::string(kPrefix) + "XXXXXX"))
                .string();
        if (!kelvara::testing::makeUniqueDirectory(pattern)) return;  // tests that lock say why
        path_ = pattern;
        (void)kelvara::testing::setEnvironment("KELVARA_LOCK_DIR", path_);
    }
    ~PrivateLockDirectory() {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    PrivateLockDirectory(const PrivateLockDirectory&) = delete;
    PrivateLockDirectory& operator=(const PrivateLockDirectory&) = delete;

  private:
    static constexpr const char* kPrefix = "kelvara-test-locks-";
    std::string path_;  // empty when not made here
};

// Before main and any test; gone after the last one.
const PrivateLockDirectory privateLockDirectory;

}  // namespace
