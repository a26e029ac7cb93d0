// SPDX-License-Identifier: Apache-2.0
#include "gui/update_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <iostream>

#include "gui/about_dialog.h"
#include "gui/program_icon.h"
#include "gui/striped_background.h"
#include "gui/system_menu.h"
#include "gui/window_log.h"
#include "gui/window_texts.h"

namespace kelvara {
namespace {

// The window's layout in dialog units: the window, then its controls (x, y, width, height).
constexpr int kWindowWidth = 320;
// The base height of the window. relayout never makes the window shorter than this, only taller.
constexpr int kWindowHeight = 151;
constexpr int kStatusRect[] = {7, 7, 306, 120};
constexpr int kSelectRect[] = {58, 130, 68, 14};
constexpr int kExitRect[] = {191, 130, 66, 14};
// Below the buttons, so the status text stays whole, and stacked in this order as each is
// shown: the meter line with the Details button, the progress line and bar, the Details pane.
constexpr int kBelowButtonsTop = 149;
// The rows below the buttons give their y relative to the row's own top, which relayout adds. The
// Details button's -1 puts it one unit above the meter line.
constexpr int kMeterRowHeight = 13;
constexpr int kMeterLine[] = {7, 0, 250, 10};
constexpr int kDetailsButton[] = {262, -1, 51, 12};
// A row's height covers its controls and the gap after them: the label at 0 to 9, the bar at 10 to
// 19.
constexpr int kProgressHeight = 24;
constexpr int kProgressLabel[] = {7, 0, 306, 9};
constexpr int kProgressBar[] = {7, 10, 306, 9};
// The log pane at 0 to 90 and the Save button at 93 to 107. With all three rows shown, the window
// is 149 + 13 + 24 + 112 = 298 units high.
constexpr int kDetailsHeight = 112;
constexpr int kLogPane[] = {7, 0, 306, 90};
constexpr int kSaveLogButton[] = {247, 93, 66, 14};

// The progress bar and its line once a run has ended: green when it finished, red when it
// stopped part way.
const QColor kDoneColour(0x2e, 0x7d, 0x32);
// These colours go into the bar's Highlight and the label's WindowText through setOutcome.
const QColor kFailedColour(0xc6, 0x28, 0x28);

// Control ids as the window's commands know them: "Select" is the OK command, "Exit" the
// Cancel command, and the status text has all bits set.
constexpr int kSelectId = 1;
// Stored on the controls as the "controlId" property.
constexpr int kExitId = 2;
constexpr int kStatusId = -1;

// How often the window looks at the worker's progress; fast enough to look live, slow enough
// to cost nothing next to the programming itself.
constexpr int kProgressPollMs = 100;
// The Details pane takes the new log lines as often; a run of thousands of frames then costs it
// a few updates a second, not one per frame.
constexpr int kLogPollMs = 200;

// Only the y is shifted by `top`. kMeterLine with top 149 becomes the dialog-unit rectangle (7,
// 149, 250, 10).
QRect mapped(const DialogUnits& units, const int (&rect)[4], int top = 0) {
    return units.rect(rect[0], rect[1] + top, rect[2], rect[3]);
}

// Each value goes through QString::arg in turn, so the first value fills the lowest-numbered
// marker that is left.
QString fillIn(const char* text, const QStringList& values) {
    QString filled = QString::fromUtf8(text);
    for (const QString& value : values) filled = filled.arg(value);
    return filled;
}

// A run ends with its own message; anything thrown past the workflow must not take the window
// down with it in the middle of programming.
void runGuarded(const std::function<void()>& handler) {
    // An exception ends only the handler. The thread still finishes normally, so finishRun runs
    // and the window becomes usable again.
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << "kelvara: the update stopped: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "kelvara: the update stopped on an unknown error\n";
    }
}

}  // namespace

