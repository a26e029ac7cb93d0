// SPDX-License-Identifier: Apache-2.0
#include "window_bench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "gui/about_dialog.h"

namespace kelvara::testing {

// Polls every 5 ms for a window to answer. The timer runs for the Person's whole life, so a step
// queued later with then() is picked up on the next tick. QTimer also fires inside a modal's
// nested event loop, so a step can answer a box that an exec() call is blocked on.
Person::Person(UpdateDialog& dialog) : dialog_(dialog) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &Person::look);
    timer_.start();
}

// While no step is queued, nothing is noted or answered, and a window that comes up then is left
// alone. A popup menu is checked before modal widgets because a context menu is a popup, not a
// modal widget.
void Person::look() {
    if (steps_.empty()) return;
    QWidget* modal = QApplication::activePopupWidget();
    if (modal == nullptr) modal = QApplication::activeModalWidget();
    // handled_ stops the same window being noted twice while it stays up after its step was
    // scheduled. As a QPointer it turns null once that window is destroyed, so a later window is
    // never mistaken for it.
    if (modal == nullptr || modal == handled_ || !modal->isVisible()) return;
    handled_ = modal;

    // The main window's state is taken at the moment the modal appeared. Tests can then check, for
    // example, that Select was disabled while a box was up.
    Seen note;
    note.title = modal->windowTitle();
    note.mainWindowVisible = dialog_.isVisible();
    note.selectEnabled = dialog_.selectButton()->isEnabled();
    note.exitEnabled = dialog_.exitButton()->isEnabled();
    note.runInProgress = dialog_.runInProgress();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        note.kind = QStringLiteral("box");
        note.text = box->text();
        note.icon = box->icon();
        note.buttons = box->standardButtons();
        // Maps the default push button back to its standard button. The result is NoButton when
        // there is no default or it is not a standard button.
        note.defaultButton = box->standardButton(box->defaultButton());
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        note.kind = QStringLiteral("file");
        note.nameFilters = files->nameFilters();
        note.fileMode = files->fileMode();
        note.acceptMode = files->acceptMode();
        // The name field is found by object name. When it is missing or empty, selectedFile stays
        // empty. QDir::filePath returns an absolute name unchanged, so a preselected full path is
        // noted exactly, while a bare "a.pak" in /tmp/x becomes /tmp/x/a.pak.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name != nullptr && !name->text().isEmpty()) {
            note.selectedFile = files->directory().filePath(name->text());
        }
    } else if (auto* about = qobject_cast<AboutDialog*>(modal)) {
        note.kind = QStringLiteral("about");
        note.text = about->versionLabel()->text();
    } else if (auto* menu = qobject_cast<QMenu*>(modal)) {
        note.kind = QStringLiteral("menu");
        for (const QAction* action : menu->actions()) note.menuItems << action->text();
    } else {
        // Any other modal is recorded by its class name.
        note.kind = QString::fromLatin1(modal->metaObject()->className());
    }
    seen.push_back(note);

    // Acted on from a timer of its own: a step may open the next modal window (a menu item
    // opens a box), whose loop must not run inside this timer, or this timer would stop firing.
    QTimer::singleShot(0, this, [step = std::move(steps_.front()), target = QPointer(modal)] {
        if (target) step(*target);
    });
    steps_.pop_front();
}

// QVERIFY2 inside a void lambda records the failure and returns, so the box is left open without a
// click.
Person::Step Person::press(QMessageBox::StandardButton button) {
    return [button](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY2(box != nullptr, "a message box was expected");
        QAbstractButton* target = box->button(button);
        QVERIFY2(target != nullptr, "the box lacks the button to press");
        target->click();
    };
}

