// SPDX-License-Identifier: Apache-2.0
// The .pak container as the simulator reads it, written down here on its own rather than taken
// from the product's layout (package/package_layout.h): a package written by the product is
// read back by these numbers, so a wrong number on the product's side makes the two disagree
// and a test fails, instead of both sides sharing the same mistake.
//
//   file:   entry count (int32 LE) at 512; directory records of 520 bytes from 516 on
//   record: entry offset (int32 LE) at 0, entry size (int32 LE) at 4, name at 8 (512 bytes,
//           ended by a zero byte unless it fills them)
//   entry:  70-byte header stored scrambled (every non-zero byte XOR 0xA7): vendor ID text at 2
//           (10 bytes), product ID text at 12 (10), version text at 62 (8); then the frames
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvara::sim {

struct EntryAsRead {
    int number = 0;  // from 1, in directory order
    std::string name;
    std::int32_t offset = 0;
    std::int32_t size = 0;
    bool inFile = false;  // its bytes lie wholly within the file; nothing below is read otherwise
    // The header's texts (when the entry holds a whole header), and the bytes after the header.
    std::string vendorId, productId, version;
    std::span<const std::uint8_t> frames;
};

// Every entry whose directory record lies wholly within the file, in order; the spans point
// into `file`.
[[nodiscard]] std::vector<EntryAsRead> readPackageEntries(std::span<const std::uint8_t> file);

}  // namespace kelvara::sim
