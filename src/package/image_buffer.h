// SPDX-License-Identifier: Apache-2.0
// The one buffer that holds the package entry loaded last: entry byte i is byte i here.
// Allocated once, when the Updater is built; never cleared, only overwritten by loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "package/package_layout.h"

namespace kelvara {

class ImageBuffer {
  public:
    static constexpr std::size_t kSize = kLargestEntry;

    ImageBuffer() : bytes_(std::make_unique<std::uint8_t[]>(kSize)) {}  // zero-filled

    [[nodiscard]] std::uint8_t* data() { return bytes_.get(); }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] static constexpr std::size_t size() { return kSize; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace kelvara