// setText replaces any name the dialog came up with. Return accepts in both open and save mode.
Person::Step Person::chooseFile(const QString& path) {
    return [path](QWidget& modal) {
        auto* files = qobject_cast<QFileDialog*>(&modal);
        QVERIFY2(files != nullptr, "the file dialog was expected");
        // Typed into the name field and confirmed with Enter, as a person would.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY2(name != nullptr, "the file dialog has no name field");
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

// Escape rejects a dialog and closes a menu, so this step works on any kind of modal.
Person::Step Person::cancelDialog() {
    return [](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Escape); };
}

Person::Step Person::pressAboutExit() {
    return [](QWidget& modal) {
        auto* about = qobject_cast<AboutDialog*>(&modal);
        QVERIFY2(about != nullptr, "the About box was expected");
        about->exitButton()->click();
    };
}

// The key is the letter after & in an item's text. For example, Key_L picks "Look for the meter
// again(&L)".
Person::Step Person::pickMenuItemByMnemonic(Qt::Key key) {
    return [key](QWidget& modal) { QTest::keyClick(&modal, key); };
}

// before runs while the modal is still up and before the step acts on it.
Person::Step Person::after(std::function<void()> before, Step step) {
    return [before = std::move(before), step = std::move(step)](QWidget& modal) {
        before();
        step(modal);
    };
}

// Every call is counted, and none really sleeps. Only the call whose count equals holdAt_ blocks:
// with 3, the third call waits. Because counting starts at 1, a holdAt_ of 0 or less never blocks.
// The wait releases the mutex, so holding() and release() can run from the test thread meanwhile.
void GateSleeper::sleepMs(std::uint32_t /*milliseconds*/) {
    std::unique_lock lock(mutex_);
    if (++calls_ != holdAt_) return;
    holding_ = true;
    released_.wait(lock, [this] { return open_; });
    holding_ = false;
}

// The test polls this until the worker is parked at the chosen call.
bool GateSleeper::holding() const {
    const std::lock_guard lock(mutex_);
    return holding_;
}

// open_ is set under the lock and the predicate is checked before waiting. A release that comes
// before the worker reaches its held call therefore lets that call pass at once. The notify is
// sent after the lock is dropped.
void GateSleeper::release() {
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }
    released_.notify_all();
}

// Members start in declaration order: meter, visa, sleeper, log, session, person. The session can
// therefore take the sleeper and log, and the person can take the session's dialog.
WindowBench::WindowBench(sim::MeterConfig config, Sleeper* meterTiming)
    : meter(std::move(config), meterTiming),
      visa(meter),
      session(visa, sleeper, log),
      person(session.dialog()) {}

// The spy exists before the click, so a runEnded emitted during the click itself is not missed. If
// it already fired, the call returns true at once; otherwise it waits up to timeoutMs.
bool WindowBench::selectAndWait(int timeoutMs) {
    QSignalSpy ended(&dialog(), &UpdateDialog::runEnded);
    QTest::mouseClick(dialog().selectButton(), Qt::LeftButton);
    return !ended.isEmpty() || ended.wait(timeoutMs);
}

// Byte i of an image is seed + 7·i, kept to 8 bits: seed 1 gives 1, 8, 15… The LPC2148 image is
// lpc2148Frames·256 bytes (768 for the default 3). The other two images are fixed at 512 and 64
// bytes.
sim::PackageDescription standardPackage(int lpc2148Frames) {
    const auto image = [](std::size_t size, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
        return bytes;
    };
    sim::PackageDescription package;
    package.entries.push_back({"fw2_main_b_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", "01.11",
                               image(static_cast<std::size_t>(lpc2148Frames) * 256, 1)});
    package.entries.push_back(
        {"fw0_aux_b_2.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", image(2 * 256, 2)});
    package.entries.push_back(
        {"fw1_panel_b_2.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", image(2 * 32, 3)});
    return package;
}

// One directory is made on the first call and shared by every package in the process. Writing the
// same name twice overwrites the same path. qFatal ends the program.
QString writePackage(const sim::PackageDescription& package, const QString& name) {
    // Private (mode 0700, a name nobody can guess) and removed when the program ends.
    static QTemporaryDir directory(QDir::tempPath() + "/kelvara-window-test-XXXXXX");
    if (!directory.isValid())
        qFatal("cannot make a private directory: %s", qPrintable(directory.errorString()));
    const QString path = directory.filePath(name);
    std::string error;
    if (!sim::writePackage(package, QFile::encodeName(path).toStdString(), error)) {
        qFatal("cannot write the test package: %s", error.c_str());
    }
    return path;
}

// XDG_RUNTIME_DIR must be set before QApplication exists, which is why this object is made first.
PrivateRuntimeDir::PrivateRuntimeDir() : directory_(QDir::tempPath() + "/kelvara-runtime-XXXXXX") {
    if (!directory_.isValid()) qFatal("cannot make a private runtime directory");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(directory_.path()));
}

}  // namespace kelvara::testing
