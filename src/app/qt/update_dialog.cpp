#include "app/qt/update_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <exception>
#include <iostream>

#include "app/qt/about_dialog.h"
#include "app/qt/program_icon.h"
#include "app/qt/striped_background.h"
#include "app/qt/system_menu.h"
#include "app/qt/window_texts.h"

namespace kelvara {
namespace {

// The window's layout in dialog units: the window, then its controls (x, y, width, height).
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 151;
constexpr int kStatusRect[] = {7, 7, 306, 120};
constexpr int kSelectRect[] = {58, 130, 68, 14};
constexpr int kExitRect[] = {191, 130, 66, 14};
// Below the buttons, so the status text stays whole while a processor is being programmed.
constexpr int kProgressLabelRect[] = {7, 149, 306, 9};
constexpr int kProgressBarRect[] = {7, 159, 306, 9};
constexpr int kWindowHeightWithProgress = 173;

// Control ids as the window's commands know them: "Select" is the OK command, "Exit" the
// Cancel command, and the status text has all bits set.
constexpr int kSelectId = 1;
constexpr int kExitId = 2;
constexpr int kStatusId = -1;

// How often the window looks at the worker's progress; fast enough to look live, slow enough
// to cost nothing next to the programming itself.
constexpr int kProgressPollMs = 100;

QRect mapped(const DialogUnits& units, const int (&rect)[4]) {
    return units.rect(rect[0], rect[1], rect[2], rect[3]);
}

// A run ends with its own message; anything thrown past the workflow must not take the window
// down with it in the middle of programming.
void runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << "kelvara: the update stopped: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "kelvara: the update stopped on an unknown error\n";
    }
}

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      units_(dialogFont()),
      status_(new QLabel(QString::fromUtf8(kInitialStatusText), this)),
      select_(new QPushButton(QString::fromUtf8(kSelectLabel), this)),
      exit_(new QPushButton(QString::fromUtf8(kExitLabel), this)),
      progressLabel_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      about_(new QAction(QString::fromUtf8(kAboutMenuItem), this)) {
    setFont(dialogFont());
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(programIcon());
    buildControls();

    about_->setShortcut(QKeySequence(Qt::Key_F1));
    about_->setShortcutContext(Qt::WindowShortcut);
    addAction(about_);
    connect(about_, &QAction::triggered, this, &UpdateDialog::showAbout);
    appendToSystemMenu(*this, about_->text());

    progressTimer_.setInterval(kProgressPollMs);
    connect(&progressTimer_, &QTimer::timeout, this, &UpdateDialog::refreshProgress);
}

UpdateDialog::~UpdateDialog() { waitForRun(); }

void UpdateDialog::buildControls() {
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
    status_->setAutoFillBackground(true);  // the text sits on the control's own face, not on stripes

    select_->setObjectName(QStringLiteral("selectButton"));
    select_->setProperty("controlId", kSelectId);
    select_->setGeometry(mapped(units_, kSelectRect));
    select_->setDefault(true);
    connect(select_, &QPushButton::clicked, this, &UpdateDialog::startRun);

    exit_->setObjectName(QStringLiteral("exitButton"));
    exit_->setProperty("controlId", kExitId);
    exit_->setGeometry(mapped(units_, kExitRect));
    connect(exit_, &QPushButton::clicked, this, &UpdateDialog::reject);

    progressLabel_->setObjectName(QStringLiteral("progressText"));
    progressLabel_->setGeometry(mapped(units_, kProgressLabelRect));
    progressLabel_->setTextFormat(Qt::PlainText);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(mapped(units_, kProgressBarRect));
    progressBar_->setTextVisible(false);
    setProgressVisible(false);
}

QSize UpdateDialog::baseSize() const { return units_.size(kWindowWidth, kWindowHeight); }

QSize UpdateDialog::sizeWithProgress() const {
    return units_.size(kWindowWidth, kWindowHeightWithProgress);
}

void UpdateDialog::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void UpdateDialog::setStatusText(const QString& text) { status_->setText(text); }

void UpdateDialog::setSelectWanted(bool enabled) {
    selectWanted_ = enabled;
    updateButtons();
}

void UpdateDialog::updateButtons() {
    const bool idle = !runInProgress();
    select_->setEnabled(selectWanted_ && idle);
    exit_->setEnabled(idle);
}

void UpdateDialog::startRun() {
    if (runInProgress() || !handlers_.select) return;
    progressFeed_.clear();
    estimate_.reset();
    seenSerial_ = 0;
    setProgressVisible(false);

    worker_ = QThread::create([select = handlers_.select] { runGuarded(select); });
    connect(worker_, &QThread::finished, this, &UpdateDialog::finishRun);
    updateButtons();
    clock_.start();
    progressTimer_.start();
    emit runStarted();
    worker_->start();
}

void UpdateDialog::finishRun() {
    if (worker_ == nullptr) return;
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    progressTimer_.stop();
    refreshProgress();  // the last frames posted since the timer last looked
    updateButtons();
    if (select_->isEnabled()) {
        select_->setFocus();
    } else {
        exit_->setFocus();
    }
    emit runEnded();
}

void UpdateDialog::waitForRun() {
    if (!runInProgress()) return;
    // The worker may be waiting for the window to answer it, so the window's events must keep
    // flowing until the run has ended.
    QEventLoop loop;
    connect(this, &UpdateDialog::runEnded, &loop, &QEventLoop::quit);
    if (runInProgress()) loop.exec();
}

void UpdateDialog::refreshProgress() {
    const ProgressFeed::Figures figures = progressFeed_.latest();
    if (figures.serial == 0 || figures.serial == seenSerial_) return;
    seenSerial_ = figures.serial;
    estimate_.update(figures.processor(), figures.framesDone, figures.framesTotal,
                     clock_.elapsed());
    const long total = estimate_.framesTotal();
    // A processor without frames shows a full bar rather than Qt's busy animation.
    progressBar_->setRange(0, static_cast<int>(total > 0 ? total : 1));
    progressBar_->setValue(static_cast<int>(total > 0 ? estimate_.framesDone() : 1));
    progressLabel_->setText(QString::fromLocal8Bit(estimate_.text()));
    setProgressVisible(true);
}

void UpdateDialog::setProgressVisible(bool visible) {
    progressLabel_->setVisible(visible);
    progressBar_->setVisible(visible);
    setFixedSize(visible ? sizeWithProgress() : baseSize());
}

void UpdateDialog::showAbout() {
    AboutDialog box(this);
    box.exec();
}

void UpdateDialog::reject() {
    if (runInProgress()) return;
    if (handlers_.exit) handlers_.exit();
    QDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (runInProgress()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UpdateDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintStripes(painter, rect());
}

void UpdateDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(about_);
    menu.exec(event->globalPos());
}

bool UpdateDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (isAboutSystemCommand(eventType, message)) {
        showAbout();
        if (result != nullptr) *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

}  // namespace kelvara
