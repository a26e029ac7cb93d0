// SPDX-License-Identifier: Apache-2.0
// What the window tests drive: a simulated meter with the whole core behind a real window, and
// a stand-in for the person at the screen who answers the modal boxes, dialogs and menus the
// window opens, one after the other, and notes what each one showed.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gui/window_session.h"
#include "platform/console_log.h"
#include "platform/sleeper.h"
#include "sim/package_builder.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::testing {

// What one modal window showed when it came up.
struct Seen {
    QString kind;  // "box", "file", "about", "menu"
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList nameFilters;  // file dialog
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QString selectedFile;   // file dialog: the file it came up with, if any
    QStringList menuItems;  // context menu
    bool mainWindowVisible = false;
    bool selectEnabled = false;
    bool exitEnabled = false;
    bool runInProgress = false;
};

// The person at the screen. Each step handles the next modal window (or popup menu) that comes
// up: it is noted in `seen`, then the step acts on it (presses a button, picks a file...).
class Person final : public QObject {
  public:
    using Step = std::function<void(QWidget& modal)>;

    explicit Person(UpdateDialog& dialog);

    void then(Step step) { steps_.push_back(std::move(step)); }
    [[nodiscard]] bool done() const { return steps_.empty(); }

    std::vector<Seen> seen;

    // Ready-made steps.
    static Step press(QMessageBox::StandardButton button);
    static Step chooseFile(const QString& path);
    static Step cancelDialog();
    static Step pressAboutExit();
    static Step pickMenuItemByMnemonic(Qt::Key key);
    // Does `before` first, then `step` (for looking at the window while a box is up).
    static Step after(std::function<void()> before, Step step);

  private:
    void look();

    UpdateDialog& dialog_;
    QTimer timer_;
    QPointer<QWidget> handled_;
    std::deque<Step> steps_;
};

// A sleeper for the simulated meter's timing that stops the worker at one chosen sleep until
// the test lets it go: the run is then held in the middle of programming, outside any box.
class GateSleeper final : public Sleeper {
  public:
    explicit GateSleeper(int holdAtCall) : holdAt_(holdAtCall) {}
    void sleepMs(std::uint32_t milliseconds) override;
    [[nodiscard]] bool holding() const;
    void release();

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int calls_ = 0;
    int holdAt_;
    bool holding_ = false;
    bool open_ = false;
};

// The meter, its VISA library and a window around them, the probe not yet run.
struct WindowBench {
    explicit WindowBench(sim::MeterConfig config = {}, Sleeper* meterTiming = nullptr);

    sim::SimulatedMeter meter;
    sim::SimVisaLibrary visa;
    RecordingSleeper sleeper;
    StringConsoleLog log;
    WindowSession session;
    Person person;

    [[nodiscard]] UpdateDialog& dialog() { return session.dialog(); }
    // Presses "Select" and waits until the run has ended (or the time is up).
    [[nodiscard]] bool selectAndWait(int timeoutMs = 20000);
};

// The package the meter takes: versions 01.11, 03 and 06 against the meter's 01.10.02.05,
// with the given number of frames for the LPC2148.
[[nodiscard]] sim::PackageDescription standardPackage(int lpc2148Frames = 3);
// Writes it to a temporary file that lives as long as the process; returns its path. A package
// that cannot be written whole ends the program: no test may go on with another file.
[[nodiscard]] QString writePackage(const sim::PackageDescription& package, const QString& name);

// Qt keeps its per-user runtime files in XDG_RUNTIME_DIR and, when that is unset, makes
// "runtime-<user>" in the shared temporary folder and leaves it there. A window test program
// makes one of its own instead, before its QApplication, and removes it when it ends.
class PrivateRuntimeDir {
  public:
    PrivateRuntimeDir();

  private:
    QTemporaryDir directory_;
};

}  // namespace kelvara::testing
