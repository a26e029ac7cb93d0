// SPDX-License-Identifier: Apache-2.0
// One window around one instrument library: the dialog, the Qt adapter of the user-interface
// port, and the core (Updater and UpdateWorkflow) wired to them. The program builds one; a test
// builds one around a simulated meter.
#pragma once

#include <memory>

#include "gui/qt_user_interface.h"
#include "gui/update_dialog.h"
#include "gui/window_log.h"
#include "platform/key_wait.h"

namespace kelvara {

class ConsoleLog;
class Sleeper;
class UpdateWorkflow;
class Updater;
class VisaLibrary;

class WindowSession {
  public:
    // The sleeper paces the workflow (the pause before the probe, the waits around discovery
    // and the switch to update mode); the log receives the diagnostic lines. All three must
    // outlive the session. Build it on the window's thread.
    WindowSession(VisaLibrary& visa, Sleeper& sleeper, ConsoleLog& log);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // The probe for an instrument, on the window's thread: ends in the connected or the
    // not-connected state, named in the meter line.
    void startUp();

    // Shows the window at once, runs the probe on the worker (the window says it is looking),
    // then the window's modal loop until "Exit", Escape or the close box.
    int exec();

    // The meter line as the core knows the meter now: the identity a run read, else the
    // instrument the probe found, else none found.
    [[nodiscard]] QString meterLine();

    [[nodiscard]] UpdateDialog& dialog() { return dialog_; }
    [[nodiscard]] QtUserInterface& ui() { return ui_; }
    [[nodiscard]] UpdateWorkflow& workflow() { return *workflow_; }
    [[nodiscard]] Updater& updater() { return *updater_; }

  private:
    void showMeter();
    void showOutcome();

    WindowLog log_;
    UpdateDialog dialog_;
    QtUserInterface ui_;
    // A window program has no console to press a key in, so this never waits.
    CountingKeyWait keyWait_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<UpdateWorkflow> workflow_;
};

}  // namespace kelvara
