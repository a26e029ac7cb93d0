// SPDX-License-Identifier: Apache-2.0
#include "sim/frame_format.h"

#include <algorithm>

namespace kelvara::sim {

namespace {

// Writes the lowest `width` bytes of value, least significant first. Higher bits are dropped, so a
// panel address above 0xFFFFFF loses its top byte.
void putLe(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reassembles `width` little-endian bytes: 0x34 then 0x12 with width 2 give 0x1234.
std::uint32_t getLe(std::span<const std::uint8_t> in, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return value;
}

// Width of the address field: the panel's 6-byte header has room for 24 bits.
std::size_t addressWidth(const FrameLayout& layout) {
    return layout.headerLength == 6 ? 3 : 4;
}

}  // namespace

FrameLayout frameLayout(TargetId target) {
    switch (target) {
        case TargetId::Lpc2103:
            return {0x2000, 8, 256};
        case TargetId::Panel:
            return {0xEE00, 6, 32};
        case TargetId::Lpc2148:
            return {0x10000, 8, 256};
    }
    // A value outside the three enumerators falls through to the LPC2148 layout.
    return {0x10000, 8, 256};
}

std::uint16_t frameChecksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (const auto byte : data) sum += byte;
    // Summed in 32 bits, then cut to the low 16. For example, 0xFF, 0x01 and 0x10 give 272
    // (0x0110).
    return static_cast<std::uint16_t>(sum & 0xFFFFU);
}

void encodeFrame(TargetId target, std::uint32_t address, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t> out) {
    const FrameLayout layout = frameLayout(target);
    // Zeroing the header first leaves every byte that is not written afterwards at 0x00, such as
    // byte 7 of the 8-byte header.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(layout.headerLength), 0);
    out[0] = kFrameMarker;
    const std::size_t width = addressWidth(layout);
    // The address goes at byte 1 and the checksum right after it: bytes 1..4 and 5..6 in an 8-byte
    // header, 1..3 and 4..5 in a 6-byte one.
    putLe(out, 1, address, width);
    putLe(out, 1 + width, frameChecksum(data), 2);
    // Copies exactly dataLength bytes from data whatever its size, which is why the caller must
    // pass a whole block.
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(layout.dataLength),
              out.begin() + static_cast<std::ptrdiff_t>(layout.headerLength));
}

std::optional<DecodedFrame> decodeFrame(TargetId target, std::span<const std::uint8_t> frame) {
    const FrameLayout layout = frameLayout(target);
    // The length is tested before frame[0] is read, so an empty span is never indexed.
    if (frame.size() != layout.frameLength() || frame[0] != kFrameMarker) return std::nullopt;
    const std::size_t width = addressWidth(layout);
    const auto data = frame.subspan(layout.headerLength, layout.dataLength);
    // The returned data views into `frame`, so it is valid only as long as the caller's buffer.
    if (getLe(frame, 1 + width, 2) != frameChecksum(data)) return std::nullopt;
    return DecodedFrame{getLe(frame, 1, width), data};
}

}  // namespace kelvara::sim
