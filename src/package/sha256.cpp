// SPDX-License-Identifier: Apache-2.0
#include "package/sha256.h"

#include <algorithm>

namespace kelvara {

namespace {

// The 64 round constants of FIPS 180-4, one added in each round of compress.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The standard's initial hash value, from which each message starts.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n is at most 25 here and never 0, since a shift by 32 would be undefined.
constexpr std::uint32_t rotateRight(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32U - n));
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Message words are read big-endian: the bytes 01 02 03 04 give 0x01020304.
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24U |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 16U |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8U |
               static_cast<std::uint32_t>(block[4 * i + 3]);
    }
    // Extends the 16 words to the 64-word schedule, each new word built from four earlier ones.
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3U);
        const std::uint32_t s1 =
            rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10U);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies. The state changes only when the copies are added back at the end,
    // with unsigned arithmetic wrapping modulo 2^32.
    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
        const std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < state_.size(); ++i) state_[i] += add[i];
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // Counted before buffering, so length_ holds every byte taken, including those still waiting
    // in block_.
    length_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), block_.size() - blockUsed_);
        std::copy_n(bytes.begin(), take, block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_));
        blockUsed_ += take;
        bytes = bytes.subspan(take);
        // A full block is compressed at once, and a partial one waits. For example, 100 bytes into
        // an empty hash compress one block and leave 36 bytes, with blockUsed_ at 36.
        if (blockUsed_ == block_.size()) {
            compress(block_.data());
            blockUsed_ = 0;
        }
    }
}

Sha256Digest Sha256::finish() {
    // Taken before the padding is fed through update, which adds to length_.
    const std::uint64_t bits = length_ * 8U;
    // The padding: one 1 bit, zeros up to 56 bytes into a block, then the length in bits.
    const std::array<std::uint8_t, 1> one{0x80};
    update(one);
    const std::array<std::uint8_t, 64> zeros{};
    // Makes room for the 8 length bytes at the end of a block. With 36 bytes used after the 0x80
    // byte, 20 zeros follow. With 60, 60 zeros fill this block and 56 bytes of the next. With 56,
    // none follow.
    const std::size_t zeroCount = (blockUsed_ <= 56 ? 56 : 120) - blockUsed_;
    update(std::span(zeros.data(), zeroCount));
    std::array<std::uint8_t, 8> lengthBytes{};
    // The length goes big-endian, most significant byte first, and its 8 bytes complete the final
    // block, so blockUsed_ ends at 0.
    for (std::size_t i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bits >> (56U - 8U * i));
    update(lengthBytes);
    Sha256Digest digest{};
    for (std::size_t i = 0; i < state_.size(); ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            // Each state word gives four digest bytes, high byte first.
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24U - 8U * j));
        }
    }
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    // The one-shot form for a message held whole.
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string toHex(const Sha256Digest& digest) {
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first: the byte 0xA5 gives "a5".
        text += kHex[byte >> 4U];
        text += kHex[byte & 0xFU];
    }
    return text;
}

}  // namespace kelvara
