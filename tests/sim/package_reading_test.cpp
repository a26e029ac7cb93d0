// SPDX-License-Identifier: Apache-2.0
// A package written by the package module's writer, read by the simulator's own reading of the
// format: the two state the layout apart, so a wrong number on either side fails here instead of
// being agreed with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "sim/package_reading.h"

namespace kelvara {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PackageReading, ReadsWhatThePackageWriterWrote) {
    const std::vector<PackageEntryContents> written{
        {{"m2_a_b_2.bin", "0x3A5C", "0x7730", "01.12"}, Bytes{0xAB, 0x10, 0x00, 0x20}},
        {{"p1_a_b_0.bin", "0123456789", "ABCDEFGHIJ", "12345678"}, Bytes{0xAB}},
    };
    const Bytes file = packageBytes(written);

    const auto entries = sim::readPackageEntries(file);
    ASSERT_EQ(entries.size(), 2U);
    const auto& first = entries[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.name, "m2_a_b_2.bin");
    EXPECT_EQ(first.offset, 1556);  // 516 + 2 * 520
    EXPECT_EQ(first.size, 74);
    EXPECT_TRUE(first.inFile);
    EXPECT_EQ(first.vendorId, "0x3A5C");
    EXPECT_EQ(first.productId, "0x7730");
    EXPECT_EQ(first.version, "01.12");
    EXPECT_EQ(Bytes(first.frames.begin(), first.frames.end()), (Bytes{0xAB, 0x10, 0x00, 0x20}));
    const auto& second = entries[1];
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.name, "p1_a_b_0.bin");
    EXPECT_EQ(second.offset, 1630);
    EXPECT_EQ(second.size, 71);
    EXPECT_EQ(second.vendorId, "0123456789");
    EXPECT_EQ(second.productId, "ABCDEFGHIJ");
    EXPECT_EQ(second.version, "12345678");
    EXPECT_EQ(Bytes(second.frames.begin(), second.frames.end()), (Bytes{0xAB}));
}

TEST(PackageReading, EntriesOutsideTheFileAreListedButNotRead) {
    Bytes file = packageBytes(std::vector<PackageEntryContents>{
        {{"m2_a_b_2.bin", "0x3A5C", "0x7730", "01.12"}, Bytes{0xAB}}});
    file.pop_back();  // the entry now reaches one byte past the end
    const auto entries = sim::readPackageEntries(file);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].name, "m2_a_b_2.bin");
    EXPECT_FALSE(entries[0].inFile);
    EXPECT_EQ(entries[0].version, "");
    EXPECT_TRUE(entries[0].frames.empty());
    // A file too short for its count reads no entry at all.
    EXPECT_TRUE(sim::readPackageEntries(Bytes(515, 0xFF)).empty());
}

}  // namespace
}  // namespace kelvara
