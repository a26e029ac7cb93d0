// SPDX-License-Identifier: Apache-2.0
// Advisory locks with flock(): tied to the open file, not the process, and dropped by the
// kernel when the holder exits. A Windows build uses LockFileEx in a file of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/file_lock.h"

namespace kelvara {

FileLock::~FileLock() {
    unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileLock::Outcome FileLock::tryLock(const std::string& path) {
    if (held()) return Outcome::Locked;
    // Readable by all, so that another user's program can open the file to test the lock; in a
    // sticky shared directory it may not open another user's file for writing.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Outcome::Failed;
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Outcome::Busy : Outcome::Failed;
    }
    handle_ = fd;
    return Outcome::Locked;
}

void FileLock::unlock() {
    if (!held()) return;
    const int fd = static_cast<int>(handle_);
    flock(fd, LOCK_UN);
    close(fd);
    handle_ = kNoHandle;
}

std::string sharedLockDirectory() {
    const char* chosen = std::getenv("KELVARA_LOCK_DIR");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    // /run/lock is the machine's place for lock files and open to every user; /tmp otherwise.
    for (const char* directory : {"/run/lock", "/tmp"}) {
        if (access(directory, W_OK | X_OK) == 0) return directory;
    }
    return "/tmp";
}

}  // namespace kelvara
