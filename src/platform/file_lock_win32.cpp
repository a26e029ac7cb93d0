// SPDX-License-Identifier: Apache-2.0
// Locks with LockFileEx on one byte of the file: tied to the open handle, not the process, and
// dropped by the system when the handle closes or the holder exits.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_lock.h"
#include "platform/native_path.h"
#include "platform/utf16.h"

namespace kelvara {

namespace {

HANDLE asHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

HANDLE openLockFile(const std::wstring& path, DWORD access) {
    // Shared for reading and writing: the lock, not the open, is what excludes.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A folder under `base` (named by an environment variable) that exists or could be made.
std::string lockFolderUnder(const wchar_t* variable) {
    const wchar_t* base = _wgetenv(variable);
    if (base == nullptr || *base == L'\0') return {};
    const std::filesystem::path folder = std::filesystem::path(base) / L"Kelvara" / L"locks";
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) return {};
    return utf8Path(folder);
}

}  // namespace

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
    const std::wstring widePath = toUtf16(path);
    HANDLE file = openLockFile(widePath, GENERIC_READ | GENERIC_WRITE);
    // Another user's lock file in the shared folder may be open to us for reading only.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = openLockFile(widePath, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) return Outcome::Failed;
    OVERLAPPED first{};  // offset 0
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first) ==
        0) {
        const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return busy ? Outcome::Busy : Outcome::Failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return Outcome::Locked;
}

void FileLock::unlock() {
    if (!held()) return;
    HANDLE file = asHandle(handle_);
    OVERLAPPED first{};
    UnlockFileEx(file, 0, 1, 0, &first);
    CloseHandle(file);
    handle_ = kNoHandle;
}

std::string sharedLockDirectory() {
    const wchar_t* chosen = _wgetenv(L"KELVARA_LOCK_DIR");
    if (chosen != nullptr && *chosen != L'\0') return toUtf8(chosen);
    // ProgramData is the machine's, and every user may add files to a folder made in it, as in
    // /run/lock; the user's own local application data when it cannot be used, then the
    // temporary folder.
    for (const wchar_t* variable : {L"ProgramData", L"LOCALAPPDATA"}) {
        std::string folder = lockFolderUnder(variable);
        if (!folder.empty()) return folder;
    }
    std::error_code failed;
    return utf8Path(std::filesystem::temp_directory_path(failed));
}

}  // namespace kelvara
