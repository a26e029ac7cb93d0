// SPDX-License-Identifier: Apache-2.0
// The record that --log writes: read back from the file, with the clock held at a known time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "cli/run_record.h"
#include "support/private_dir.h"

namespace kelvara::cli {
namespace {

using namespace std::chrono;

// Fixed clock handed to RunRecord::open. Every record line begins with this instant in ISO form
// with milliseconds and a Z.
system_clock::time_point atTheBench() {
    return sys_days{year{2026} / 12 / 12} + hours{23} + minutes{5} + seconds{1} + milliseconds{7};
}

// Binary mode, so the record's bytes are compared exactly as written.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window's part in a run, as a test scripts it: every answer is No.
class SilentUi final : public UserInterface {
  public:
    void setStatusText(std::string_view /*text*/) override {}
    void setSelectEnabled(bool /*enabled*/) override {}
    void showOkBox(std::string_view /*text*/, std::string_view /*caption*/) override {}
    Answer askYesNo(std::string_view /*text*/, std::string_view /*caption*/,
                    Answer /*defaultAnswer*/) override {
        // Every question is answered No.
        return Answer::No;
    }
    std::optional<std::string> chooseFile(std::string_view /*filter*/) override {
        // A fixed path, so the "file chosen" record line can be checked.
        return "/bench/new.pak";
    }
    void showProgress(std::string_view /*processor*/, long /*done*/, long /*total*/) override {}
    void showOwnerlessWarning(std::string_view /*text*/, std::string_view /*caption*/) override {}
};

// Members are initialised in declaration order: `dir` first, then `path` inside it, then `record`
// opened on `path`. Reordering them would open the record before its folder exists. On failure
// `record` is null and `error` holds the reason.
class RunRecordTest : public ::testing::Test {
  protected:
    kelvara::testing::PrivateDir dir;
    std::string path = dir.file("run.log");
    std::string error;
    std::unique_ptr<RunRecord> record = RunRecord::open(path, error, atTheBench);
};

// A text with line breaks gives one record line each; the empty middle line gives "status:" with
// no trailing space. An ESC byte is written as "\x1B".
TEST_F(RunRecordTest, EveryLineIsTimedAndNamedAndEveryLineOfATextIsALineOfItsOwn) {
    ASSERT_TRUE(record) << error;
    record->note("status", "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nvid=0x3A5C  pid=0x7730");
    record->note("error", "a reply with \x1b[2J in it");
    EXPECT_EQ(readAll(path),
              "2026-12-12T23:05:01.007Z status: KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
              "2026-12-12T23:05:01.007Z status:\n"
              "2026-12-12T23:05:01.007Z status: vid=0x3A5C  pid=0x7730\n"
              "2026-12-12T23:05:01.007Z error: a reply with \\x1B[2J in it\n");
}

// A readable package gives three lines: path, size, and SHA-256 of its bytes, here of "abc". An
// unreadable one gives a single line marked "(cannot be read)".
TEST_F(RunRecordTest, ThePackageIsRecordedWithItsSizeAndFingerprint) {
    ASSERT_TRUE(record) << error;
    const std::string package = dir.file("small.pak");
    ASSERT_TRUE(kelvara::testing::writeFileChecked(package, std::string("abc")));
    record->notePackage(package);
    record->notePackage(dir.file("missing.pak"));
    EXPECT_EQ(readAll(path),
              "2026-12-12T23:05:01.007Z package: " + package +
                  "\n"
                  "2026-12-12T23:05:01.007Z package size: 3 bytes\n"
                  "2026-12-12T23:05:01.007Z package SHA-256: "
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                  "2026-12-12T23:05:01.007Z package: " +
                  dir.file("missing.pak") + " (cannot be read)\n");
}

// Text reaches the console unchanged. The record gets one line per finished line, and after "\r"
// only the last address is kept. The unfinished tail is recorded when `log` is destroyed, which is
// why it lives in its own block.
TEST_F(RunRecordTest, TheLogIsPassedOnWholeAndRecordedLineByLineWithTheLastAddress) {
    ASSERT_TRUE(record) << error;
    StringConsoleLog console;
    {
        RecordedConsoleLog log(console, *record);
        for (const char* text : {"Program Flash.....\n", "\r0x10100", "\r0x10200", "\n",
                                 "Program Flash OK!\n", "no line end yet"}) {
            log.write(text);
        }
    }
    EXPECT_EQ(console.text(),
              "Program Flash.....\n\r0x10100\r0x10200\nProgram Flash OK!\nno line end yet");
    EXPECT_EQ(readAll(path),
              "2026-12-12T23:05:01.007Z log: Program Flash.....\n"
              "2026-12-12T23:05:01.007Z log: 0x10200\n"
              "2026-12-12T23:05:01.007Z log: Program Flash OK!\n"
              "2026-12-12T23:05:01.007Z log: no line end yet\n");
}

// A status that extends the previous one is recorded as "status continues" with only the added
// part; a different status starts over. An empty box caption gives a bare "box:" line. Of the
// three progress calls, 1/3 is not recorded.
TEST_F(RunRecordTest, QuestionsAnswersBoxesAndTheGrowingStatusAreRecorded) {
    ASSERT_TRUE(record) << error;
    SilentUi silent;
    RecordedUserInterface ui(silent, *record);
    ui.setStatusText("start update...\n");
    ui.setStatusText("start update...\nupdate mode.....\n");
    ui.setStatusText("Please click \"select\" button and choose a DMM update file.");
    EXPECT_EQ(ui.chooseFile("DMM Update Files (*.pak)|*.pak||"), "/bench/new.pak");
    EXPECT_EQ(ui.askYesNo("Would you like to update?", "Confirm Upgrade Details", Answer::No),
              Answer::No);
    ui.showOkBox("meter update finish.", "");
    ui.showProcessorCount(3);
    ui.showProgress("LPC2148", 0, 3);
    ui.showProgress("LPC2148", 1, 3);
    ui.showProgress("LPC2148", 3, 3);
    EXPECT_EQ(readAll(path),
              "2026-12-12T23:05:01.007Z status: start update...\n"
              "2026-12-12T23:05:01.007Z status continues: update mode.....\n"
              "2026-12-12T23:05:01.007Z status: Please click \"select\" button and choose a DMM "
              "update file.\n"
              "2026-12-12T23:05:01.007Z file chosen: /bench/new.pak\n"
              "2026-12-12T23:05:01.007Z question: Confirm Upgrade Details\n"
              "2026-12-12T23:05:01.007Z question text: Would you like to update?\n"
              "2026-12-12T23:05:01.007Z answer: no\n"
              "2026-12-12T23:05:01.007Z box:\n"
              "2026-12-12T23:05:01.007Z box text: meter update finish.\n"
              "2026-12-12T23:05:01.007Z processors to program: 3\n"
              "2026-12-12T23:05:01.007Z progress: LPC2148 0/3 frames\n"
              "2026-12-12T23:05:01.007Z progress: LPC2148 3/3 frames\n");
}

// open returns null and sets the error to the path plus the system's reason. Here it is called
// without a clock.
TEST(RunRecord, APathThatCannotBeWrittenIsRefusedWithTheReason) {
    kelvara::testing::PrivateDir dir;
    const std::string path = dir.file("no-such-folder/run.log");
    std::string error;
    EXPECT_EQ(RunRecord::open(path, error), nullptr);
    EXPECT_EQ(error, "cannot write the log file " + path + ": No such file or directory");
}

}  // namespace
}  // namespace kelvara::cli
