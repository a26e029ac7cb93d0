// SPDX-License-Identifier: Apache-2.0
// A package file opened read-only as raw bytes for the span of one operation. Every package
// operation opens the file anew and closes it when this object goes, so a package that changes
// on disk is read in its state at the time of each operation. A path that names a living
// MemoryPackage reads that package's bytes instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>

namespace kelvara {

class ReadOnlyFile {
  public:
    // Opens only regular files: a directory cannot be read, and opening a FIFO would block.
    explicit ReadOnlyFile(const std::string& path);

    [[nodiscard]] bool isOpen() const { return open_; }
    // The file's length in bytes when it was opened.
    [[nodiscard]] std::int64_t size() const { return size_; }

    // Reads up to out.size() bytes from file offset `offset` and returns how many arrived; 0 for
    // a negative offset or one at or past the end of the file.
    [[nodiscard]] std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> out);

  private:
    std::ifstream stream_;
    std::optional<std::span<const std::uint8_t>> memory_;
    bool open_ = false;
    std::int64_t size_ = 0;
};

}  // namespace kelvara