// The flags give a fixed-size dialog with a title, a system menu and a close button, but no
// minimise or maximise button. Every control is a child of the dialog, so Qt deletes them with it.
UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      units_(dialogFont()),
      status_(new QLabel(QString::fromUtf8(kInitialStatusText), this)),
      select_(new QPushButton(QString::fromUtf8(kSelectLabel), this)),
      exit_(new QPushButton(QString::fromUtf8(kExitLabel), this)),
      progressLabel_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      about_(new QAction(QString::fromUtf8(kAboutMenuItem), this)),
      lookAgain_(new QAction(QString::fromUtf8(kLookAgainMenuItem), this)),
      meterLine_(new QLabel(this)),
      details_(new QToolButton(this)),
      logPane_(new QPlainTextEdit(this)),
      saveLog_(new QPushButton(QString::fromUtf8(kSaveLogLabel), this)) {
    setFont(dialogFont());
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(programIcon());
    // The controls need units_ and the dialog font, which are set up by this point.
    buildControls();

    about_->setShortcut(QKeySequence(Qt::Key_F1));
    about_->setShortcutContext(Qt::WindowShortcut);
    addAction(about_);
    connect(about_, &QAction::triggered, this, &UpdateDialog::showAbout);
    // The result is ignored: where there is no system menu, F1 and the context menu still offer
    // About.
    appendToSystemMenu(*this, about_->text());

    lookAgain_->setShortcut(QKeySequence(Qt::Key_F5));
    lookAgain_->setShortcutContext(Qt::WindowShortcut);
    addAction(lookAgain_);
    connect(lookAgain_, &QAction::triggered, this, &UpdateDialog::lookForMeter);

    // Both timers are only set up here. startRun starts the progress timer, and setLog starts the
    // log timer.
    progressTimer_.setInterval(kProgressPollMs);
    connect(&progressTimer_, &QTimer::timeout, this, &UpdateDialog::refreshProgress);
    logTimer_.setInterval(kLogPollMs);
    connect(&logTimer_, &QTimer::timeout, this, &UpdateDialog::refreshLog);
    setAcceptDrops(true);
    // Nothing is selectable yet and no handlers are set, so Select and Look again start out
    // disabled.
    updateButtons();
}

UpdateDialog::~UpdateDialog() {
    // The worker calls back into this dialog and its handlers, so the dialog may not be destroyed
    // under it. This keeps events flowing until the run has ended.
    waitForRun();
}

void UpdateDialog::buildControls() {
    // The base size, until relayout adds the rows below the buttons.
    setFixedSize(baseSize());

    status_->setObjectName(QStringLiteral("statusText"));
    status_->setProperty("controlId", kStatusId);
    status_->setGeometry(mapped(units_, kStatusRect));
    status_->setTextFormat(Qt::PlainText);  // meter replies and file names are shown as they are
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setWordWrap(true);
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_->setLineWidth(2);
    status_->setMargin(2);
    status_->setAutoFillBackground(
        true);  // the text sits on the control's own face, not on stripes

    select_->setObjectName(QStringLiteral("selectButton"));
    select_->setProperty("controlId", kSelectId);
    select_->setGeometry(mapped(units_, kSelectRect));
    select_->setDefault(true);
    // Select starts a run. Exit goes through reject, which refuses to close while a run is under
    // way.
    connect(select_, &QPushButton::clicked, this, &UpdateDialog::startRun);

    exit_->setObjectName(QStringLiteral("exitButton"));
    exit_->setProperty("controlId", kExitId);
    exit_->setGeometry(mapped(units_, kExitRect));
    connect(exit_, &QPushButton::clicked, this, &UpdateDialog::reject);

    progressLabel_->setObjectName(QStringLiteral("progressText"));
    progressLabel_->setTextFormat(Qt::PlainText);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setTextVisible(false);

    meterLine_->setObjectName(QStringLiteral("meterLine"));
    meterLine_->setTextFormat(Qt::PlainText);  // the meter's own reply is shown as it is
    meterLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setObjectName(QStringLiteral("detailsButton"));
    details_->setText(QString::fromUtf8(kDetailsLabel));
    details_->setCheckable(true);
    details_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    details_->setArrowType(Qt::RightArrow);
    // Opening or closing Details turns the arrow and grows or shrinks the window.
    connect(details_, &QToolButton::toggled, this, [this](bool open) {
        details_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        relayout();
    });
    logPane_->setObjectName(QStringLiteral("logPane"));
    logPane_->setReadOnly(true);
    logPane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the columns of the log lines aligned.
    logPane_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    saveLog_->setObjectName(QStringLiteral("saveLogButton"));
    connect(saveLog_, &QPushButton::clicked, this, &UpdateDialog::saveLog);
    // At this point the meter line is empty and progress is hidden, so the window keeps its base
    // size.
    relayout();
}

