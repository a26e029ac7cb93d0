// SPDX-License-Identifier: Apache-2.0
// The inspection report as a person and as a program read it: aligned columns with every text
// from the package quoted and escaped, the choice per board code, the findings; and JSON that
// stays valid whatever bytes the package holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "package/inspection_format.h"
#include "package/package_inspection.h"
#include "package_test_support.h"

namespace kelvara {
namespace {

using testing::entryOf;
using testing::packageOf;
using testing::ScratchDir;
using testing::writeBytes;

// Offsets 2596, 3194, 3792, 3900; the file is 4234 bytes.
std::string writeSample(const ScratchDir& dir) {
    // Checks the inspection report that inspectPackage builds and that formatInspectionText and
    // formatInspectionJson render. Each test writes a package with the support helpers and
    // inspects it, with or without a board code, through an ImageBuffer. It then matches the text
    // exactly or in part, or parses the JSON with nlohmann::json and compares fields. The sample
    // holds two LPC2148 entries for boards 1 and 2, a board-0 panel entry and an untargeted
    // "notes" entry, so the report shows both choices and dashes.
    const std::string path = dir.file("sample.pak");
    writeBytes(path, packageOf({entryOf("m2_x_y_1.bin", TargetId::Lpc2148, "1.10", 2),
                                entryOf("m2_x_y_2.bin", TargetId::Lpc2148, "1.20", 2),
                                entryOf("p1_x_y_0.bin", TargetId::Panel, "1.05", 1),
                                entryOf("notes", TargetId::Lpc2148, "9", 1)}));
    return path;
}

TEST(InspectionText, ListsEntriesChoiceAndFindings) {
    ScratchDir dir;
    const std::string path = writeSample(dir);
    ImageBuffer image;
    // Board code 2: LPC2148 takes entry 2, which names board 2. The panel takes entry 3 as its
    // board-0 fallback, and LPC2103 has no entry, so its column shows "-". The untargeted "notes"
    // row shows "-" for target and frames.
    const std::string text = formatInspectionText(inspectPackage(path, 2, image));
    EXPECT_EQ(text, "Package \"" + path +
                        "\": 4 entries in 4234 bytes\n"
                        "entry      offset      size  target   board  vendor      product     "
                        "version    frames  name\n"
                        "    1        2596       598  LPC2148      1  \"0x3A5C\"    \"0x7730\"    "
                        "\"1.10\"          2  \"m2_x_y_1.bin\"\n"
                        "    2        3194       598  LPC2148      2  \"0x3A5C\"    \"0x7730\"    "
                        "\"1.20\"          2  \"m2_x_y_2.bin\"\n"
                        "    3        3792       108  panel        0  \"0x3A5C\"    \"0x7730\"    "
                        "\"1.05\"          1  \"p1_x_y_0.bin\"\n"
                        "    4        3900       334  -            0  \"0x3A5C\"    \"0x7730\"    "
                        "\"9\"             -  \"notes\"\n"
                        "\n"
                        "Entries chosen by board code:\n"
                        "board  LPC2148  LPC2103    panel\n"
                        "    2        2        -        3\n"
                        "\n"
                        "Findings: none. The package is sound.\n");
}

TEST(InspectionText, WithoutABoardCodeShowsEveryBoardCode) {
    ScratchDir dir;
    const std::string path = writeSample(dir);
    ImageBuffer image;
    const PackageInspection report = inspectPackage(path, std::nullopt, image);
    // Without a board code, the report has one choice row per code from 0 to 9.
    ASSERT_EQ(report.choices.size(), 10U);
    const std::string text = formatInspectionText(report);
    // Codes 0 and 1 both pick entry 1, since 0 counts as board 1. Code 3 finds neither a match nor
    // a board-0 LPC2148 entry, so it shows "-". The panel's board-0 entry serves every code.
    EXPECT_NE(text.find("board  LPC2148  LPC2103    panel\n"
                        "    0        1        -        3\n"
                        "    1        1        -        3\n"
                        "    2        2        -        3\n"
                        "    3        -        -        3\n"),
              std::string::npos)
        << text;
    // Code 9 behaves like 3: only the panel fallback is chosen.
    EXPECT_NE(text.find("    9        -        -        3\n"), std::string::npos) << text;
}

TEST(InspectionText, BrokenEntriesShowDashesAndTheirFindings) {
    ScratchDir dir;
    auto bytes = packageOf({entryOf("m2_x_y_0.bin", TargetId::Lpc2148, "1", 1)});
    bytes.resize(1100);  // the entry at 1036 is cut short
    const std::string path = dir.file("cut.pak");
    writeBytes(path, bytes);
    ImageBuffer image;
    const std::string text = formatInspectionText(inspectPackage(path, 1, image));
    // The cut entry cannot be read, so vendor, product, version and frames print "-". Offset, size
    // and name still show, and target and board follow from the name.
    EXPECT_NE(text.find("    1        1036       334  LPC2148      0  -           -           -    "
                        "           -  \"m2_x_y_0.bin\"\n"),
              std::string::npos)
        << text;
    // The finding quotes the entry's size and the real file length, 1100, so the overrun can be
    // read off directly.
    EXPECT_NE(
        text.find("Cataloguing stops at entry 1: an update refuses this package.\n"
                  "\n"
                  "Findings: 1\n"
                  "  Entry 1 (\"m2_x_y_0.bin\") at file offset 1036: its 334 bytes reach past "
                  "the end of the file (1100 bytes).\n"),
        std::string::npos)
        << text;
}

TEST(InspectionText, UnopenablePackageIsOneLineAndTheSystemsReason) {
    ScratchDir dir;
    const std::string path = dir.file("missing.pak");
    ImageBuffer image;
    const PackageInspection report = inspectPackage(path, std::nullopt, image);
    // An unopened package is never sound. The text gives one sentence plus the system's reason,
    // and the JSON gives only path, error and problem.
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(report.sound());
    EXPECT_EQ(formatInspectionText(report), "Cannot open the package file \"" + path + "\".\n" +
                                                path + ": No such file or directory\n");
    EXPECT_EQ(formatInspectionJson(report),
              "{\"path\": \"" + path + "\", \"error\": \"Cannot open the package file \\\"" + path +
                  "\\\".\", \"problem\": \"No such file or directory\"}\n");
}

TEST(InspectionJson, CarriesTheWholeReport) {
    ScratchDir dir;
    const std::string path = writeSample(dir);
    ImageBuffer image;
    // The same board code 2 as the text test, so the choices should agree with its table.
    const auto json = nlohmann::json::parse(formatInspectionJson(inspectPackage(path, 2, image)));
    EXPECT_EQ(json["path"], path);
    EXPECT_EQ(json["fileSize"], 4234);
    EXPECT_EQ(json["entryCount"], 4);
    EXPECT_EQ(json["cataloguedEntries"], 4);
    EXPECT_EQ(json["sound"], true);
    EXPECT_EQ(json["findings"], nlohmann::json::array());
    ASSERT_EQ(json["entries"].size(), 4U);
    EXPECT_EQ(json["entries"][0],
              nlohmann::json::parse(R"({"number": 1, "name": "m2_x_y_1.bin", "offset": 2596,
                  "size": 598, "loadable": true, "target": "LPC2148", "targetChar": "2",
                  "boardNumber": 1, "vendorId": "0x3A5C", "productId": "0x7730",
                  "version": "1.10", "frames": 2})"));
    // Where the text shows "-", the JSON holds null: an untargeted entry has no target and no
    // frame count.
    EXPECT_EQ(json["entries"][3]["target"], nullptr);
    EXPECT_EQ(json["entries"][3]["frames"], nullptr);
    // Choices appear only for the given code. A target with no choice is null, not an empty
    // object.
    EXPECT_EQ(json["choices"], nlohmann::json::parse(R"([{"boardCode": 2,
                  "LPC2148": {"entry": 2, "name": "m2_x_y_2.bin"}, "LPC2103": null,
                  "panel": {"entry": 3, "name": "p1_x_y_0.bin"}}])"));
}

TEST(InspectionJson, StaysValidForAnyBytesInNamesAndTexts) {
    ScratchDir dir;
    // The name carries a quote, a backslash, a control byte, a newline and two bytes above 0x7F,
    // and the vendor ID straddles 0x7F/0x80. The JSON must still parse.
    auto entry = entryOf(std::string("m2_\"\\\x01\n\xE9\xFF_y_0.bin"), TargetId::Lpc2148, "1", 1);
    entry.vendorId = "\x7F\x80";
    const std::string path = dir.file("odd.pak");
    writeBytes(path, packageOf({entry}));
    ImageBuffer image;
    const PackageInspection report = inspectPackage(path, 2, image);
    const auto json = nlohmann::json::parse(formatInspectionJson(report));
    // Bytes of 0x80 and above are taken as Latin-1.
    EXPECT_EQ(json["entries"][0]["name"], "m2_\"\\\x01\n\xC3\xA9\xC3\xBF_y_0.bin");
    EXPECT_EQ(json["entries"][0]["vendorId"], "\x7F\xC2\x80");
    EXPECT_EQ(jsonString("a\"\\\n\xE9"), "\"a\\\"\\\\\\u000a\\u00e9\"");
    // And the text report escapes them too.
    EXPECT_NE(formatInspectionText(report).find("\"m2_\\\"\\\\\\x01\\x0A\\xE9\\xFF_y_0.bin\""),
              std::string::npos);
}

}  // namespace
}  // namespace kelvara
