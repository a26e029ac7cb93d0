// SPDX-License-Identifier: Apache-2.0
#include "package/package_file.h"

#include <algorithm>
#include <array>
#include <span>

#include "package/processor_table.h"
#include "package/read_only_file.h"

namespace kelvara {

namespace {

// Integers are little-endian in the file whatever the host: assemble them from bytes.
std::int32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The caller must supply four bytes from `at` on, since span indexing is unchecked here. For
    // example, bytes 01 02 00 00 assemble to 0x201 = 513. A top byte of 0x80 or more turns
    // negative in the int32 cast, and checkExtent reports that as a negative offset or size.
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) |
                                static_cast<std::uint32_t>(bytes[at + 1]) << 8U |
                                static_cast<std::uint32_t>(bytes[at + 2]) << 16U |
                                static_cast<std::uint32_t>(bytes[at + 3]) << 24U;
    return static_cast<std::int32_t>(value);
}

// The count as a shorter file supplies it: bytes it cannot supply read as zero, so a file of
// 512 bytes or less counts no entries. The 512 bytes before the count mean nothing to any
// reader and are not read.
std::int32_t readEntryCount(ReadOnlyFile& file) {
    // The array is zero-initialised and the readAt result is discarded, so any byte the read does
    // not fill stays zero and the count falls back towards 0.
    std::array<std::uint8_t, 4> count{};
    (void)file.readAt(kEntryCountOffset, count);
    return readLe32(count, 0);
}

// The record must hold all 520 directory bytes. The name stops at its first zero byte, or takes
// all 512 bytes of the field, and bytes after that zero are ignored.
DirectoryEntry decodeRecord(std::span<const std::uint8_t> record) {
    DirectoryEntry entry;
    entry.offset = readLe32(record, kRecordEntryOffsetAt);
    entry.size = readLe32(record, kRecordEntrySizeAt);
    const auto name = record.subspan(kRecordNameAt, kEntryNameFieldSize);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    entry.name.assign(name.begin(), end);
    return entry;
}

// The negative checks come first so the size_t casts below only see non-negative values; a size of
// -1 cast unchecked would pass the header test. The end is summed in int64, so offset
// 2,000,000,000 plus size 300,000,000 cannot overflow int32.
EntryCheck checkExtent(const DirectoryEntry& entry, std::int64_t fileSize) {
    if (entry.offset < 0) return EntryCheck::NegativeOffset;
    if (entry.size < 0) return EntryCheck::NegativeSize;
    if (static_cast<std::size_t>(entry.size) < kEntryHeaderSize)
        return EntryCheck::ShorterThanHeader;
    if (static_cast<std::size_t>(entry.size) > ImageBuffer::kSize)
        return EntryCheck::LargerThanBuffer;
    if (static_cast<std::int64_t>(entry.offset) + entry.size > fileSize) {
        return EntryCheck::PastEndOfFile;
    }
    return EntryCheck::Ok;
}

}  // namespace

// The location starts as CannotOpen, so an unopened file returns it untouched. Size and count are
// filled only once the file is open.
EntryLocation locateEntry(ReadOnlyFile& file, int k) {
    EntryLocation location;
    if (!file.isOpen()) return location;
    location.fileSize = file.size();
    location.entryCount = readEntryCount(file);
    // A zero or negative count puts every k outside. With a count of 3, k = 4 gives
    // OutsideDirectory.
    if (k < 1 || k > location.entryCount) {
        location.check = EntryCheck::OutsideDirectory;
        return location;
    }
    std::array<std::uint8_t, kDirectoryRecordSize> record{};
    // For k = 2 the record is read at 516 + 520 = 1036. A short read leaves the record at its
    // defaults.
    if (file.readAt(directoryRecordOffset(k), record) != record.size()) {
        location.check = EntryCheck::RecordPastEnd;
        return location;
    }
    location.record = decodeRecord(record);
    // The decoded record is kept even when the check fails, so callers can still name the entry in
    // their messages.
    location.check = checkExtent(location.record, location.fileSize);
    return location;
}

namespace {

// Reads `count` bytes of the located entry into the buffer; 1 if the file gave fewer (it shrank
// under us), which leaves the buffer partly overwritten but the result honest.
int loadPart(const std::string& path, int k, ImageBuffer& buffer, DirectoryEntry& loaded,
             bool headerOnly) {
    // The entry is located and read through one handle, opened here.
    ReadOnlyFile file(path);
    EntryLocation location = locateEntry(file, k);
    if (location.check != EntryCheck::Ok) return 1;
    // Once the check is Ok, checkExtent has bounded the size by ImageBuffer::kSize, so the span
    // below fits the buffer.
    const auto count =
        headerOnly ? kEntryHeaderSize : static_cast<std::size_t>(location.record.size);
    if (file.readAt(location.record.offset, std::span(buffer.data(), count)) != count) return 1;
    // `loaded` is assigned only after the whole read succeeded.
    loaded = std::move(location.record);
    return 0;
}

}  // namespace

std::size_t frameLength(TargetId target) {
    return processorProfile(target).frame.frameLength();
}

// Failure means only that the file did not open; the count returned may be any int32, negative
// included.
int readPackageHeader(const std::string& path, PackageHeader& header) {
    ReadOnlyFile file(path);
    if (!file.isOpen()) return 1;
    header.entryCount = readEntryCount(file);
    return 0;
}

int readDirectoryEntry(const std::string& path, int k, DirectoryEntry& entry) {
    ReadOnlyFile file(path);
    const EntryLocation location = locateEntry(file, k);
    // Only the failures that come before a record is decoded count as failures. Extent problems
    // such as NegativeSize still return 0 with the record.
    switch (location.check) {
        case EntryCheck::CannotOpen:
        case EntryCheck::OutsideDirectory:
        case EntryCheck::RecordPastEnd:
            return 1;
        default:
            break;
    }
    entry = location.record;
    return 0;
}

EntryLocation locateEntry(const std::string& path, int k) {
    ReadOnlyFile file(path);
    return locateEntry(file, k);
}

int loadEntry(const std::string& path, int k, ImageBuffer& buffer, DirectoryEntry& loaded) {
    return loadPart(path, k, buffer, loaded, false);
}

int loadEntryHeader(const std::string& path, int k, ImageBuffer& buffer, DirectoryEntry& loaded) {
    return loadPart(path, k, buffer, loaded, true);
}

void unscrambleEntryHeader(ImageBuffer& buffer) {
    for (std::size_t i = 0; i < kEntryHeaderSize; ++i) {
        if (buffer[i] != 0) buffer[i] ^= kScrambleKey;
    }
}

// Example: offset 62 and width 8 give end 70, and the text runs to the first zero in [62, 70). An
// offset at or past the buffer's end gives empty text.
std::string headerText(const ImageBuffer& buffer, std::size_t offset, std::size_t width) {
    if (offset >= ImageBuffer::kSize) return {};
    const std::size_t end = offset + std::min(width, ImageBuffer::kSize - offset);
    const auto* first = buffer.data() + offset;
    const auto* last = std::find(first, buffer.data() + end, std::uint8_t{0});
    return {first, last};
}

}  // namespace kelvara