QSize UpdateDialog::baseSize() const {
    return units_.size(kWindowWidth, kWindowHeight);
}

// Each visible row is placed at the running `top` and then moves it down by the row's height, so
// the rows always stack in the same order without gaps. The Details pane can only be open while
// the meter row is shown.
void UpdateDialog::relayout() {
    int top = kBelowButtonsTop;
    const bool meterRow = !meterLine_->text().isEmpty();
    meterLine_->setVisible(meterRow);
    details_->setVisible(meterRow);
    if (meterRow) {
        meterLine_->setGeometry(mapped(units_, kMeterLine, top));
        details_->setGeometry(mapped(units_, kDetailsButton, top));
        top += kMeterRowHeight;
    }
    progressLabel_->setVisible(progressShown_);
    progressBar_->setVisible(progressShown_);
    if (progressShown_) {
        progressLabel_->setGeometry(mapped(units_, kProgressLabel, top));
        progressBar_->setGeometry(mapped(units_, kProgressBar, top));
        top += kProgressHeight;
    }
    const bool detailsOpen = meterRow && details_->isChecked();
    logPane_->setVisible(detailsOpen);
    saveLog_->setVisible(detailsOpen);
    if (detailsOpen) {
        logPane_->setGeometry(mapped(units_, kLogPane, top));
        saveLog_->setGeometry(mapped(units_, kSaveLogButton, top));
        top += kDetailsHeight;
    }
    // std::max keeps the window at least at its base height when no row is shown.
    setFixedSize(units_.size(kWindowWidth, std::max(kWindowHeight, top)));
}

void UpdateDialog::setMeterLine(const QString& text) {
    meterLine_->setText(text);
    relayout();
}

// A handler may be empty; every place that uses one checks it first.
void UpdateDialog::setHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

void UpdateDialog::setStatusText(const QString& text) {
    status_->setText(text);
}

// This is what the workflow wants. The button is enabled only when this is set and no run is going
// on.
void UpdateDialog::setSelectWanted(bool enabled) {
    selectWanted_ = enabled;
    updateButtons();
}

void UpdateDialog::updateButtons() {
    const bool idle = !runInProgress();
    select_->setEnabled(selectWanted_ && idle);
    exit_->setEnabled(idle);
    // Look again makes sense only while there is nothing to select, no worker is running and a
    // probe handler exists.
    lookAgain_->setEnabled(!selectWanted_ && idle && handlers_.probe != nullptr);
}

void UpdateDialog::startRun() {
    // A second click during a run, or a click with no select handler, is ignored.
    if (runInProgress() || !handlers_.select) return;
    // The old figures are cleared before the worker starts, so the first post refreshProgress sees
    // belongs to this run.
    progressFeed_.clear();
    estimate_.reset();
    seenSerial_ = 0;
    setOutcome(Outcome::None);
    setProgressVisible(false);
    // The estimate measures time from this start.
    clock_.start();
    progressTimer_.start();
    emit runStarted();
    startWorker(handlers_.select, false);
}

void UpdateDialog::lookForMeter() {
    if (runInProgress() || !handlers_.probe) return;
    // A probe only changes the meter line. The progress row and the outcome are left as they are.
    setMeterLine(QString::fromUtf8(kLookingForMeter));
    startWorker(handlers_.probe, true);
}

void UpdateDialog::startWorker(const std::function<void()>& work, bool probe) {
    probing_ = probe;
    // The lambda takes its own copy of the work, so the thread does not depend on the caller's
    // function object.
    worker_ = QThread::create([work] { runGuarded(work); });
    // finished comes from the worker's thread, but finishRun belongs to the dialog, so Qt queues
    // it onto the window's thread.
    connect(worker_, &QThread::finished, this, &UpdateDialog::finishRun);
    // The buttons are updated once worker_ is set, before the thread starts.
    updateButtons();
    worker_->start();
}

