// SPDX-License-Identifier: Apache-2.0
// The main window: the status text, "Select" and "Exit", the striped background, the About box
// behind the window's menu, and the progress of a run. Below the buttons: a line that says which
// meter is attached, the Details pane with the diagnostic log, and the progress. It knows nothing
// of meters or packages: the buttons run the handlers it is given, the Qt adapter of the
// user-interface port drives its controls, and the session fills in the meter line.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <utility>

#include "gui/dialog_units.h"
#include "gui/progress_feed.h"
#include "gui/progress_line.h"

class QAction;
class QLabel;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QToolButton;

namespace kelvara {

class WindowLog;

class UpdateDialog final : public QDialog {
    Q_OBJECT

  public:
    // `select` and `probe` run on a worker thread, one at a time; `exit` runs on the window's
    // thread just before the window ends.
    struct Handlers {
        std::function<void()> select;
        std::function<void()> exit;
        std::function<void()> probe;
    };

    // How the last run ended, as the progress bar and its line show it.
    enum class Outcome { None, Done, Failed };

    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;
    UpdateDialog(const UpdateDialog&) = delete;
    UpdateDialog& operator=(const UpdateDialog&) = delete;

    void setHandlers(Handlers handlers);

    // Window thread only.
    void setStatusText(const QString& text);
    // What the workflow wants; while a run is under way "Select" stays disabled regardless.
    void setSelectWanted(bool enabled);
    [[nodiscard]] bool selectWanted() const { return selectWanted_; }

    // Any thread: the worker posts its frames here.
    [[nodiscard]] ProgressFeed& progressFeed() { return progressFeed_; }

    [[nodiscard]] bool runInProgress() const { return worker_ != nullptr; }
    [[nodiscard]] bool probeInProgress() const { return worker_ != nullptr && probing_; }
    // Runs the probe handler on the worker; the meter line says "Looking for the meter…" and
    // "Select" stays disabled until it ends. Also F5 and the context menu, while "Select" is
    // not wanted (no meter was found).
    void lookForMeter();

    // The line under the buttons; empty hides it (and the Details pane with it).
    void setMeterLine(const QString& text);
    void setOutcome(Outcome outcome);
    [[nodiscard]] Outcome outcome() const { return outcome_; }

    // The diagnostic log the Details pane shows and "Save log…" writes; must outlive the window.
    void setLog(WindowLog* log);
    // Writes the log with its times to `path`; the reason on failure, empty on success.
    [[nodiscard]] QString saveLogTo(const QString& path) const;
    void saveLog();

    // A package dropped on the window or named on the command line: the next file dialog opens
    // on it. Taken once.
    void setPreselectedPackage(const QString& path) { preselectedPackage_ = path; }
    [[nodiscard]] QString preselectedPackage() const { return preselectedPackage_; }
    [[nodiscard]] QString takePreselectedPackage() {
        return std::exchange(preselectedPackage_, {});
    }
    // Keeps the window's events flowing until the run under way has ended.
    void waitForRun();

    void showAbout();

    [[nodiscard]] const DialogUnits& units() const { return units_; }
    [[nodiscard]] QPushButton* selectButton() const { return select_; }
    [[nodiscard]] QPushButton* exitButton() const { return exit_; }
    [[nodiscard]] QLabel* statusLabel() const { return status_; }
    [[nodiscard]] QLabel* progressLabel() const { return progressLabel_; }
    [[nodiscard]] QProgressBar* progressBar() const { return progressBar_; }
    [[nodiscard]] QAction* aboutAction() const { return about_; }
    [[nodiscard]] QAction* lookAgainAction() const { return lookAgain_; }
    [[nodiscard]] QLabel* meterLabel() const { return meterLine_; }
    [[nodiscard]] QToolButton* detailsButton() const { return details_; }
    [[nodiscard]] QPlainTextEdit* logPane() const { return logPane_; }
    [[nodiscard]] QPushButton* saveLogButton() const { return saveLog_; }
    // The client size with nothing below the buttons.
    [[nodiscard]] QSize baseSize() const;

  signals:
    // A run of "Select"; the probe has its own pair.
    void runStarted();
    void runEnded();
    void probeEnded();

  public slots:
    // Escape, the close box and "Exit": the exit handler, then the window ends. Refused while a
    // run is under way, so that nobody interrupts programming.
    void reject() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void buildControls();
    void startRun();
    void startWorker(const std::function<void()>& work, bool probe);
    void finishRun();
    void refreshProgress();
    void refreshLog();
    void setProgressVisible(bool visible);
    void relayout();
    void updateButtons();

    DialogUnits units_;
    QLabel* status_;
    QPushButton* select_;
    QPushButton* exit_;
    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    QAction* about_;
    QAction* lookAgain_;
    QLabel* meterLine_;
    QToolButton* details_;
    QPlainTextEdit* logPane_;
    QPushButton* saveLog_;
    QTimer progressTimer_;
    QTimer logTimer_;
    QElapsedTimer clock_;
    ProgressFeed progressFeed_;
    ProgressEstimate estimate_;
    std::uint64_t seenSerial_ = 0;
    Handlers handlers_;
    QThread* worker_ = nullptr;
    bool selectWanted_ = true;
    bool probing_ = false;
    bool progressShown_ = false;
    Outcome outcome_ = Outcome::None;
    WindowLog* log_ = nullptr;
    bool logLineOpen_ = false;  // the pane's last line is one still being written
    QString preselectedPackage_;
};

// The package in a drag: exactly one local file whose name ends in ".pak" (any case); empty
// for anything else.
[[nodiscard]] QString droppedPackage(const QMimeData& data);

}  // namespace kelvara
