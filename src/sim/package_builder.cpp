// SPDX-License-Identifier: Apache-2.0
#include "sim/package_builder.h"

#include <algorithm>
#include <span>

#include "package/package_writer.h"
#include "sim/frame_format.h"

namespace kelvara::sim {

namespace {

constexpr std::uint8_t kErasedByte = 0xFF;

// Calls f(address, block) for every data block of the image, the last one padded.
template <typename F>
void forEachBlock(const EntryDescription& entry, F&& f) {
    const FrameLayout layout = frameLayout(entry.target);
    // One buffer is reused for every block, so the span handed to f is valid only during that
    // call; callers that keep it must copy it.
    std::vector<std::uint8_t> block(layout.dataLength);
    // Blocks start at the target's start address and step by dataLength. A 600-byte LPC2103 image
    // gives blocks at 0x2000, 0x2100 and 0x2200; the last holds 88 image bytes and 168 bytes of
    // kErasedByte.
    std::uint32_t address = layout.startAddress;
    // An empty image produces no blocks and no calls.
    for (std::size_t at = 0; at < entry.image.size(); at += layout.dataLength) {
        const std::size_t count = std::min(layout.dataLength, entry.image.size() - at);
        std::fill(block.begin(), block.end(), kErasedByte);
        std::copy_n(entry.image.begin() + static_cast<std::ptrdiff_t>(at), count, block.begin());
        f(address, std::span<const std::uint8_t>(block));
        address += static_cast<std::uint32_t>(layout.dataLength);
    }
}

// The bytes an image's frames take: whole frames, the last block padded.
std::size_t framesSize(TargetId target, std::size_t imageSize) {
    const FrameLayout layout = frameLayout(target);
    // Rounds up to whole frames: 600 bytes on LPC2103 make 3 frames of 264, or 792 bytes. An empty
    // image makes 0.
    const std::size_t frames = (imageSize + layout.dataLength - 1) / layout.dataLength;
    return frames * layout.frameLength();
}

// Writes the entry's frames in the simulator's frame format, one after another, into `out`.
void putFrames(const EntryDescription& entry, std::span<std::uint8_t> out) {
    // `out` must be exactly framesSize bytes; forEachBlock yields the same number of blocks that
    // framesSize counted, so the frames fill it exactly.
    const std::size_t length = frameLayout(entry.target).frameLength();
    std::size_t at = 0;
    forEachBlock(entry, [&](std::uint32_t address, std::span<const std::uint8_t> block) {
        encodeFrame(entry.target, address, block, out.subspan(at, length));
        at += length;
    });
}

}  // namespace

std::size_t entrySize(TargetId target, std::size_t imageSize) {
    // packageEntrySize adds the entry's header bytes to the bytes of its frames.
    return packageEntrySize(framesSize(target, imageSize));
}

std::vector<std::uint8_t> buildPackage(const PackageDescription& description) {
    // The writer is given every entry's frame size when it is constructed, so all sizes are worked
    // out before any entry is written.
    std::vector<std::size_t> frameBytes;
    frameBytes.reserve(description.entries.size());
    for (const EntryDescription& entry : description.entries) {
        frameBytes.push_back(framesSize(entry.target, entry.image.size()));
    }
    PackageWriter writer(frameBytes);
    for (const EntryDescription& entry : description.entries) {
        // putEntry returns the span reserved for this entry's frames, which putFrames fills in
        // place; entries are put in the same order as frameBytes.
        putFrames(entry,
                  writer.putEntry({entry.name, entry.vendorId, entry.productId, entry.version}));
    }
    return writer.takeBytes();
}

bool writePackage(const PackageDescription& description, const std::string& path,
                  std::string& error) {
    // The whole package is built in memory first; a failure to write is reported through `error`
    // by writePackageFile.
    return writePackageFile(path, buildPackage(description), error);
}

// Keyed by each block's start address. Each value is a copy of the padded block, since the block
// buffer is reused; an empty image gives an empty map.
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
    // Each step advances the state by a fixed increment and mixes it with shifts, xors and
    // multiplies; one output fills eight bytes.
    for (std::size_t at = 0; at < size; at += 8) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        z ^= z >> 31U;
        // A last, partial group uses only the low bytes of its output: size 10 uses all of the
        // first output and two bytes of the second. As a result, a shorter size with the same seed
        // gives a prefix of a longer one.
        for (std::size_t i = 0; i < 8 && at + i < size; ++i) {
            image[at + i] = static_cast<std::uint8_t>(z >> (8 * i));
        }
    }
    return image;
}

}  // namespace kelvara::sim
