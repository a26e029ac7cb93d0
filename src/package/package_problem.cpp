// SPDX-License-Identifier: Apache-2.0
#include "package/package_problem.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "package/package_file.h"
#include "platform/native_path.h"

namespace kelvara {

namespace {

namespace fs = std::filesystem;

// Only reached for types that are neither regular nor a directory. Any type not named here falls
// to the generic wording.
std::string kindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::character:
            return "a character device";
        default:
            return "not a regular file";
    }
}

struct FileCloser {
    // Only read from: nothing is lost when closing fails.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr below is the owner
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

// The reason the system gives for a regular file that cannot be opened for reading, and the
// leading bytes up to the entry count when it can.
std::string openProblem(const std::string& path, std::int32_t& entryCount, std::int64_t& size) {
    // errno is cleared first so that a failed open which sets no errno gives the generic text, not
    // a stale reason.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "rb"));
    if (!file) return errno != 0 ? std::strerror(errno) : "cannot be opened for reading";
    std::error_code error;
    // If the size cannot be read it is taken as 0, which packageShapeProblem then reports as too
    // short for the header.
    const auto length = fs::file_size(nativePath(path), error);
    size = error ? 0 : static_cast<std::int64_t>(length);
    std::array<unsigned char, 4> count{};
    // When fewer than four bytes follow offset 512, the caller's entryCount stays at 0, unlike
    // readEntryCount's partial fill.
    if (std::fseek(file.get(), kEntryCountOffset, SEEK_SET) == 0 &&
        std::fread(count.data(), 1, count.size(), file.get()) == count.size()) {
        entryCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(count[0]) |
                                               static_cast<std::uint32_t>(count[1]) << 8U |
                                               static_cast<std::uint32_t>(count[2]) << 16U |
                                               static_cast<std::uint32_t>(count[3]) << 24U);
    }
    return {};
}

}  // namespace

// The tests run in order: size, then count, then room. A 400-byte file is reported for its size
// whatever count it claims.
std::string packageShapeProblem(std::int64_t fileSize, std::int32_t entryCount) {
    if (fileSize < kPackageHeaderSize) {
        return "not a package: " + std::to_string(fileSize) + " bytes, a package starts with a " +
               std::to_string(kPackageHeaderSize) + "-byte header";
    }
    if (entryCount <= 0) {
        return "not a package: its header counts " + std::to_string(entryCount) +
               " entries, a package holds at least one";
    }
    // fileSize is at least 516 here. For example, a 1036-byte file has room for (1036 - 516) / 520
    // = 1 record, so a count of 2 is refused.
    const std::int64_t room = (fileSize - kPackageHeaderSize) / kDirectoryRecordSize;
    if (entryCount > room) {
        return "not a package: its header counts " + std::to_string(entryCount) +
               " entries, but a file of " + std::to_string(fileSize) + " bytes has room for " +
               std::to_string(room) + " directory records of " +
               std::to_string(kDirectoryRecordSize) + " bytes";
    }
    return {};
}

std::string packageProblem(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(nativePath(path), error);
    // A failure to stat, such as a missing file, gives the system's own message.
    if (error) return error.message();
    if (status.type() == fs::file_type::directory) {
        return std::make_error_code(std::errc::is_a_directory).message();
    }
    // Opening a FIFO would wait for a writer: it is named, never opened.
    if (status.type() != fs::file_type::regular) {
        return kindOf(status.type()) + "; a package is read from a regular file";
    }
    std::int32_t entryCount = 0;
    std::int64_t size = 0;
    std::string problem = openProblem(path, entryCount, size);
    // An open failure takes precedence; otherwise the shape test runs on what was read.
    return problem.empty() ? packageShapeProblem(size, entryCount) : problem;
}

}  // namespace kelvara
