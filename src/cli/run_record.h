// SPDX-License-Identifier: Apache-2.0
// `--log FILE`: a record of one run of `update`, kept for the bench's files. Every line starts
// with the time it was written (UTC, to the millisecond) and what it is: the package's path,
// size and fingerprint, the meter chosen and its identity, every status text, each question and its
// answer, every box, the diagnostic log line by line, and the outcome with the exit code. A text of
// several lines becomes several record lines of the same kind. Each line is flushed as it is
// written, so a record of a run that was killed ends where the run ended.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console_log.h"
#include "workflow/user_interface.h"

namespace kelvara::cli {

class RunRecord {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Creates (or empties) the file. Null, with the reason in `error`, when it cannot be written.
    [[nodiscard]] static std::unique_ptr<RunRecord> open(const std::string& path,
                                                         std::string& error, Clock clock = {});
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // One record line per line of text, each "<time> <kind>: <line>".
    void note(std::string_view kind, std::string_view text);
    // The package's full path, its size and the SHA-256 of its bytes (or why it cannot be read).
    void notePackage(const std::string& path);

  private:
    RunRecord(std::FILE* file, Clock clock);
    [[nodiscard]] std::string timestamp() const;

    std::FILE* file_;
    Clock clock_;
};

// The diagnostic log passed on unchanged, and recorded line by line. A carriage return starts
// the line over, as on a console: the frame-address line is recorded once, with its last
// address, not once per frame.
class RecordedConsoleLog final : public ConsoleLog {
  public:
    RecordedConsoleLog(ConsoleLog& log, RunRecord& record) : log_(log), record_(record) {}
    ~RecordedConsoleLog() override;
    RecordedConsoleLog(const RecordedConsoleLog&) = delete;
    RecordedConsoleLog& operator=(const RecordedConsoleLog&) = delete;
    void write(std::string_view text) override;

  private:
    ConsoleLog& log_;
    RunRecord& record_;
    std::string line_;
};

// The user interface passed on unchanged, with everything it shows and every answer recorded.
class RecordedUserInterface final : public UserInterface {
  public:
    RecordedUserInterface(UserInterface& ui, RunRecord& record) : ui_(ui), record_(record) {}

    void setStatusText(std::string_view text) override;
    void setSelectEnabled(bool enabled) override;
    void showOkBox(std::string_view text, std::string_view caption) override;
    Answer askYesNo(std::string_view text, std::string_view caption, Answer defaultAnswer) override;
    std::optional<std::string> chooseFile(std::string_view filter) override;
    void showProgress(std::string_view processor, long framesDone, long framesTotal) override;
    void showProcessorCount(int count) override;
    void showOwnerlessWarning(std::string_view text, std::string_view caption) override;
    void showReason(std::string_view text) override;

  private:
    UserInterface& ui_;
    RunRecord& record_;
    std::string status_;
};

}  // namespace kelvara::cli
