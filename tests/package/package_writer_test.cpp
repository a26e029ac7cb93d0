// SPDX-License-Identifier: Apache-2.0
// The package writer: the bytes it lays out, spelled out for a small package, and a write ->
// read round trip through the package reader, texts at the full width of their fields included.
// (An unwritable path: PackageBuilder.UnwritablePathIsReported, which writes through it.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "package/package_file.h"
#include "package/package_writer.h"
#include "package_test_support.h"

namespace kelvara {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScratchDir;

// Overwrites bytes from position at onward. std::copy never grows the vector, so at plus
// values.size() must stay within bytes.size(), which the 1111-byte buffer below ensures.
void put(Bytes& bytes, std::size_t at, const Bytes& values) {
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(PackageWriter, LaysOutHeaderDirectoryAndScrambledEntryHeader) {
    const PackageEntryContents entry{
        "p1_x_y_0.bin", "0x3A5C", "0x7730", "1.05", {0xAB, 0x01, 0x02, 0x00, 0x03}};

    Bytes expected(1111, 0x00);                    // 516 + 520 + 70 + 5
    // The entry count is a little-endian 32-bit value in the last four bytes of the 516-byte
    // header, and every other header byte stays zero.
    put(expected, 512, {0x01, 0x00, 0x00, 0x00});  // one entry
    put(expected, 516, {0x0C, 0x04, 0x00, 0x00});  // at 1036
    // 0x4B is 75: the 70-byte entry header plus the five frame bytes, so the file ends at 1036 +
    // 75 = 1111.
    put(expected, 520, {0x4B, 0x00, 0x00, 0x00});  // of 75 bytes
    put(expected, 524, {'p', '1', '_', 'x', '_', 'y', '_', '0', '.', 'b', 'i', 'n'});
    // Only the text bytes are XOR'd. The zero bytes after each text and the entry header's first
    // two bytes at 1036 and 1037 stay 0x00, and the directory name at 524 is stored plain.
    put(expected, 1038, {0x97, 0xDF, 0x94, 0xE6, 0x92, 0xE4});  // "0x3A5C" XOR 0xA7
    put(expected, 1048, {0x97, 0xDF, 0x90, 0x90, 0x94, 0x97});  // "0x7730" XOR 0xA7
    put(expected, 1098, {0x96, 0x89, 0x97, 0x92});              // "1.05" XOR 0xA7
    put(expected, 1106, {0xAB, 0x01, 0x02, 0x00, 0x03});        // frames as they were given

    EXPECT_EQ(packageBytes(std::vector{entry}), expected);
}

// With no entries, the output is the header alone with a count of 0 and no directory records.
TEST(PackageWriter, WithoutEntriesWritesTheHeaderAlone) {
    Bytes expected(516, 0x00);
    EXPECT_EQ(packageBytes({}), expected);
}

TEST(PackageWriter, WhatItWritesReadsBackThroughTheReader) {
    // The 512-character name fills the whole name field of its 520-byte record (4 offset, 4 size,
    // 512 name). The first entry's vendor and product ids are exactly ten bytes long and its
    // version eight, the widths the cut texts below come back at.
    const std::vector<PackageEntryContents> entries{
        {{std::string(512, 'n'), "0123456789", "ABCDEFGHIJ", "12345678"}, Bytes(264 * 2, 0x5A)},
        {{"p1_a_b_0.bin", "0xV", "", "1"}, {0xAB, 0xFF, 0x00}},
        {{"s0_a_b_0.bin", "cut after ten bytes", "0x7730", "2.50 and more"}, {}},
    };
    struct Expected {
        std::int32_t offset;
        std::int32_t size;
        std::string vendorId, productId, version;
    };
    // Each size is 70 plus the frame bytes (598 = 70 + 528, then 73, then 70). Each offset is the
    // previous one plus its size (2674 = 2076 + 598, 2747 = 2674 + 73). Over-long texts come back
    // cut to ten or eight bytes.
    const Expected expected[] = {
        {2076, 598, "0123456789", "ABCDEFGHIJ", "12345678"},  // 516 + 3 * 520
        {2674, 73, "0xV", "", "1"},
        {2747, 70, "cut after ", "0x7730", "2.50 and"},
    };
    ScratchDir dir;
    const std::string path = dir.file("round.pak");
    std::string error;
    // On failure writePackageFile leaves its reason in error, which is printed with the failed
    // assertion.
    ASSERT_TRUE(writePackageFile(path, packageBytes(entries), error)) << error;

    PackageHeader header;
    ASSERT_EQ(readPackageHeader(path, header), 0);
    EXPECT_EQ(header.entryCount, 3);
    for (int k = 1; k <= 3; ++k) {
        const auto& written = entries[static_cast<std::size_t>(k - 1)];
        const auto& want = expected[k - 1];
        SCOPED_TRACE(k);
        ImageBuffer image;
        DirectoryEntry loaded;
        ASSERT_EQ(loadEntry(path, k, image, loaded), 0);
        EXPECT_EQ(loaded.name, written.header.name);
        EXPECT_EQ(loaded.offset, want.offset);
        EXPECT_EQ(loaded.size, want.size);
        // loadEntry fills image with the whole entry, header included, so the frames start 70
        // bytes in.
        EXPECT_TRUE(std::equal(written.frames.begin(), written.frames.end(), image.data() + 70));
        // The header texts are stored XOR'd, as the first test spells out, so they read back only
        // after unscrambling.
        unscrambleEntryHeader(image);
        EXPECT_EQ(headerText(image, kVendorIdOffset, kVendorIdWidth), want.vendorId);
        EXPECT_EQ(headerText(image, kProductIdOffset, kProductIdWidth), want.productId);
        EXPECT_EQ(headerText(image, kVersionOffset, kVersionWidth), want.version);
    }
}

}  // namespace
}  // namespace kelvara
