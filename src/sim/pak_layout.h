// SPDX-License-Identifier: Apache-2.0
// The .pak layout and the bootloader's frame marker as the simulator knows them, written down
// here on their own rather than taken from the product's reader. The package builder writes
// packages by these numbers and the simulated bootloader checks frames by them, so a wrong
// number on the product's side makes the product disagree with the simulator, and a test
// fails, instead of both sides sharing the same mistake.
//
//   file:   516-byte header (entry count, int32 LE, at 512), then 520-byte directory records
//           (offset int32 LE, size int32 LE, name of 512 bytes ended by a zero byte)
//   entry:  70-byte header stored scrambled (every non-zero byte XOR 0xA7): vendor ID text at
//           2 (10 bytes), product ID text at 12 (10), version text at 62 (8); then the frames,
//           each beginning with 0xAB
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara::sim::pak {

inline constexpr std::size_t kHeaderSize = 516;
inline constexpr std::size_t kEntryCountAt = 512;
inline constexpr std::size_t kRecordSize = 520;
inline constexpr std::size_t kRecordOffsetAt = 0;
inline constexpr std::size_t kRecordSizeAt = 4;
inline constexpr std::size_t kRecordNameAt = 8;
inline constexpr std::size_t kNameFieldSize = 512;

inline constexpr std::size_t kEntryHeaderSize = 70;
inline constexpr std::uint8_t kScrambleKey = 0xA7;
inline constexpr std::size_t kVendorIdAt = 2;
inline constexpr std::size_t kVendorIdWidth = 10;
inline constexpr std::size_t kProductIdAt = 12;
inline constexpr std::size_t kProductIdWidth = 10;
inline constexpr std::size_t kVersionAt = 62;
inline constexpr std::size_t kVersionWidth = 8;

// The first byte of every programming frame; the bootloader takes any message that begins
// with it for a frame.
inline constexpr std::uint8_t kFrameMarker = 0xAB;

// The most bytes an entry may have, header included: what the update tool holds in memory.
inline constexpr std::size_t kLargestEntry = 4'010'000;

// File offset of the directory record of entry k (from 1).
[[nodiscard]] constexpr std::size_t recordOffset(std::size_t k) {
    return kHeaderSize + kRecordSize * (k - 1);
}

}  // namespace kelvara::sim::pak