void UpdateDialog::finishRun() {
    // The guard makes a second delivery of finished do nothing.
    if (worker_ == nullptr) return;
    // The thread may still be unwinding when finished arrives. Waiting makes the delete below
    // safe.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    // The flag is read and reset in one step, so the next run starts as a non-probe unless
    // startWorker says otherwise.
    const bool probe = std::exchange(probing_, false);
    if (!probe) {
        progressTimer_.stop();
        refreshProgress();  // the last frames posted since the timer last looked
    }
    refreshLog();
    updateButtons();
    // Focus goes to Select when another run is possible, otherwise to Exit.
    if (select_->isEnabled()) {
        select_->setFocus();
    } else {
        exit_->setFocus();
    }
    if (probe) {
        emit probeEnded();
    } else {
        emit runEnded();
    }
}

// Outcome::None goes back to the window's own palette and an empty "outcome" property. Done and
// Failed colour both the bar and the label.
void UpdateDialog::setOutcome(Outcome outcome) {
    outcome_ = outcome;
    QPalette palette = this->palette();
    const char* name = "";
    if (outcome != Outcome::None) {
        const QColor colour = outcome == Outcome::Done ? kDoneColour : kFailedColour;
        palette.setColor(QPalette::Highlight, colour);
        palette.setColor(QPalette::WindowText, colour);
        name = outcome == Outcome::Done ? "done" : "failed";
    }
    progressBar_->setPalette(palette);
    progressLabel_->setPalette(palette);
    progressBar_->setProperty("outcome", QString::fromLatin1(name));
    progressLabel_->setProperty("outcome", QString::fromLatin1(name));
    // A stopped run replaces the running line with the stop line, giving the frames reached. A run
    // that ended before any figures keeps its empty label.
    if (outcome == Outcome::Failed && estimate_.hasFigures()) {
        progressLabel_->setText(fillIn(
            kProgressStopped,
            {QString::fromLocal8Bit(estimate_.processor()), QString::number(estimate_.framesDone()),
             QString::number(estimate_.framesTotal())}));
    }
}

// With no log the timer stops, and refreshLog and saveLogTo then have nothing to read.
void UpdateDialog::setLog(WindowLog* log) {
    log_ = log;
    if (log_ != nullptr) {
        logTimer_.start();
    } else {
        logTimer_.stop();
    }
}

void UpdateDialog::refreshLog() {
    if (log_ == nullptr) return;
    const WindowLog::News news = log_->takeNews();
    if (!news.changed) return;
    QScrollBar* scroll = logPane_->verticalScrollBar();
    // This is checked before inserting. The pane follows new lines only when the person was
    // already at the bottom, and does not jump if they scrolled up.
    const bool atEnd = scroll->value() == scroll->maximum();
    QTextCursor cursor(logPane_->document());
    cursor.movePosition(QTextCursor::End);
    // The pane always ends in the line still being written, or in an empty one: every ended
    // line is followed by a line break, as on the terminal.
    if (logLineOpen_) {
        // The open line is written again in full each time. Its old text is removed first, so it
        // does not appear twice.
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    for (const std::string& line : news.ended) {
        cursor.insertText(QString::fromLocal8Bit(line));
        cursor.insertBlock();
    }
    cursor.insertText(QString::fromLocal8Bit(news.open));
    // Example: with ended {"a"} and open "b", the pane gains "a", a line break and "b". The next
    // refresh replaces "b".
    logLineOpen_ = !news.open.empty();
    if (atEnd) scroll->setValue(scroll->maximum());
}

// Returns an empty string on success, and otherwise the file's error text. Without a log it writes
// an empty file.
QString UpdateDialog::saveLogTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
    const std::string text = log_ != nullptr ? log_->timestampedText() : std::string();
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        return file.errorString();
    }
    file.close();
    // The error state is checked again after close, so a failure that close reports is not taken
    // as success.
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

