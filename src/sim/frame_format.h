// SPDX-License-Identifier: Apache-2.0
// The frame format of the simulated meter's bootloader. The package builder writes frames in
// it and the simulated bootloader checks them; docs/frame-format.md describes it for anyone who
// writes packages for the simulator. A real meter's frames are opaque to Kelvara: only the
// marker byte 0xAB is common to both.
//
//   264-byte frames (LPC2103, LPC2148): header of 8 bytes, then 256 data bytes
//     [0] 0xAB  [1..4] address, little-endian  [5..6] checksum, little-endian  [7] 0x00
//   38-byte frames (panel processor): header of 6 bytes, then 32 data bytes
//     [0] 0xAB  [1..3] address, little-endian (24 bits)  [4..5] checksum, little-endian
//
// The checksum is the sum of the data bytes, modulo 65536.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "package/target.h"

namespace kelvara::sim {

// The first byte of every programming frame; the bootloader takes any message that begins
// with it for a frame.
inline constexpr std::uint8_t kFrameMarker = 0xAB;

struct FrameLayout {
    std::uint32_t startAddress;
    std::size_t headerLength;
    std::size_t dataLength;
    [[nodiscard]] constexpr std::size_t frameLength() const { return headerLength + dataLength; }
};

// LPC2103 0x2000, panel 0xEE00, LPC2148 0x10000 (the bootloader's own start addresses).
[[nodiscard]] FrameLayout frameLayout(TargetId target);

[[nodiscard]] std::uint16_t frameChecksum(std::span<const std::uint8_t> data);

// Writes one frame for target at address with the given data (exactly dataLength bytes) into
// out (exactly frameLength bytes).
void encodeFrame(TargetId target, std::uint32_t address, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t> out);

struct DecodedFrame {
    std::uint32_t address;
    std::span<const std::uint8_t> data;
};

// The frame's address and data when its length, marker and checksum hold; nothing otherwise.
[[nodiscard]] std::optional<DecodedFrame> decodeFrame(TargetId target,
                                                      std::span<const std::uint8_t> frame);

}  // namespace kelvara::sim
