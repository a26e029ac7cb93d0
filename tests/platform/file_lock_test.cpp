// SPDX-License-Identifier: Apache-2.0
// Advisory file locks: one holder at a time, across processes, and never left behind by a
// process that ends.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <utility>

#include "platform/file_lock.h"
#include "support/private_dir.h"

namespace kelvara {
namespace {

// In the test program's private directory, so that test programs running side by side never
// share a lock, and no other user can hold one of them or put a file in its place.
std::string lockPath(const char* name) {
    return testing::programDir().file(name);
}

// Windows has no fork(): there the lock across processes is left to the Windows check, which
// runs kelvara-cli.exe; the cases within one process run everywhere.
#if !defined(_WIN32)
// Runs body in a child process and returns its exit code.
template <typename Body>
int inChildProcess(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int outcomeCode(FileLock::Outcome outcome) {
    return static_cast<int>(outcome);
}

TEST(FileLock, OneHolderAtATimeEvenWithinOneProcess) {
    const std::string path = lockPath("kelvara-lock-one.lock");
    FileLock first;
    FileLock second;
    ASSERT_EQ(first.tryLock(path), FileLock::Outcome::Locked);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.tryLock(path), FileLock::Outcome::Busy);
    EXPECT_FALSE(second.held());
    first.unlock();
    EXPECT_EQ(second.tryLock(path), FileLock::Outcome::Locked);
}

TEST(FileLock, AnotherProcessFindsItBusyUntilReleased) {
    const std::string path = lockPath("kelvara-lock-two.lock");
    FileLock mine;
    ASSERT_EQ(mine.tryLock(path), FileLock::Outcome::Locked);
    const auto tryInChild = [&] {
        return inChildProcess([&] {
            FileLock theirs;
            return outcomeCode(theirs.tryLock(path));
        });
    };
    EXPECT_EQ(tryInChild(), outcomeCode(FileLock::Outcome::Busy));
    mine.unlock();
    EXPECT_EQ(tryInChild(), outcomeCode(FileLock::Outcome::Locked));
}

TEST(FileLock, AProcessThatEndsLeavesNoLockBehind) {
    const std::string path = lockPath("kelvara-lock-three.lock");
    const int child = inChildProcess([&] {
        static FileLock held;  // never unlocked: the process just ends
        return outcomeCode(held.tryLock(path));
    });
    ASSERT_EQ(child, outcomeCode(FileLock::Outcome::Locked));
    FileLock mine;
    EXPECT_EQ(mine.tryLock(path), FileLock::Outcome::Locked);
}
#endif

TEST(FileLock, MovedLockStaysHeldAndDestructionReleasesIt) {
    const std::string path = lockPath("kelvara-lock-four.lock");
    FileLock other;
    {
        FileLock first;
        ASSERT_EQ(first.tryLock(path), FileLock::Outcome::Locked);
        FileLock moved = std::move(first);
        EXPECT_TRUE(moved.held());
        EXPECT_EQ(other.tryLock(path), FileLock::Outcome::Busy);
    }
    EXPECT_EQ(other.tryLock(path), FileLock::Outcome::Locked);
}

TEST(FileLock, PathInAMissingDirectoryFails) {
    FileLock lock;
    EXPECT_EQ(lock.tryLock(lockPath("no-such-directory/kelvara.lock")), FileLock::Outcome::Failed);
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace kelvara