void UpdateDialog::saveLog() {
    QFileDialog files(this, QString::fromUtf8(kSaveLogCaption));
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setFileMode(QFileDialog::AnyFile);
    files.setNameFilter(QString::fromUtf8(kSaveLogFilter));
    files.setDefaultSuffix(QStringLiteral("log"));
    files.selectFile(QStringLiteral("kelvara.log"));
    // A cancelled dialog, or one with no file, does nothing.
    if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty()) return;
    const QString path = files.selectedFiles().first();
    const QString reason = saveLogTo(path);
    // Only a failure shows a box. It gives the path in the platform's form and the reason.
    if (reason.isEmpty()) return;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kSaveLogCaption),
                    fillIn(kSaveLogFailed, {QDir::toNativeSeparators(path), reason}),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void UpdateDialog::waitForRun() {
    if (!runInProgress()) return;
    // The worker may be waiting for the window to answer it, so the window's events must keep
    // flowing until the run has ended.
    QEventLoop loop;
    // Only runEnded ends the loop.
    connect(this, &UpdateDialog::runEnded, &loop, &QEventLoop::quit);
    // The check is repeated after connecting, so the loop is entered only if the run is still
    // going.
    if (runInProgress()) loop.exec();
}

void UpdateDialog::refreshProgress() {
    const ProgressFeed::Figures figures = progressFeed_.latest();
    // Serial 0 means nothing has been posted since the clear. An unchanged serial means the
    // figures were already shown.
    if (figures.serial == 0 || figures.serial == seenSerial_) return;
    seenSerial_ = figures.serial;
    estimate_.update(figures.processor(), figures.framesDone, figures.framesTotal,
                     clock_.elapsed());
    const long total = estimate_.framesTotal();
    // A processor without frames shows a full bar rather than Qt's busy animation.
    progressBar_->setRange(0, static_cast<int>(total > 0 ? total : 1));
    // Example: 120 of 3000 gives range 0 to 3000 at 120. A total of 0 gives range 0 to 1 at 1, a
    // full bar.
    progressBar_->setValue(static_cast<int>(total > 0 ? estimate_.framesDone() : 1));
    progressLabel_->setText(QString::fromLocal8Bit(progressLine(estimate_)));
    setProgressVisible(true);
}

void UpdateDialog::setProgressVisible(bool visible) {
    progressShown_ = visible;
    relayout();
}

void UpdateDialog::showAbout() {
    AboutDialog box(this);
    box.exec();
}

void UpdateDialog::reject() {
    // While a run is under way, Exit and Escape do nothing. Otherwise the exit handler runs before
    // the dialog closes.
    if (runInProgress()) return;
    if (handlers_.exit) handlers_.exit();
    QDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (runInProgress()) {
        // The close button is refused during a run, for the same reason that reject refuses.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UpdateDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The whole window is striped again on every paint. The status label paints its own background
    // on top.
    paintStripes(painter, rect());
}

void UpdateDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(about_);
    // Offered only when there is nothing to select: with a meter found it has no use.
    if (lookAgain_->isEnabled()) menu.addAction(lookAgain_);
    menu.exec(event->globalPos());
}

void UpdateDialog::dragEnterEvent(QDragEnterEvent* event) {
    // An event that is not accepted shows the drop as refused.
    if (!runInProgress() && !droppedPackage(*event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void UpdateDialog::dropEvent(QDropEvent* event) {
    const QString path = droppedPackage(*event->mimeData());
    if (runInProgress() || path.isEmpty()) return;
    // A drop starts nothing. The path waits until chooseFile takes it on the next Select, where it
    // is already chosen in the file dialog.
    setPreselectedPackage(path);
    event->acceptProposedAction();
    if (select_->isEnabled()) select_->setFocus();
}

// Accepts exactly one local file whose name ends in .pak in any case, so "FW.PAK" is taken. Two
// files, a remote URL or another suffix give an empty string.
QString droppedPackage(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    const QString path = urls.first().toLocalFile();
    return path.endsWith(QStringLiteral(".pak"), Qt::CaseInsensitive) ? path : QString();
}

bool UpdateDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (isAboutSystemCommand(eventType, message)) {
        showAbout();
        // Returning true stops the platform from handling the About command any further.
        if (result != nullptr) *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

}  // namespace kelvara
