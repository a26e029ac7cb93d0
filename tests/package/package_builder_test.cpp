// SPDX-License-Identifier: Apache-2.0
// The test-package builder and its JSON description: what it writes reads back through the
// package reader unchanged (a write -> read round trip), its frames carry the simulator's
// addresses and checksums, and a description with a mistake is refused with its place named.
#include <gtest/gtest.h>

#include "package/package_file.h"
#include "package_test_support.h"
#include "sim/frame_format.h"

namespace kelvara {
namespace {

using testing::ScratchDir;

// A package written from a description must read back with the same names, offsets, sizes,
// decodable frames and header texts.
TEST(PackageBuilder, WhatItWritesReadsBack) {
    sim::PackageDescription description;
    // The second entry is 40 bytes, shorter than one panel frame's data, so its image fills part
    // of a single frame.
    description.entries.push_back({"m2_a_b_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", "1.20",
                                   sim::pseudoRandomImage(600, 1)});
    description.entries.push_back(
        {"p1_a_b_0.bin", TargetId::Panel, "0xV", "0xP", "12345678", sim::pseudoRandomImage(40, 2)});
    ScratchDir dir;
    const std::string path = dir.file("round.pak");
    std::string error;
    ASSERT_TRUE(sim::writePackage(description, path, error)) << error;

    PackageHeader header;
    ASSERT_EQ(readPackageHeader(path, header), 0);
    EXPECT_EQ(header.entryCount, 2);
    ImageBuffer image;
    // The first entry starts after the 4-byte count and two 520-byte records, at 1556; each later
    // one starts where the previous ended.
    std::int32_t expectedOffset = 516 + 2 * 520;
    for (int k = 1; k <= 2; ++k) {
        const auto& entry = description.entries[static_cast<std::size_t>(k - 1)];
        SCOPED_TRACE(entry.name);
        DirectoryEntry loaded;
        ASSERT_EQ(loadEntry(path, k, image, loaded), 0);
        EXPECT_EQ(loaded.name, entry.name);
        EXPECT_EQ(loaded.offset, expectedOffset);
        const sim::FrameLayout layout = sim::frameLayout(entry.target);
        // The frame count rounds up, so a partly filled last frame still counts: 600 bytes over
        // 256-byte frames gives 3 frames.
        const std::size_t frames = (entry.image.size() + layout.dataLength - 1) / layout.dataLength;
        // An entry's size is its 70-byte header plus whole frames, with no padding between them.
        EXPECT_EQ(static_cast<std::size_t>(loaded.size), 70 + frames * layout.frameLength());
        expectedOffset += loaded.size;

        // Frames decode to the expected flash, block by block.
        const auto flash = sim::expectedFlash(entry);
        ASSERT_EQ(flash.size(), frames);
        auto block = flash.begin();
        for (std::size_t f = 0; f < frames; ++f, ++block) {
            const auto decoded = sim::decodeFrame(
                entry.target, {image.data() + 70 + f * layout.frameLength(), layout.frameLength()});
            ASSERT_TRUE(decoded.has_value()) << "frame " << f;
            EXPECT_EQ(decoded->address, block->first);
            EXPECT_TRUE(
                std::equal(decoded->data.begin(), decoded->data.end(), block->second.begin()));
        }
        // Only the header texts are scrambled. The frames were decoded straight from the loaded
        // bytes, and unscrambling leaves them as they are.
        unscrambleEntryHeader(image);
        EXPECT_EQ(headerText(image, kVendorIdOffset, kVendorIdWidth), entry.vendorId);
        EXPECT_EQ(headerText(image, kProductIdOffset, kProductIdWidth), entry.productId);
        EXPECT_EQ(headerText(image, kVersionOffset, kVersionWidth), entry.version);
    }
}

TEST(PackageBuilder, ExpectedFlashStartsAtTheTargetsAddressAndPadsTheLastBlock) {
    struct Case {
        TargetId target;
        std::size_t imageSize;
        std::vector<std::uint32_t> addresses;
        std::size_t lastDataBytes;
    };
    // Each case holds the block addresses and how many image bytes the last block holds. With 300
    // bytes in 256-byte blocks, 300 - 256 = 44 bytes end up in the second block. 512 bytes fill
    // two blocks exactly. 33 bytes in 32-byte panel blocks leave 1. An empty image gives no block.
    const Case cases[] = {
        {TargetId::Lpc2103, 300, {0x2000, 0x2100}, 44},
        {TargetId::Lpc2148, 512, {0x10000, 0x10100}, 256},
        {TargetId::Panel, 33, {0xEE00, 0xEE20}, 1},
        {TargetId::Panel, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(targetName(c.target));
        sim::EntryDescription entry;
        entry.name = "x";
        entry.target = c.target;
        entry.image = sim::pseudoRandomImage(c.imageSize, 9);
        const auto flash = sim::expectedFlash(entry);
        std::vector<std::uint32_t> addresses;
        for (const auto& [address, block] : flash) addresses.push_back(address);
        EXPECT_EQ(addresses, c.addresses);
        // An empty image has no last block to check.
        if (flash.empty()) continue;
        const auto& last = flash.rbegin()->second;
        // The last block starts with the image's final bytes.
        EXPECT_TRUE(std::equal(last.begin(),
                               last.begin() + static_cast<std::ptrdiff_t>(c.lastDataBytes),
                               entry.image.end() - static_cast<std::ptrdiff_t>(c.lastDataBytes)));
        // The rest of the last block is 0xFF.
        EXPECT_TRUE(std::all_of(last.begin() + static_cast<std::ptrdiff_t>(c.lastDataBytes),
                                last.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
}

TEST(PackageBuilder, PseudoRandomImageIsSplitMix64LeastSignificantByteFirst) {
    const std::vector<std::uint8_t> seed0 = sim::pseudoRandomImage(10, 0);
    // SplitMix64's first two outputs for seed 0 are 0xE220A8397B1DCDAF and 0x6E789E6AA1B965F4.
    EXPECT_EQ(seed0, (std::vector<std::uint8_t>{0xAF, 0xCD, 0x1D, 0x7B, 0x39, 0xA8, 0x20, 0xE2,
                                                0xF4, 0x65}));
    // The same seed must always give the same bytes, and a different seed different ones, so tests
    // can rebuild an expected image from its seed.
    EXPECT_EQ(sim::pseudoRandomImage(100, 7), sim::pseudoRandomImage(100, 7));
    EXPECT_NE(sim::pseudoRandomImage(100, 7), sim::pseudoRandomImage(100, 8));
}

TEST(PackageBuilder, UnwritablePathIsReported) {
    ScratchDir dir;
    std::string error;
    const std::string path = dir.file("no/such/dir/out.pak");
    // An empty description still has to open its output file, so the missing folder makes the
    // write fail with the path quoted.
    EXPECT_FALSE(sim::writePackage({}, path, error));
    EXPECT_EQ(error, "Cannot write the package file \"" + path + "\".");
}

// The first entry omits target, vendorId and productId, which get their defaults. The second gives
// all of them and a hex image.
TEST(PackageDescription, ReadsEntriesWithSeededOrHexImages) {
    const std::string json = R"({
      "entries": [
        {"name": "kdm2_main_v120_2.bin", "version": "1.20", "image": {"size": 600, "seed": 3}},
        {"name": "panel_x_y_0.bin", "target": "panel", "vendorId": "0x1111", "productId": "0x2222",
         "version": "1.05", "image": {"hex": "00ffAb"}}
      ]
    })";
    sim::PackageDescription description;
    std::string error;
    ASSERT_TRUE(sim::parsePackageDescription(json, description, error)) << error;
    ASSERT_EQ(description.entries.size(), 2U);
    const auto& first = description.entries[0];
    EXPECT_EQ(first.name, "kdm2_main_v120_2.bin");
    EXPECT_EQ(first.target, TargetId::Lpc2148);  // from the name
    EXPECT_EQ(first.vendorId, "0x3A5C");
    // These are the values filled in when an entry gives no vendorId or productId.
    EXPECT_EQ(first.productId, "0x7730");
    EXPECT_EQ(first.image, sim::pseudoRandomImage(600, 3));
    const auto& second = description.entries[1];
    EXPECT_EQ(second.target, TargetId::Panel);
    EXPECT_EQ(second.vendorId, "0x1111");
    EXPECT_EQ(second.productId, "0x2222");
    EXPECT_EQ(second.version, "1.05");
    // Hex digits are accepted in either case: "00ffAb" gives 0x00, 0xFF, 0xAB.
    EXPECT_EQ(second.image, (std::vector<std::uint8_t>{0x00, 0xFF, 0xAB}));
}

TEST(PackageDescription, MistakesAreRefusedWithTheirPlace) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Each error names the JSON path of the first fault it meets, from the top level down to a
    // single image key.
    const Case cases[] = {
        {R"([])", "The description must be a JSON object."},
        {R"({"entry": []})", "description: unknown key \"entry\"."},
        {R"({})", "description.entries must be an array."},
        {R"({"entries": [3]})", "entries[0] must be an object."},
        {R"({"entries": [{"name": "a2_b", "image": {"size": 1}, "colour": 1}]})",
         "entries[0]: unknown key \"colour\"."},
        {R"({"entries": [{"image": {"size": 1}}]})", "entries[0].name must be a text."},
        {R"({"entries": [{"name": "", "image": {"size": 1}}]})",
         "entries[0].name must hold 1 to 511 bytes, none of them zero."},
        {R"({"entries": [{"name": "readme", "image": {"size": 1}}]})",
         "entries[0].target is missing and the name names no processor."},
        {R"({"entries": [{"name": "a2_b", "target": "lpc2148", "image": {"size": 1}}]})",
         "entries[0].target must be \"LPC2103\", \"panel\" or \"LPC2148\"."},
        {R"({"entries": [{"name": "a2_b", "version": "1.2345678", "image": {"size": 1}}]})",
         "entries[0].version \"1.2345678\" is longer than 8 bytes."},
        {R"({"entries": [{"name": "a2_b", "vendorId": 5, "image": {"size": 1}}]})",
         "entries[0].vendorId must be a text."},
        {"{\"entries\": [{\"name\": \"a2_b\", \"productId\": \"\xC2\xA7\", \"image\": {\"size\": "
         "1}}]}",
         "entries[0].productId holds a byte (0x00 or 0xA7) that a package cannot store."},
        {R"({"entries": [{"name": "a2_b"}]})", "entries[0].image is missing."},
        {R"({"entries": [{"name": "a2_b", "image": {"hex": "abc"}}]})",
         "entries[0].image.hex must be a text of hexadecimal byte pairs."},
        {R"({"entries": [{"name": "a2_b", "image": {"hex": "zz"}}]})",
         "entries[0].image.hex must be a text of hexadecimal byte pairs."},
        {R"({"entries": [{"name": "a2_b", "image": {"hex": "00", "size": 1}}]})",
         "entries[0].image gives either \"hex\" or \"size\" and \"seed\", not both."},
        {R"({"entries": [{"name": "a2_b", "image": {"size": -1}}]})",
         "entries[0].image.size must be a whole number of bytes."},
        {R"({"entries": [{"name": "a2_b", "image": {"size": 1, "seed": "x"}}]})",
         "entries[0].image.seed must be a whole number."},
        {R"({"entries": [{"name": "a2_b", "image": {"size": 4000000}}]})",
         "entries[0].image makes an entry larger than the 4010000 bytes an entry may hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        sim::PackageDescription description;
        std::string error;
        EXPECT_FALSE(sim::parsePackageDescription(c.json, description, error));
        EXPECT_EQ(error, c.error);
        // A refused description leaves no entries behind, so a caller never works with a half-read
        // list.
        EXPECT_TRUE(description.entries.empty());
    }
}

TEST(PackageDescription, InvalidJsonNamesWhereItBroke) {
    sim::PackageDescription description;
    std::string error;
    EXPECT_FALSE(sim::parsePackageDescription("{\"entries\": [}", description, error));
    EXPECT_EQ(error.rfind("The description is not valid JSON: ", 0), 0U) << error;
    EXPECT_NE(error.find("line 1, column 14"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelvara
