// SPDX-License-Identifier: Apache-2.0
// What the workflow needs from whoever shows it to a person: the window, the terminal, or a
// scripted test double. Every call that waits for the user returns only once answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/warning_box.h"

namespace kelvara {

enum class Answer { Yes, No };

class UserInterface : public WarningBox {
  public:
    // Replaces the status text.
    virtual void setStatusText(std::string_view text) = 0;

    virtual void setSelectEnabled(bool enabled) = 0;

    // A modal box with an OK button. An empty caption means the application's default title.
    virtual void showOkBox(std::string_view text, std::string_view caption) = 0;

    // A modal box with Yes and No; defaultAnswer is the button that Enter presses.
    virtual Answer askYesNo(std::string_view text, std::string_view caption,
                            Answer defaultAnswer) = 0;

    // The file-open dialog; filter in the form "Label (*.ext)|*.ext||". Empty when cancelled.
    // The file need not exist.
    virtual std::optional<std::string> chooseFile(std::string_view filter) = 0;

    // Programming progress of one processor: frames done of frames in all.
    virtual void showProgress(std::string_view processor, long framesDone, long framesTotal) = 0;

    // Before the first erase: how many processors the run is about to program, so that a front
    // end can say which of them the progress belongs to.
    virtual void showProcessorCount(int /*count*/) {}

    // Why the message just shown came about, in one line (a path and the system's reason). The
    // message itself stays as it is; a front end without room for more leaves this to the
    // diagnostic log, which gets the same line.
    virtual void showReason(std::string_view /*text*/) {}
};

}  // namespace kelvara
