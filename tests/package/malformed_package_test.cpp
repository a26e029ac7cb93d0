// SPDX-License-Identifier: Apache-2.0
// A corpus of broken packages, each made from a sound one by a small change. Every one is
// refused with a sentence that names the entry and the file offset, and none crashes (this
// test also runs under the address and undefined-behaviour sanitizers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "../workflow/workflow_bench.h"
#include "package/catalogue.h"
#include "package/inspection_format.h"
#include "package/package_inspection.h"
#include "package/package_validation.h"
#include "package_test_support.h"

namespace kelvara {
namespace {

using ::testing::EndsWith;
using testing::entryOf;
using testing::offsetFieldAt;
using testing::packageOf;
using testing::putLe32;
using testing::ScratchDir;
using testing::sizeFieldAt;
using testing::writeBytes;

using Bytes = std::vector<std::uint8_t>;

// Entry 1: LPC2148, 3 frames, at 1556, 862 bytes. Entry 2: panel, 3 frames, at 2418, 184 bytes.
// The file is 2602 bytes.
Bytes soundPackage() {
    // The sound package's two entries follow two 520-byte directory records that start at 516
    // after the 512-byte header and 4-byte count, so entry 1 starts at 1556. Its 862 bytes are 70
    // header bytes plus three 264-byte frames. Entry 2 follows at 1556 + 862 = 2418, and its 184
    // bytes are 70 plus three 38-byte frames.
    return packageOf({entryOf("m2_x_y_0.bin", TargetId::Lpc2148, "1.20", 3),
                      entryOf("p1_x_y_0.bin", TargetId::Panel, "1.05", 3)});
}

// Stores a signed value as its 32-bit two's-complement pattern, little-endian, so -1 lands as four
// 0xFF bytes.
void setInt(Bytes& b, std::size_t at, std::int32_t value) {
    putLe32(b, at, static_cast<std::uint32_t>(value));
}

// Whether the real workflow, given the package by a person who answers Yes to every question,
// refuses it before the meter leaves its firmware: the meter is sent no "syst:update\n" and
// stays in its firmware. Its firmware 00.00.00.00 is older than any package, so that only a
// refusal of the package itself can stop the update.
::testing::AssertionResult updateRefuses(const std::string& path) {
    // The firmware version in the identity is all zeros, so any package counts as newer. Only a
    // refusal of the package itself can keep the workflow from asking for the update.
    sim::MeterConfig config;
    config.identity = "KELVARA,KDM-6500,KV23A17,00.00.00.00\n";
    doubles::Bench bench(config);
    bench.workflow.startUp();
    bench.ui.file = path;
    // Every question is answered Yes as soon as it is asked, so no answer of the person can be
    // what stops the update.
    bench.ui.onQuestion = [&bench](std::string_view) { bench.ui.answers.push_back(Answer::Yes); };
    bench.workflow.select();
    // Both conditions must hold: a meter that got no "syst:update\n" command but left its normal
    // mode also counts as a failure.
    if (!bench.sent("syst:update\n") && bench.meter.mode() == sim::MeterMode::Normal) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult taken = ::testing::AssertionFailure();
    // The failure message lists every window event, so a broken case shows how far the workflow
    // got.
    taken << "the meter left its firmware; the window showed:";
    for (const auto& event : bench.ui.events) taken << "\n  " << event;
    return taken;
}

struct MalformedCase {
    const char* what;
    std::function<void(Bytes&)> breakIt;
    std::vector<std::string> findings;  // every finding, in order
};

// Each case below names a finding and the file offset where the inspection found the fault.
TEST(MalformedPackage, EachIsRefusedWithItsFinding) {
    const MalformedCase cases[] = {
        {"header cut before the count",
         [](Bytes& b) { b.resize(400); },
         {"The package header at file offset 512 counts 0 entries: the package holds no image."}},
        {"header cut inside the count",
         [](Bytes& b) { b.resize(514); },
         {"Entry 1 at file offset 516: its directory record reaches past the end of the file "
          "(514 bytes)."}},
        {"directory cut inside record 2",
         [](Bytes& b) { b.resize(1300); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1556: its 862 bytes reach past the end of "
          "the file (1300 bytes).",
          "Entry 2 at file offset 1036: its directory record reaches past the end of the file "
          "(1300 bytes)."}},
        {"last entry cut short",
         [](Bytes& b) { b.resize(2500); },
         {"Entry 2 (\"p1_x_y_0.bin\") at file offset 2418: its 184 bytes reach past the end of "
          "the file (2500 bytes)."}},
        {"negative count",
         [](Bytes& b) { setInt(b, 512, -3); },
         {"The package header at file offset 512 counts -3 entries: the package holds no image."}},
        {"negative offset",
         [](Bytes& b) { setInt(b, offsetFieldAt(1), -1); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 516: its directory record gives the "
          "negative entry offset -1."}},
        {"huge offset",
         [](Bytes& b) { setInt(b, offsetFieldAt(1), 0x7FFFFFF0); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 2147483632: its 862 bytes reach past the "
          "end of the file (2602 bytes)."}},
        {"negative size",
         [](Bytes& b) { setInt(b, sizeFieldAt(2), -184); },
         {"Entry 2 (\"p1_x_y_0.bin\") at file offset 1036: its directory record gives the "
          "negative entry size -184."}},
        {"size below the header",
         [](Bytes& b) { setInt(b, sizeFieldAt(1), 40); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1556: its size of 40 bytes is shorter than "
          "the 70-byte entry header."}},
        {"entry larger than the buffer",
         [](Bytes& b) { setInt(b, sizeFieldAt(1), 4'010'001); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1556: its size of 4010001 bytes exceeds the "
          "4010000 bytes an entry may hold."}},
        {"huge size",
         [](Bytes& b) { setInt(b, sizeFieldAt(1), 0x7FFFFFFF); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1556: its size of 2147483647 bytes exceeds "
          "the 4010000 bytes an entry may hold."}},
        {"header only, no frames",
         [](Bytes& b) { setInt(b, sizeFieldAt(1), 70); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1626: it holds no programming frames."}},
        {"partial last frame",
         [](Bytes& b) { setInt(b, sizeFieldAt(1), 852); },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 2154: its last frame is cut short: 254 of "
          "264 bytes."}},
        {"frame without its marker in the middle",
         [](Bytes& b) { b[1556 + 70 + 264] = 0xAC; },
         {"Entry 1 (\"m2_x_y_0.bin\") at file offset 1890: frame 2 does not begin with 0xAB."}},
        {"several panel frames without their marker",
         [](Bytes& b) {
             // Frame 1 of entry 2 starts at 2418 + 70. The second write hits frame 3, at 2 * 38
             // bytes further, while frame 2 keeps its marker; so one frame is named and one later
             // frame is counted.
             b[2418 + 70] = 0x00;
             b[2418 + 70 + 76] = 0xBA;
         },
         {"Entry 2 (\"p1_x_y_0.bin\") at file offset 2488: frame 1 does not begin with 0xAB, "
          "nor do 1 later frames."}},
    };
    {
        // A control case: the unbroken package must let the update go ahead, which shows that
        // updateRefuses can tell the two outcomes apart.
        SCOPED_TRACE("the sound package, unbroken");
        ScratchDir dir;
        const std::string path = dir.file("sound.pak");
        writeBytes(path, soundPackage());
        EXPECT_FALSE(updateRefuses(path));
    }
    // Every case starts from a fresh sound package in its own scratch directory, so no change
    // leaks into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Bytes bytes = soundPackage();
        c.breakIt(bytes);
        const std::string path = dir.file("broken.pak");
        writeBytes(path, bytes);

        ImageBuffer image;
        // The findings are compared as a whole ordered list, so an extra, missing or reordered
        // finding fails the case as well as a reworded one.
        const PackageInspection report = inspectPackage(path, 2, image);
        std::vector<std::string> messages;
        for (const auto& f : report.findings) messages.push_back(f.message);
        EXPECT_EQ(messages, c.findings);
        EXPECT_FALSE(report.sound());
        // Besides the inspection report, the full update workflow must also refuse the same broken
        // file.
        EXPECT_TRUE(updateRefuses(path));
        // Both reports end with the findings, word for word.
        std::string findingLines = "\nFindings: " + std::to_string(c.findings.size()) + "\n";
        for (const auto& f : c.findings) findingLines += "  " + f + "\n";
        // A file that is no package gets one line with the reason instead of the findings.
        if (report.problem.empty()) {
            // When the package could be read, the text report must end with a "Findings:" count
            // line and one indented line per finding, in the same order as the list.
            EXPECT_THAT(formatInspectionText(report), EndsWith(findingLines));
        } else {
            // When the report carries a problem, the whole text report is that single line quoting
            // the path, and no finding lines are expected.
            EXPECT_EQ(formatInspectionText(report),
                      "Package \"" + path + "\": " + report.problem + "\n");
        }
        // The JSON report must carry the same messages, in the same order, and a sound flag of
        // false.
        const auto json = nlohmann::json::parse(formatInspectionJson(report));
        std::vector<std::string> jsonMessages;
        for (const auto& f : json.at("findings")) jsonMessages.push_back(f.at("message"));
        EXPECT_EQ(jsonMessages, c.findings);
        EXPECT_EQ(json.at("sound"), false);
    }
}

// A count of 0x7FFFFFFF must not make the reader walk two billion records: reading stops where the
// records run out of file.
TEST(MalformedPackage, HugeEntryCountStopsAtTheEndOfTheFile) {
    ScratchDir dir;
    Bytes bytes = soundPackage();
    // The count sits at offset 512, the 4 bytes right after the 512-byte header.
    setInt(bytes, 512, 0x7FFFFFFF);
    const std::string path = dir.file("huge.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    const PackageInspection report = inspectPackage(path, std::nullopt, image);
    ASSERT_FALSE(report.findings.empty());
    // The limit finding comes first. It names entry 100, whose record would sit at 516 + 99 * 520
    // = 51996.
    EXPECT_EQ(report.findings.front().message,
              "Entry 100 at file offset 51996: the package lists 2147483647 entries, but only "
              "entries 1 to 99 can be programmed.");
    // Records 3 and 4 fall inside the entries' bytes; record 5 would reach past the end.
    EXPECT_EQ(report.entries.size(), 4U);
    // Records 3 and 4 start at 1556 and 2076 and fit inside the 2602-byte file, because they
    // overlap the entries' bytes. Record 5 starts at 516 + 4 * 520 = 2596 and needs 520 bytes, but
    // only 6 remain.
    EXPECT_EQ(report.findings.back().message,
              "Entry 5 at file offset 2596: its directory record reaches past the end of the file "
              "(2602 bytes).");
    EXPECT_TRUE(updateRefuses(path));
}

// One hundred one-frame entries make a readable package, so the 99-entry limit is the only reason
// to refuse it.
TEST(MalformedPackage, MoreThan99EntriesAreRefusedBeforeTheMeterIsTouched) {
    ScratchDir dir;
    std::vector<sim::EntryDescription> entries;
    for (int k = 1; k <= 100; ++k)
        entries.push_back(entryOf("e2_x_y_0.bin", TargetId::Lpc2148, "1", 1));
    const std::string path = dir.file("many.pak");
    writeBytes(path, packageOf(entries));
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    // The catalogue accepts all 100 entries. Only validateSelectedEntries applies the limit, as
    // one finding that points at record 100 rather than at every entry.
    ASSERT_EQ(catalogue.resetCatalogue(path), 0);
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(catalogue.catalogueEntry(path, k), 0);
    const auto findings = validateSelectedEntries(path, catalogue);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].entry, 100);
    EXPECT_EQ(findings[0].offset, 51996);
    EXPECT_EQ(findings[0].message,
              "Entry 100 at file offset 51996: the package lists 100 entries, but only entries 1 "
              "to 99 can be programmed.");
}

// Oddities the format defines an answer for: read as defined, and harmless.
TEST(OddPackage, NameWithoutZeroByteIsAll512Bytes) {
    ScratchDir dir;
    Bytes bytes = soundPackage();
    // The name field of record 1 is 8 bytes into the record. The 12 bytes of "m2_x_y_0.bin" are
    // kept, and 'z' overwrites the 500 bytes after them, including the zero byte that ended the
    // name.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(testing::nameFieldAt(1)) + 12, 500,
                'z');
    const std::string path = dir.file("name.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    // The longer name still starts with "m2", so the target found from the name does not change.
    const PackageInspection report = inspectPackage(path, 2, image);
    ASSERT_EQ(report.entries.size(), 2U);
    EXPECT_EQ(report.entries[0].record.name, "m2_x_y_0.bin" + std::string(500, 'z'));
    EXPECT_EQ(report.entries[0].target, TargetId::Lpc2148);
    EXPECT_EQ(report.entries[0].boardNumber, 0);  // N is "0.binzz...", whose number is 0
    EXPECT_TRUE(report.sound());
}

// Entry header bytes other than zero are XORed with the key 0xA7 when read, so a stored 0xA7 reads
// back as zero. A zero in the middle of a text field ends the text early.
TEST(OddPackage, HeaderBytesEqualToTheKeyReadBackAsZero) {
    ScratchDir dir;
    Bytes bytes = soundPackage();
    // Stored 0xA7 is not zero, so it is unscrambled, to zero: the vendor text ends after "0x".
    bytes[1556 + 4] = 0xA7;
    const std::string path = dir.file("key.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogue.resetCatalogue(path), 0);
    ASSERT_EQ(catalogue.catalogueEntry(path, 1), 0);
    EXPECT_EQ(catalogue.packageVendorId, "0x");
    // Only the vendor text is shortened; the version text of the same header still reads in full.
    EXPECT_EQ(catalogue.versionText[2], "1.20");
}

// The sound package must also pass the stricter validation paths: both selected entries at once,
// and each entry checked against its own target.
TEST(PackageValidation, SoundPackageHasNoFindings) {
    ScratchDir dir;
    const std::string path = dir.file("sound.pak");
    writeBytes(path, soundPackage());
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogue.resetCatalogue(path), 0);
    for (int k = 1; k <= 2; ++k) ASSERT_EQ(catalogue.catalogueEntry(path, k), 0);
    EXPECT_TRUE(validateSelectedEntries(path, catalogue).empty());
    EXPECT_TRUE(validateEntry(path, 1, TargetId::Lpc2148).empty());
    EXPECT_TRUE(validateEntry(path, 2, TargetId::Panel).empty());
}

// The LPC2148 entry is validated before the LPC2103 entry even though it comes later in the file,
// and an entry the catalogue did not choose is never checked.
TEST(PackageValidation, ChecksOnlyTheChosenEntriesInProgrammingOrder) {
    ScratchDir dir;
    Bytes bytes = packageOf({entryOf("s0_x_y_0.bin", TargetId::Lpc2103, "1", 1),    // chosen
                             entryOf("m2_x_y_5.bin", TargetId::Lpc2148, "1", 1),    // not chosen
                             entryOf("m2_x_y_0.bin", TargetId::Lpc2148, "1", 1)});  // chosen
    // Entries start at 2076 and are 334 bytes each: break the first frame of every one.
    for (const std::size_t entry : {2076U, 2410U, 2744U}) bytes[entry + 70] = 0;
    const std::string path = dir.file("three.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    FixedBoardCode board('2');
    Catalogue catalogue(image, board);
    ASSERT_EQ(catalogue.resetCatalogue(path), 0);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(catalogue.catalogueEntry(path, k), 0);
    const auto findings = validateSelectedEntries(path, catalogue);
    ASSERT_EQ(findings.size(), 2U);
    EXPECT_EQ(findings[0].entry, 3);  // LPC2148 first
    // The finding's offset is the start of the bad frame, 2744 + 70, not the start of the entry.
    // Entry 2 was broken as well but yields no finding.
    EXPECT_EQ(findings[0].offset, 2814);
    EXPECT_EQ(findings[0].message,
              "Entry 3 (\"m2_x_y_0.bin\") at file offset 2814: frame 1 does not begin with 0xAB.");
    EXPECT_EQ(findings[1].entry, 1);
    // The LPC2103 entry's bad frame sits at 2076 + 70.
    EXPECT_EQ(findings[1].offset, 2146);
}

TEST(PackageValidation, UnopenablePackageIsOneFinding) {
    ScratchDir dir;
    const std::string path = dir.file("gone.pak");
    // The file is never written, so the open fails and gives one finding that quotes the path.
    const auto findings = validateEntry(path, 1, TargetId::Panel);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].message, "Cannot open the package file \"" + path + "\".");
}

TEST(PackageValidation, NamesAreShownWithControlBytesEscaped) {
    // A quote and a backslash get a backslash before them. The newline and the bytes 0x01 and 0xE9
    // become \x with two upper-case hexadecimal digits.
    EXPECT_EQ(displayText("a\"b\\c\n\x01\xE9"), "a\\\"b\\\\c\\x0A\\x01\\xE9");
}

}  // namespace
}  // namespace kelvara
