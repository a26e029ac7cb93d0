// SPDX-License-Identifier: Apache-2.0
// An advisory lock on a file, seen by every process on the machine, so that two programs never
// drive one instrument at once. Held by one open file: two FileLocks on the same path exclude
// each other even inside one process. The lock goes away with the process, so a crash never
// leaves an instrument locked.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

class FileLock {
  public:
    enum class Outcome {
        Locked,  // this object holds the lock now
        Busy,    // someone else holds it
        Failed,  // the file could not be opened or created
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    // Creates the file when it does not exist yet, and takes the lock without waiting.
    [[nodiscard]] Outcome tryLock(const std::string& path);
    void unlock();
    [[nodiscard]] bool held() const { return handle_ != kNoHandle; }

  private:
    // A file descriptor on POSIX, a HANDLE on Windows; -1 is neither's valid value.
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

// A directory every user of the machine can create lock files in: the one the environment
// variable KELVARA_LOCK_DIR names when it is set and not empty (tests give each process a private
// one, so that simulated meters of one serial in parallel tests do not exclude each other),
// else the machine's own.
[[nodiscard]] std::string sharedLockDirectory();

}  // namespace kelvara
