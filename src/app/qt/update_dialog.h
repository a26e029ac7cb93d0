// The main window: the status text, "Select" and "Exit", the striped background, the About box
// behind the window's menu, and the progress of a run. It knows nothing of meters or packages:
// the buttons run the handlers it is given, and the Qt adapter of the user-interface port
// drives its controls.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "app/qt/dialog_units.h"
#include "app/qt/progress_estimate.h"
#include "app/qt/progress_feed.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace kelvara {

class UpdateDialog final : public QDialog {
    Q_OBJECT

public:
    // `select` runs on a worker thread, one run at a time; `exit` runs on the window's thread
    // just before the window ends.
    struct Handlers {
        std::function<void()> select;
        std::function<void()> exit;
    };

    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;
    UpdateDialog(const UpdateDialog&) = delete;
    UpdateDialog& operator=(const UpdateDialog&) = delete;

    void setHandlers(Handlers handlers);

    // Window thread only.
    void setStatusText(const QString& text);
    // What the workflow wants; while a run is under way "Select" stays disabled regardless.
    void setSelectWanted(bool enabled);

    // Any thread: the worker posts its frames here.
    [[nodiscard]] ProgressFeed& progressFeed() { return progressFeed_; }

    [[nodiscard]] bool runInProgress() const { return worker_ != nullptr; }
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
    // The client size without and with the progress area.
    [[nodiscard]] QSize baseSize() const;
    [[nodiscard]] QSize sizeWithProgress() const;

signals:
    void runStarted();
    void runEnded();

public slots:
    // Escape, the close box and "Exit": the exit handler, then the window ends. Refused while a
    // run is under way, so that nobody interrupts programming.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void buildControls();
    void startRun();
    void finishRun();
    void refreshProgress();
    void setProgressVisible(bool visible);
    void updateButtons();

    DialogUnits units_;
    QLabel* status_;
    QPushButton* select_;
    QPushButton* exit_;
    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    QAction* about_;
    QTimer progressTimer_;
    QElapsedTimer clock_;
    ProgressFeed progressFeed_;
    ProgressEstimate estimate_;
    std::uint64_t seenSerial_ = 0;
    Handlers handlers_;
    QThread* worker_ = nullptr;
    bool selectWanted_ = true;
};

}  // namespace kelvara
