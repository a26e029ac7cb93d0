// SPDX-License-Identifier: Apache-2.0
// The update workflow's user interface on a terminal. Status texts, boxes and questions go to
// standard error (standard output belongs to the diagnostic log), or become JSON events. The
// package named on the command line stands in for the file dialog.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/json_events.h"
#include "cli/terminal_progress.h"
#include "platform/stop_request.h"
#include "workflow/user_interface.h"

namespace kelvara::cli {

// Where the answers to Yes/No questions come from.
enum class AnswerSource {
    AllYes,      // --yes
    Terminal,    // asked on standard error, read from the terminal; an empty line takes the default
    InputLines,  // one line of standard input per question; end of input answers No
};

struct TerminalUiOptions {
    AnswerSource answers = AnswerSource::InputLines;
    JsonEvents* events = nullptr;          // set in --json mode: everything becomes an event
    TerminalProgress* progress = nullptr;  // the progress line, where a person watches
    std::string defaultTitle;  // the caption of boxes that ask for the application's title
    // Set when the run is to stop: a question waiting for its answer is then answered No. The
    // input stream must end its wait when the stop comes (see InterruptibleInput).
    const StopRequest* stop = nullptr;
};

class TerminalUi final : public UserInterface {
  public:
    TerminalUi(TerminalUiOptions options, std::istream& in, std::ostream& err);

    // The one file the dialog will "choose"; later dialogs are cancelled.
    void setPackagePath(std::string path) { packagePath_ = std::move(path); }

    void setStatusText(std::string_view text) override;
    void setSelectEnabled(bool enabled) override;
    void showOkBox(std::string_view text, std::string_view caption) override;
    Answer askYesNo(std::string_view text, std::string_view caption, Answer defaultAnswer) override;
    std::optional<std::string> chooseFile(std::string_view filter) override;
    void showProgress(std::string_view processor, long framesDone, long framesTotal) override;
    void showProcessorCount(int count) override;
    void showOwnerlessWarning(std::string_view text, std::string_view caption) override;
    void showReason(std::string_view text) override;

    // Ends a progress line that is still open; call before anything else is written.
    void endProgressLine();

  private:
    struct Reply {
        Answer answer;
        const char*
            from;  // "--yes", "terminal", "standard input", "end of input", "interrupted", ...
    };

    [[nodiscard]] Reply obtainAnswer(Answer defaultAnswer);
    [[nodiscard]] bool stopRequested() const;
    [[nodiscard]] std::optional<Answer> parseAnswer(const std::string& line,
                                                    Answer defaultAnswer) const;
    void writeBlock(std::string_view caption, std::string_view text);
    [[nodiscard]] std::string captionOf(std::string_view caption) const;

    TerminalUiOptions options_;
    std::istream& in_;
    std::ostream& err_;
    std::optional<std::string> packagePath_;
    std::string shownStatus_;
    long lastPercent_ = -1;
};

}  // namespace kelvara::cli
