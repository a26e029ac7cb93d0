// SPDX-License-Identifier: Apache-2.0
// Builds .pak files for tests, benchmarks, the demo and the simulated meter from a description:
// each image is cut into frames of the simulator's frame format (sim/frame_format.h), so that the
// simulated flash can be compared with what the package carried, and the package's own writer
// (package/package_writer.h) lays them out with their headers and directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package/target.h"

namespace kelvara::sim {

struct EntryDescription {
    std::string name;
    TargetId target = TargetId::Lpc2148;
    std::string vendorId = "0x3A5C", productId = "0x7730", version;
    // Data bytes, cut into frames of the target's layout from its start address on; a last,
    // partial block is filled up with 0xFF, the value of erased flash.
    std::vector<std::uint8_t> image;
};

struct PackageDescription {
    std::vector<EntryDescription> entries;
};

// The package's bytes: header, directory, then the entries in order. Texts longer than their
// field are cut; a name of 512 bytes or more is stored without its zero byte (cut to 512).
[[nodiscard]] std::vector<std::uint8_t> buildPackage(const PackageDescription& description);

[[nodiscard]] bool writePackage(const PackageDescription& description, const std::string& path,
                                std::string& error);

// What the simulated flash must hold after programming the entry: address -> data block.
[[nodiscard]] std::map<std::uint32_t, std::vector<std::uint8_t>> expectedFlash(
    const EntryDescription& entry);

// The bytes a JSON image {"size": N, "seed": S} stands for: SplitMix64 seeded with S, each
// 64-bit output giving eight bytes, least significant first (docs/package-description.md).
[[nodiscard]] std::vector<std::uint8_t> pseudoRandomImage(std::size_t size, std::uint64_t seed);

// The size of the entry that `image` makes for `target`: 70 header bytes plus whole frames.
[[nodiscard]] std::size_t entrySize(TargetId target, std::size_t imageSize);

// JSON description (docs/package-description.md) -> description. False with a sentence in
// `error` naming the place in the description that is wrong.
[[nodiscard]] bool parsePackageDescription(const std::string& json, PackageDescription& out,
                                           std::string& error);

}  // namespace kelvara::sim
