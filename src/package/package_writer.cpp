// SPDX-License-Identifier: Apache-2.0
#include "package/package_writer.h"

#include <algorithm>
#include <fstream>

#include "package/package_layout.h"

namespace kelvara {

namespace {

// Integers are little-endian in the file whatever the host: lay them out byte by byte.
void putLe32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    // For example, 0x00000203 is stored as the bytes 03 02 00 00 from `at` onwards. The caller
    // keeps at + 4 within out.
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies at most the field's width and writes no terminator. The bytes after a shorter text are
// zero only because the field was zeroed beforehand.
void putText(std::span<std::uint8_t> field, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// The entry header as stored: the texts in their fields, then every non-zero byte scrambled
// with the key (a zero byte stays zero, so the reader finds where each text ends).
void putEntryHeader(std::span<std::uint8_t> header, const PackageEntryHeader& entry) {
    // Cleared first so that every byte that no text covers reads as zero, whatever the span held.
    std::fill(header.begin(), header.end(), 0);
    putText(header.subspan(kVendorIdOffset, kVendorIdWidth), entry.vendorId);
    putText(header.subspan(kProductIdOffset, kProductIdWidth), entry.productId);
    putText(header.subspan(kVersionOffset, kVersionWidth), entry.version);
    // The scramble runs once over the whole header, after all three texts are in place.
    for (auto& byte : header) {
        if (byte != 0) byte ^= kScrambleKey;
    }
}

void putRecord(std::span<std::uint8_t> record, std::size_t offset, std::size_t size,
               const std::string& name) {
    // The record holds where the entry begins in the file and its whole size, entry header
    // included, each in 32 bits.
    putLe32(record, kRecordEntryOffsetAt, static_cast<std::uint32_t>(offset));
    putLe32(record, kRecordEntrySizeAt, static_cast<std::uint32_t>(size));
    putText(record.subspan(kRecordNameAt, kEntryNameFieldSize), name);
}

}  // namespace

std::size_t packageEntrySize(std::size_t frameBytes) {
    return kEntryHeaderSize + frameBytes;
}

PackageWriter::PackageWriter(std::span<const std::size_t> frameBytes)
    : frameBytes_(frameBytes.begin(), frameBytes.end()) {
    const auto count = static_cast<int>(frameBytes_.size());
    // Records are numbered from 1, so the offset of record count + 1 is the first byte past the
    // directory, where entry 1 begins. With two entries, they start at directoryRecordOffset(3).
    nextOffset_ = static_cast<std::size_t>(directoryRecordOffset(count + 1));
    std::size_t total = nextOffset_;
    for (const std::size_t bytes : frameBytes_) total += packageEntrySize(bytes);
    // Every byte starts as zero, so any field left unwritten reads as zero, and the whole file is
    // allocated once.
    bytes_.assign(total, 0);
    putLe32(bytes_, static_cast<std::size_t>(kEntryCountOffset), static_cast<std::uint32_t>(count));
}

std::span<std::uint8_t> PackageWriter::putEntry(const PackageEntryHeader& header) {
    const std::span<std::uint8_t> file(bytes_);
    // at() throws std::out_of_range once every given entry has been put.
    const std::size_t size = packageEntrySize(frameBytes_.at(written_));
    const auto record =
        static_cast<std::size_t>(directoryRecordOffset(static_cast<int>(written_) + 1));
    putRecord(file.subspan(record, static_cast<std::size_t>(kDirectoryRecordSize)), nextOffset_,
              size, header.name);
    putEntryHeader(file.subspan(nextOffset_, kEntryHeaderSize), header);
    // Entries follow one another with no gap. With frame sizes 100 and 40, entry 2 begins
    // kEntryHeaderSize + 100 bytes after entry 1. The returned room points into the writer's own
    // buffer.
    const auto frames = file.subspan(nextOffset_ + kEntryHeaderSize, size - kEntryHeaderSize);
    nextOffset_ += size;
    ++written_;
    return frames;
}

std::vector<std::uint8_t> packageBytes(std::span<const PackageEntryContents> entries) {
    std::vector<std::size_t> frameBytes;
    frameBytes.reserve(entries.size());
    for (const auto& entry : entries) frameBytes.push_back(entry.frames.size());
    PackageWriter writer(frameBytes);
    for (const auto& entry : entries) {
        // The room returned has exactly entry.frames.size() bytes, so the copy fills it without
        // overrunning.
        std::ranges::copy(entry.frames, writer.putEntry(entry.header).begin());
    }
    return writer.takeBytes();
}

bool writePackageFile(const std::string& path, std::span<const std::uint8_t> bytes,
                      std::string& error) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    // close sets failbit when its flush fails, so the check below reports failures to open, write
    // or close with the same sentence.
    if (file) file.close();
    if (!file) {
        error = "Cannot write the package file \"" + path + "\".";
        return false;
    }
    return true;
}

}  // namespace kelvara
