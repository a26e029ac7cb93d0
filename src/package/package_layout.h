// SPDX-License-Identifier: Apache-2.0
// The .pak layout, declared once: the reader (package_file.h) reads by these numbers and the
// writer (package_writer.h) writes by them. A new version of the format starts here.
//
//   file      [0, 512)    not interpreted
//             [512, 516)  entry count, int32 little-endian
//             [516, ...)  directory: one 520-byte record per entry, entry k's at 516 + 520(k-1)
//   record    [0, 4)      the entry's file offset, int32 LE
//             [4, 8)      the entry's size in bytes, int32 LE, its header included
//             [8, 520)    its name, ended by a zero byte unless it fills the field
//   entry     [0, 70)     header, stored scrambled: every non-zero byte XOR 0xA7
//                         [2, 12) vendor ID text, [12, 22) product ID text, [62, 70) version
//                         text; each ends at its first zero byte or fills its field
//             [70, size)  programming frames of the entry's processor, each beginning with
//                         0xAB; their other bytes are the meter's business
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara {

// The file header.
inline constexpr std::int64_t kPackageHeaderSize = 516;
inline constexpr std::int64_t kEntryCountOffset = 512;

// The directory records, and their fields (offsets within a record).
inline constexpr std::int64_t kDirectoryRecordSize = 520;
inline constexpr std::size_t kRecordEntryOffsetAt = 0;
inline constexpr std::size_t kRecordEntrySizeAt = 4;
inline constexpr std::size_t kRecordNameAt = 8;
inline constexpr std::size_t kEntryNameFieldSize = 512;

// The entry header, and the texts in it (offset, width).
inline constexpr std::size_t kEntryHeaderSize = 70;
inline constexpr std::uint8_t kScrambleKey = 0xA7;
inline constexpr std::size_t kVendorIdOffset = 2;
inline constexpr std::size_t kVendorIdWidth = 10;
inline constexpr std::size_t kProductIdOffset = 12;
inline constexpr std::size_t kProductIdWidth = 10;
inline constexpr std::size_t kVersionOffset = 62;
inline constexpr std::size_t kVersionWidth = 8;

// Every programming frame begins with this byte; the rest of a frame is the meter's business.
inline constexpr std::uint8_t kFrameMarker = 0xAB;

// The most bytes an entry may have, header included: what the update holds in memory at once.
inline constexpr std::size_t kLargestEntry = 4'010'000;

// The programming request encodes entry numbers 1..99 only; 100 and above mean other requests.
inline constexpr int kMaxProgrammableEntry = 99;

// File offset of entry k's directory record (k from 1).
[[nodiscard]] constexpr std::int64_t directoryRecordOffset(int k) {
    return kPackageHeaderSize + kDirectoryRecordSize * (static_cast<std::int64_t>(k) - 1);
}

}  // namespace kelvara
