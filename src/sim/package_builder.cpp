// SPDX-License-Identifier: Apache-2.0
#include "sim/package_builder.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "platform/native_path.h"
#include "sim/frame_format.h"
#include "sim/pak_layout.h"

namespace kelvara::sim {

namespace {

constexpr std::uint8_t kErasedByte = 0xFF;

void putLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(std::span<std::uint8_t> field, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// The 70-byte entry header as stored: texts in their fields, then every non-zero byte
// scrambled with the key.
void putEntryHeader(std::span<std::uint8_t> header, const EntryDescription& entry) {
    std::fill(header.begin(), header.end(), 0);
    putText(header.subspan(pak::kVendorIdAt, pak::kVendorIdWidth), entry.vendorId);
    putText(header.subspan(pak::kProductIdAt, pak::kProductIdWidth), entry.productId);
    putText(header.subspan(pak::kVersionAt, pak::kVersionWidth), entry.version);
    for (auto& byte : header) {
        if (byte != 0) byte ^= pak::kScrambleKey;
    }
}

// Calls f(address, block) for every data block of the image, the last one padded.
template <typename F>
void forEachBlock(const EntryDescription& entry, F&& f) {
    const FrameLayout layout = frameLayout(entry.target);
    std::vector<std::uint8_t> block(layout.dataLength);
    std::uint32_t address = layout.startAddress;
    for (std::size_t at = 0; at < entry.image.size(); at += layout.dataLength) {
        const std::size_t count = std::min(layout.dataLength, entry.image.size() - at);
        std::fill(block.begin(), block.end(), kErasedByte);
        std::copy_n(entry.image.begin() + static_cast<std::ptrdiff_t>(at), count, block.begin());
        f(address, std::span<const std::uint8_t>(block));
        address += static_cast<std::uint32_t>(layout.dataLength);
    }
}

void putEntry(std::span<std::uint8_t> out, const EntryDescription& entry) {
    putEntryHeader(out.first(pak::kEntryHeaderSize), entry);
    const std::size_t length = frameLayout(entry.target).frameLength();
    std::size_t at = pak::kEntryHeaderSize;
    forEachBlock(entry, [&](std::uint32_t address, std::span<const std::uint8_t> block) {
        encodeFrame(entry.target, address, block, out.subspan(at, length));
        at += length;
    });
}

}  // namespace

std::size_t entrySize(TargetId target, std::size_t imageSize) {
    const FrameLayout layout = frameLayout(target);
    const std::size_t frames = (imageSize + layout.dataLength - 1) / layout.dataLength;
    return pak::kEntryHeaderSize + frames * layout.frameLength();
}

std::vector<std::uint8_t> buildPackage(const PackageDescription& description) {
    const auto& entries = description.entries;
    const std::size_t directoryEnd = pak::recordOffset(entries.size() + 1);
    std::size_t total = directoryEnd;
    for (const auto& entry : entries) total += entrySize(entry.target, entry.image.size());

    std::vector<std::uint8_t> out(total, 0);
    putLe32(out, pak::kEntryCountAt, static_cast<std::uint32_t>(entries.size()));
    std::size_t offset = directoryEnd;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t record = pak::recordOffset(i + 1);
        const std::size_t size = entrySize(entries[i].target, entries[i].image.size());
        putLe32(out, record + pak::kRecordOffsetAt, static_cast<std::uint32_t>(offset));
        putLe32(out, record + pak::kRecordSizeAt, static_cast<std::uint32_t>(size));
        putText(std::span(out).subspan(record + pak::kRecordNameAt, pak::kNameFieldSize),
                entries[i].name);
        putEntry(std::span(out).subspan(offset, size), entries[i]);
        offset += size;
    }
    return out;
}

bool writePackage(const PackageDescription& description, const std::string& path,
                  std::string& error) {
    const std::vector<std::uint8_t> bytes = buildPackage(description);
    std::ofstream file(nativePath(path), std::ios::out | std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    if (file) file.close();
    if (!file) {
        error = "Cannot write the package file \"" + path + "\".";
        return false;
    }
    return true;
}

std::map<std::uint32_t, std::vector<std::uint8_t>> expectedFlash(const EntryDescription& entry) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> flash;
    forEachBlock(entry, [&](std::uint32_t address, std::span<const std::uint8_t> block) {
        flash.emplace(address, std::vector<std::uint8_t>(block.begin(), block.end()));
    });
    return flash;
}

std::vector<std::uint8_t> pseudoRandomImage(std::size_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> image(size);
    std::uint64_t state = seed;
    for (std::size_t at = 0; at < size; at += 8) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        z ^= z >> 31U;
        for (std::size_t i = 0; i < 8 && at + i < size; ++i) {
            image[at + i] = static_cast<std::uint8_t>(z >> (8 * i));
        }
    }
    return image;
}

}  // namespace kelvara::sim
