// SPDX-License-Identifier: Apache-2.0
// SHA-256 (FIPS 180-4), the fingerprint of a package image: taken when the image is checked, and
// compared with the bytes loaded for programming, so that a file changed in between is noticed
// before the processor is erased.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvara {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    // Takes the next bytes of the message; any number of calls, of any sizes.
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything taken; the object is spent afterwards.
    [[nodiscard]] Sha256Digest finish();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;  // bytes taken
};

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, 64 characters.
[[nodiscard]] std::string toHex(const Sha256Digest& digest);

}  // namespace kelvara
