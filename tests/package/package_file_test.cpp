// SPDX-License-Identifier: Apache-2.0
// Reading a package: the header's entry count, directory records, whole entries and entry
// headers, the unscrambling of the header and its texts. Malformed entries are refused and
// leave the image buffer as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "package/package_file.h"
#include "package_test_support.h"

namespace kelvara {
namespace {

using testing::entryOf;
using testing::packageOf;
using testing::putLe32;
using testing::ScratchDir;
using testing::writeBytes;

// The default fill is 0x11, not zero, so bytes a case does not set cannot pass for zero counts or
// name ends.
std::vector<std::uint8_t> fileOfSize(std::size_t size, std::uint8_t fill = 0x11) {
    return std::vector<std::uint8_t>(size, fill);
}

TEST(ReadPackageHeader, CountFromBytes512To515LittleEndian) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t count;
    };
    // The 512 header bytes are filled with 0xFF, so a count read from the wrong place would not
    // come out as the small count expected.
    auto withCount = [](std::vector<std::uint8_t> count) {
        auto bytes = fileOfSize(512, 0xFF);
        bytes.insert(bytes.end(), count.begin(), count.end());
        return bytes;
    };
    // A file with no count bytes reads as count 0, not as an error. A count cut short reads its
    // bytes as the low bytes, so 0x05, 0x01 gives 0x0105. All four 0xFF bytes give -1.
    const Case cases[] = {
        {"empty file", {}, 0},
        {"100 bytes", fileOfSize(100, 0xFF), 0},
        {"512 bytes", fileOfSize(512, 0xFF), 0},
        {"count 3", withCount({3, 0, 0, 0}), 3},
        {"count 0x01020304", withCount({4, 3, 2, 1}), 0x01020304},
        {"count -1", withCount({0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {"only two count bytes", withCount({0x05, 0x01}), 0x0105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("header.pak");
        writeBytes(path, c.bytes);
        // The count starts at 77, so a read that left the header as it was would fail every case.
        PackageHeader header{.entryCount = 77};
        ASSERT_EQ(readPackageHeader(path, header), 0);
        EXPECT_EQ(header.entryCount, c.count);
    }
}

// File names are UTF-8: a technician's folder may be named in any script, on every system.
TEST(ReadPackageHeader, APackageInAFolderNamedInAnyScriptOpens) {
    ScratchDir dir;
    const std::string folder = dir.file("Prüfstand-Δοκιμή-測試");
    // The folder name is UTF-8 text and goes through the helper for the filesystem call, so the
    // system gets it in its own form.
    ASSERT_TRUE(std::filesystem::create_directory(testing::utf8FilePath(folder)));
    auto bytes = fileOfSize(512, 0xFF);
    bytes.insert(bytes.end(), {3, 0, 0, 0});
    const std::string path = folder + "/Gerät.pak";
    writeBytes(path, bytes);
    PackageHeader header{};
    ASSERT_EQ(readPackageHeader(path, header), 0);
    EXPECT_EQ(header.entryCount, 3);
}

TEST(ReadPackageHeader, UnopenableFileAnswersOne) {
    ScratchDir dir;
    PackageHeader header{.entryCount = 5};
    EXPECT_EQ(readPackageHeader(dir.file("missing.pak"), header), 1);
    // The reader answers 1 for both the missing file and the folder, and leaves the count as it
    // was, at 5.
    EXPECT_EQ(readPackageHeader(dir.file(""), header), 1);  // the directory itself
    EXPECT_EQ(header.entryCount, 5);
}

TEST(ReadDirectoryEntry, SecondRecordIsReadFromOffset1036) {
    ScratchDir dir;
    // Record k starts at 516 + (k - 1) * 520: offset, then size, then a 512-byte name. Record 2
    // starts at 1036, so its name starts at 1044.
    auto bytes = fileOfSize(516 + 2 * 520, 0);
    putLe32(bytes, 512, 2);
    putLe32(bytes, 1036, 0x00C0FFEE);
    putLe32(bytes, 1040, 4242);
    std::memcpy(bytes.data() + 1044, "ab2_x_y_1.bin", 13);
    // The name takes 13 bytes and the next byte stays zero from the fill, so the 'Z's after it
    // must not join the name.
    std::memset(bytes.data() + 1044 + 14, 'Z', 100);  // bytes after the zero byte are ignored
    const std::string path = dir.file("two.pak");
    writeBytes(path, bytes);

    DirectoryEntry entry;
    ASSERT_EQ(readDirectoryEntry(path, 2, entry), 0);
    EXPECT_EQ(entry.offset, 0x00C0FFEE);
    EXPECT_EQ(entry.size, 4242);
    EXPECT_EQ(entry.name, "ab2_x_y_1.bin");
}

TEST(ReadDirectoryEntry, NameWithoutZeroByteIsAll512Bytes) {
    ScratchDir dir;
    auto bytes = packageOf({entryOf("n2_a_b_1.bin", TargetId::Lpc2148)});
    // All 512 name bytes are 'q', so no zero byte ends the name and it keeps its full width.
    std::memset(bytes.data() + testing::nameFieldAt(1), 'q', 512);
    const std::string path = dir.file("name.pak");
    writeBytes(path, bytes);
    DirectoryEntry entry;
    ASSERT_EQ(readDirectoryEntry(path, 1, entry), 0);
    EXPECT_EQ(entry.name, std::string(512, 'q'));
}

TEST(ReadDirectoryEntry, NumbersOutsideTheDirectoryOrThePastTheFileAnswerOne) {
    ScratchDir dir;
    auto bytes = packageOf(
        {entryOf("a2_x_y_1.bin", TargetId::Lpc2148), entryOf("a0_x_y_1.bin", TargetId::Lpc2103)});
    const std::string path = dir.file("two.pak");
    writeBytes(path, bytes);
    // A header that counts five records in a file that holds two and a half of them.
    auto torn = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 516 + 520 * 2 + 260);
    putLe32(torn, 512, 5);
    const std::string tornPath = dir.file("torn.pak");
    writeBytes(tornPath, torn);

    const struct {
        const std::string* path;
        int k;
    } refused[] = {{&path, 0},     {&path, -1},    {&path, 3},     {&path, 1000000},
                   {&tornPath, 3}, {&tornPath, 4}, {&tornPath, 5}, {&tornPath, 6}};
    for (const auto& r : refused) {
        SCOPED_TRACE(*r.path + " entry " + std::to_string(r.k));
        DirectoryEntry entry{.offset = 9, .size = 9, .name = "kept"};
        EXPECT_EQ(readDirectoryEntry(*r.path, r.k, entry), 1);
        EXPECT_EQ(entry.offset, 9);
        EXPECT_EQ(entry.name, "kept");
    }
    DirectoryEntry entry;
    // Record 2 of the torn file is still whole, so it reads normally.
    EXPECT_EQ(readDirectoryEntry(tornPath, 2, entry), 0);
    EXPECT_EQ(entry.name, "a0_x_y_1.bin");
}

// A package of one LPC2103 entry of two frames whose directory record the case then bends.
struct LoadCase {
    const char* what;
    std::int32_t offset;  // < 0 in the table means: keep the builder's offset
    std::int32_t size;
    EntryCheck check;
};

class LoadEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes = packageOf({entryOf("m0_x_y_1.bin", TargetId::Lpc2103, "1.00", 2)});
        // The single entry follows one 520-byte record, at 1036. It is 70 header bytes plus two
        // 264-byte LPC2103 frames, 598 bytes.
        entryOffset = 516 + 520;
        entrySize = 70 + 2 * 264;
    }
    // Writes a copy with record 1's offset and size replaced. extra adds 0x33 bytes after the
    // package so a large size can still fit in the file.
    std::string write(std::int32_t offset, std::int32_t size, std::size_t extra = 0) {
        auto copy = bytes;
        copy.resize(copy.size() + extra, 0x33);
        putLe32(copy, testing::offsetFieldAt(1), static_cast<std::uint32_t>(offset));
        putLe32(copy, testing::sizeFieldAt(1), static_cast<std::uint32_t>(size));
        const std::string path = dir.file("entry.pak");
        writeBytes(path, copy);
        return path;
    }

    ScratchDir dir;
    std::vector<std::uint8_t> bytes;
    std::int32_t entryOffset = 0;
    std::int32_t entrySize = 0;
    ImageBuffer image;
};

TEST_F(LoadEntryTest, LoadsTheEntryAsStoredAndLeavesTheBytesAbove) {
    // The buffer is filled with 0x5C first, so bytes the load does not reach can be told apart.
    std::memset(image.data(), 0x5C, 4096);
    const std::string path = write(entryOffset, entrySize);
    DirectoryEntry loaded;
    ASSERT_EQ(loadEntry(path, 1, image, loaded), 0);
    EXPECT_EQ(loaded.name, "m0_x_y_1.bin");
    EXPECT_EQ(loaded.offset, entryOffset);
    EXPECT_EQ(loaded.size, entrySize);
    EXPECT_TRUE(std::equal(image.data(), image.data() + entrySize, bytes.begin() + entryOffset));
    EXPECT_EQ(image[static_cast<std::size_t>(entrySize)], 0x5C);
    // The first frame byte is the 0xAB marker, exactly as stored in the file.
    EXPECT_EQ(image[70], 0xAB);  // frames are never unscrambled
}

TEST_F(LoadEntryTest, HeaderOnlyLoadTouchesSeventyBytes) {
    std::memset(image.data(), 0x5C, 4096);
    const std::string path = write(entryOffset, entrySize);
    DirectoryEntry loaded;
    ASSERT_EQ(loadEntryHeader(path, 1, image, loaded), 0);
    EXPECT_EQ(loaded.size, entrySize);
    EXPECT_TRUE(std::equal(image.data(), image.data() + 70, bytes.begin() + entryOffset));
    // A header-only load writes only the first 70 bytes, but still reports the entry's full size
    // from its record.
    EXPECT_EQ(image[70], 0x5C);
}

TEST_F(LoadEntryTest, EntriesThatCannotBeLoadedWhollyAreRefused) {
    // 1634 bytes: the package ends exactly where the two-frame entry ends.
    const std::int32_t fileSize = 516 + 520 + 70 + 2 * 264;
    // Each case checks one rule of locateEntry. Negative fields, sizes below the 70-byte header,
    // sizes over 4010000, and spans past the file are each reported as their own kind. INT32_MAX
    // offsets and sizes must be refused without the sum wrapping around.
    const LoadCase cases[] = {
        {"negative offset", -1, 598, EntryCheck::NegativeOffset},
        {"most negative offset", INT32_MIN, 598, EntryCheck::NegativeOffset},
        {"negative size", 1036, -598, EntryCheck::NegativeSize},
        {"size 0", 1036, 0, EntryCheck::ShorterThanHeader},
        {"size 69", 1036, 69, EntryCheck::ShorterThanHeader},
        {"larger than the buffer", 1036, 4'010'001, EntryCheck::LargerThanBuffer},
        {"largest size", 1036, INT32_MAX, EntryCheck::LargerThanBuffer},
        {"one byte past the end", 1036, 599, EntryCheck::PastEndOfFile},
        {"offset past the end", fileSize, 70, EntryCheck::PastEndOfFile},
        {"largest offset", INT32_MAX, 70, EntryCheck::PastEndOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(image.data(), 0x5C, 4096);
        const std::string path = write(c.offset, c.size);
        EXPECT_EQ(locateEntry(path, 1).check, c.check);
        DirectoryEntry loaded{.offset = 1, .size = 2, .name = "before"};
        // Both loaders refuse every one of these entries and leave the entry record and the buffer
        // untouched.
        EXPECT_EQ(loadEntry(path, 1, image, loaded), 1);
        EXPECT_EQ(loadEntryHeader(path, 1, image, loaded), 1);
        EXPECT_EQ(loaded.name, "before");
        EXPECT_TRUE(
            std::all_of(image.data(), image.data() + 4096, [](auto b) { return b == 0x5C; }));
    }
}

TEST_F(LoadEntryTest, EdgesThatStillFitAreLoaded) {
    // A 70-byte entry is only a header. 1036 + 598 ends at the last byte of the file. An entry may
    // start at offset 0 and overlap the header and records.
    const LoadCase cases[] = {
        {"only its header", 1036, 70, EntryCheck::Ok},
        {"ends exactly at the end of the file", 1036, 598, EntryCheck::Ok},
        {"starts at offset 0 (overlapping the header)", 0, 516, EntryCheck::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write(c.offset, c.size);
        EXPECT_EQ(locateEntry(path, 1).check, c.check);
        DirectoryEntry loaded;
        EXPECT_EQ(loadEntry(path, 1, image, loaded), 0);
        EXPECT_EQ(loaded.size, c.size);
    }
}

TEST_F(LoadEntryTest, LargestEntryTheBufferHoldsIsLoaded) {
    const std::int32_t size = 4'010'000;
    // The file is padded so the 4010000-byte entry ends exactly at the end of the file.
    const std::string path = write(entryOffset, size, static_cast<std::size_t>(size - entrySize));
    DirectoryEntry loaded;
    ASSERT_EQ(loadEntry(path, 1, image, loaded), 0);
    // The buffer's last byte is padding, which shows the load filled the buffer all the way to its
    // end.
    EXPECT_EQ(image[ImageBuffer::kSize - 1], 0x33);
}

TEST_F(LoadEntryTest, UnopenablePackageAndMissingEntriesAnswerOne) {
    DirectoryEntry loaded;
    EXPECT_EQ(loadEntry(dir.file("missing.pak"), 1, image, loaded), 1);
    EXPECT_EQ(locateEntry(dir.file("missing.pak"), 1).check, EntryCheck::CannotOpen);
    const std::string path = write(entryOffset, entrySize);
    EXPECT_EQ(loadEntry(path, 2, image, loaded), 1);
    EXPECT_EQ(loadEntry(path, 0, image, loaded), 1);
    // Entry 2 of a one-entry package is outside the directory, which is a different refusal from a
    // file that cannot be opened.
    EXPECT_EQ(locateEntry(path, 2).check, EntryCheck::OutsideDirectory);
}

TEST(UnscrambleEntryHeader, NonZeroBytesAreXoredWithTheKeyAndZeroStaysZero) {
    ImageBuffer image;
    image[0] = 0x00;
    image[1] = 0xA7;  // equal to the key: reads back as zero
    image[2] = 0x97;  // '0' ^ 0xA7
    // 0xFF XOR 0xA7 gives 0x58.
    image[69] = 0xFF;
    // Unscrambling covers bytes 0 to 69 only.
    image[70] = 0xAB;  // the first frame byte is not part of the header
    unscrambleEntryHeader(image);
    EXPECT_EQ(image[0], 0x00);
    EXPECT_EQ(image[1], 0x00);
    EXPECT_EQ(image[2], '0');
    EXPECT_EQ(image[69], 0x58);
    EXPECT_EQ(image[70], 0xAB);
}

TEST(HeaderText, FieldsEndAtTheirFirstZeroOrTheirWidth) {
    // A header of all zeros ends each text at its first byte.
    ImageBuffer image;  // all zero: three empty texts
    EXPECT_EQ(headerText(image, kVendorIdOffset, kVendorIdWidth), "");
    EXPECT_EQ(headerText(image, kProductIdOffset, kProductIdWidth), "");
    EXPECT_EQ(headerText(image, kVersionOffset, kVersionWidth), "");

    std::memcpy(image.data() + 2, "0x3A5C", 6);
    // The product field is 10 bytes wide from offset 12, so the text stops at "0123456789" with no
    // zero byte.
    std::memcpy(image.data() + 12, "0123456789ABC", 13);  // fills the product field and beyond
    // The version fills all 8 bytes of its field. The 'X' at byte 70 shows the read stops at the
    // field's width, not at a zero.
    std::memcpy(image.data() + 62, "12345678", 8);
    image[70] = 'X';
    EXPECT_EQ(headerText(image, kVendorIdOffset, kVendorIdWidth), "0x3A5C");
    EXPECT_EQ(headerText(image, kProductIdOffset, kProductIdWidth), "0123456789");
    EXPECT_EQ(headerText(image, kVersionOffset, kVersionWidth), "12345678");
    // Never past the end of the buffer.
    image[ImageBuffer::kSize - 1] = 'E';
    // A field that would run past the buffer is cut at the buffer's end: one byte left gives "E",
    // and a start at the end gives an empty text.
    EXPECT_EQ(headerText(image, ImageBuffer::kSize - 1, 10), "E");
    EXPECT_EQ(headerText(image, ImageBuffer::kSize, 10), "");
}

TEST(EntryHeader, BuiltHeaderReadsBackAfterUnscrambling) {
    ScratchDir dir;
    auto entry = entryOf("p1_x_y_2.bin", TargetId::Panel, "2.5");
    entry.vendorId = "0x1234";
    entry.productId = "0xABCD";
    const std::string path = dir.file("one.pak");
    writeBytes(path, packageOf({entry}));
    ImageBuffer image;
    DirectoryEntry loaded;
    ASSERT_EQ(loadEntryHeader(path, 1, image, loaded), 0);
    // The vendor text starts with '0' at header offset 2. The stored byte differs from '0', so the
    // builder stored the header scrambled.
    EXPECT_NE(image[2], '0');  // stored scrambled
    unscrambleEntryHeader(image);
    EXPECT_EQ(headerText(image, kVendorIdOffset, kVendorIdWidth), "0x1234");
    EXPECT_EQ(headerText(image, kProductIdOffset, kProductIdWidth), "0xABCD");
    EXPECT_EQ(headerText(image, kVersionOffset, kVersionWidth), "2.5");
}

}  // namespace
}  // namespace kelvara
