// SPDX-License-Identifier: Apache-2.0
// The Qt adapter of the user-interface port. The workflow calls it from the worker thread that
// runs an update (and from the window's own thread at start-up); every call that shows or asks
// something is carried to the window's thread and waited for there, so the worker continues
// only once the user has answered. Progress is posted without waiting.
#pragma once

#include <QObject>
#include <QStringList>
#include <string_view>

#include "workflow/user_interface.h"

namespace kelvara {

class UpdateDialog;

class QtUserInterface final : public QObject, public UserInterface {
    Q_OBJECT

  public:
    // Must be built on the window's thread; the dialog must outlive it.
    explicit QtUserInterface(UpdateDialog& dialog);

    void setStatusText(std::string_view text) override;
    void setSelectEnabled(bool enabled) override;
    void showOkBox(std::string_view text, std::string_view caption) override;
    Answer askYesNo(std::string_view text, std::string_view caption, Answer defaultAnswer) override;
    std::optional<std::string> chooseFile(std::string_view filter) override;
    void showProgress(std::string_view processor, long framesDone, long framesTotal) override;
    void showOwnerlessWarning(std::string_view text, std::string_view caption) override;

  private:
    template <typename Work>
    void onWindowThread(Work&& work);

    UpdateDialog& dialog_;
};

// The file dialog's filters from the port's form "Label (*.ext)|*.ext||": one entry per label,
// each ending in its patterns in parentheses, which is how Qt reads the patterns.
[[nodiscard]] QStringList fileDialogFilters(std::string_view filter);

// A box's caption: the given one, or the application's default title (the program's name) when
// none is given.
[[nodiscard]] QString boxCaption(std::string_view caption);

}  // namespace kelvara
