// SPDX-License-Identifier: Apache-2.0
// What the package tests share: a scratch directory per test, packages written into it from a
// description (the simulator's package builder), and byte patches that break them on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/package_builder.h"
#include "support/private_dir.h"

namespace kelvara::testing {

// A directory of the test's own (mkdtemp), removed with its files when the test ends.
using ScratchDir = PrivateDir;

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(writeFileChecked(path, bytes));
}

inline void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// File offsets of entry k's directory fields (k from 1).
inline std::size_t recordAt(int k) {
    return 516 + 520 * static_cast<std::size_t>(k - 1);
}
inline std::size_t offsetFieldAt(int k) {
    return recordAt(k);
}
inline std::size_t sizeFieldAt(int k) {
    return recordAt(k) + 4;
}
inline std::size_t nameFieldAt(int k) {
    return recordAt(k) + 8;
}

// An entry whose image fills `frames` whole frames of its target with seeded bytes.
inline sim::EntryDescription entryOf(std::string name, TargetId target,
                                     std::string version = "1.00", int frames = 2,
                                     std::uint64_t seed = 1) {
    sim::EntryDescription entry;
    entry.name = std::move(name);
    entry.target = target;
    entry.version = std::move(version);
    const std::size_t block = target == TargetId::Panel ? 32 : 256;
    entry.image = sim::pseudoRandomImage(block * static_cast<std::size_t>(frames), seed);
    return entry;
}

inline std::vector<std::uint8_t> packageOf(std::vector<sim::EntryDescription> entries) {
    return sim::buildPackage(sim::PackageDescription{std::move(entries)});
}

}  // namespace kelvara::testing
