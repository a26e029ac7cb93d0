// SPDX-License-Identifier: Apache-2.0
// A package held in memory and readable, for as long as this object lives, by every package
// operation under a name of its own. The operations take paths and open the file anew each
// time; given this name instead, they read these bytes. The readers can so be driven over a
// byte buffer with no file system at all, thousands of packages a second, through exactly the
// code an update runs. Nothing in the product makes one: only the fuzzers and their tests do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvara {

class MemoryPackage {
  public:
    // The bytes are not copied: they must outlive this object and stay unchanged.
    explicit MemoryPackage(std::span<const std::uint8_t> bytes);
    ~MemoryPackage();
    MemoryPackage(const MemoryPackage&) = delete;
    MemoryPackage& operator=(const MemoryPackage&) = delete;
    MemoryPackage(MemoryPackage&&) = delete;
    MemoryPackage& operator=(MemoryPackage&&) = delete;

    // The name to hand the package operations in place of a path.
    [[nodiscard]] const std::string& name() const { return name_; }

    // The bytes of the living memory package of this name; nothing for any other name.
    [[nodiscard]] static std::optional<std::span<const std::uint8_t>> find(const std::string& name);

  private:
    std::string name_;
};

}  // namespace kelvara
