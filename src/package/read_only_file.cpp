// SPDX-License-Identifier: Apache-2.0
#include "package/read_only_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "package/memory_package.h"
#include "platform/native_path.h"

namespace kelvara {

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    memory_ = MemoryPackage::find(path);
    if (memory_) {
        size_ = static_cast<std::int64_t>(memory_->size());
        open_ = true;
        return;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(nativePath(path), error) || error) return;
    // Unbuffered: every read goes to the file as one request of exactly the bytes asked for, so
    // reading a 70-byte header never drags in kilobytes of frames behind it.
    stream_.rdbuf()->pubsetbuf(nullptr, 0);
    stream_.open(nativePath(path), std::ios::in | std::ios::binary);
    if (!stream_.is_open()) return;
    stream_.seekg(0, std::ios::end);
    const std::streamoff end = stream_.tellg();
    if (!stream_ || end < 0) return;
    size_ = static_cast<std::int64_t>(end);
    open_ = true;
}

std::size_t ReadOnlyFile::readAt(std::int64_t offset, std::span<std::uint8_t> out) {
    if (!open_ || offset < 0 || offset >= size_ || out.empty()) return 0;
    if (memory_) {
        const auto from = memory_->subspan(static_cast<std::size_t>(offset));
        const std::size_t count = std::min(from.size(), out.size());
        std::copy_n(from.begin(), count, out.begin());
        return count;
    }
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!stream_) return 0;
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    const std::streamsize got = stream_.gcount();
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace kelvara
