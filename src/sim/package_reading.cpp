// SPDX-License-Identifier: Apache-2.0
#include "sim/package_reading.h"

#include <algorithm>

namespace kelvara::sim {

namespace {

constexpr std::size_t kCountAt = 512;
constexpr std::size_t kDirectoryAt = 516;
constexpr std::size_t kRecordLength = 520;
constexpr std::size_t kNameAt = 8;
constexpr std::size_t kNameLength = 512;
constexpr std::size_t kEntryHeaderLength = 70;
constexpr std::uint8_t kHeaderKey = 0xA7;

struct TextField {
    std::size_t at;
    std::size_t length;
};
constexpr TextField kVendorIdText{2, 10};
constexpr TextField kProductIdText{12, 10};
constexpr TextField kVersionText{62, 8};

// Little-endian: bytes 01 02 00 00 give 513. Callers ensure the four bytes lie within the span.
std::int32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     static_cast<std::uint32_t>(bytes[at + 1]) << 8U |
                                     static_cast<std::uint32_t>(bytes[at + 2]) << 16U |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

std::string textUpToZero(std::span<const std::uint8_t> field) {
    // Without a zero byte, the whole field becomes the text.
    return {field.begin(), std::find(field.begin(), field.end(), std::uint8_t{0})};
}

// A text of the scrambled header: unscrambled byte by byte, up to its first zero byte.
std::string unscrambledText(std::span<const std::uint8_t> header, TextField field) {
    std::string text;
    for (const std::uint8_t byte : header.subspan(field.at, field.length)) {
        // Zero bytes are stored unscrambled, so the end is tested on the stored byte, before the
        // XOR.
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte ^ kHeaderKey));
    }
    return text;
}

void readEntryBytes(std::span<const std::uint8_t> file, EntryAsRead& entry) {
    // Both values are non-negative int32 by this point, so their sum always fits in size_t.
    if (entry.offset < 0 || entry.size < 0 ||
        static_cast<std::size_t>(entry.offset) + static_cast<std::size_t>(entry.size) > file.size())
        return;
    // inFile is set before the header check, so an entry too short for its header counts as in the
    // file yet has empty texts and frames.
    entry.inFile = true;
    const auto bytes =
        file.subspan(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
    if (bytes.size() < kEntryHeaderLength) return;
    const auto header = bytes.first(kEntryHeaderLength);
    entry.vendorId = unscrambledText(header, kVendorIdText);
    entry.productId = unscrambledText(header, kProductIdText);
    entry.version = unscrambledText(header, kVersionText);
    entry.frames = bytes.subspan(kEntryHeaderLength);
}

}  // namespace

std::vector<EntryAsRead> readPackageEntries(std::span<const std::uint8_t> file) {
    std::vector<EntryAsRead> entries;
    // A file too short to hold the count, or a negative count, yields no entries.
    const std::int32_t count = file.size() >= kCountAt + 4 ? le32(file, kCountAt) : 0;
    for (int k = 1; k <= count; ++k) {
        const std::size_t record = kDirectoryAt + kRecordLength * static_cast<std::size_t>(k - 1);
        // Record k starts at 516 + 520·(k−1), that is 516 for entry 1 and 1036 for entry 2;
        // reading stops at the first record that does not fit, so a count larger than the
        // directory is cut short.
        if (record + kRecordLength > file.size()) break;
        EntryAsRead entry;
        entry.number = k;
        entry.offset = le32(file, record);
        entry.size = le32(file, record + 4);
        entry.name = textUpToZero(file.subspan(record + kNameAt, kNameLength));
        readEntryBytes(file, entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kelvara::sim
