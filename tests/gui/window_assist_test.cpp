// SPDX-License-Identifier: Apache-2.0
// What the window offers around the update itself: it shows at once and looks for the meter on
// the worker, names the meter below the buttons, looks again on request, keeps the diagnostic
// log in its Details pane and saves it, and opens the file dialog on a package dropped on it.
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "window_bench.h"
#include "workflow/update_workflow.h"

namespace kelvara::testing {
namespace {

const QString kPrompt = "Please click \"select\" button and choose a DMM update file.\n";
const QString kLooking = QString::fromUtf8("Looking for the meter\u2026");
const QString kFound = "Instrument found: USB0::0x3A5C::0x7730::KV23A17::INSTR";
const QString kNoMeter = "No meter found. Connect it, switch it on and press F5 to look again.";
const QString kNoUsbtmc = "Can not find USBTMC device!\n";

void openContextMenu(UpdateDialog& dialog) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            dialog.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dialog, &event);
}

// Drags `urls` over the window and drops them; true when the window took the drag.
bool dropOn(UpdateDialog& dialog, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint where(20, 20);
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    return drop.isAccepted();
}

QStringList paneLines(const UpdateDialog& dialog) {
    return dialog.logPane()->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

class WindowAssistTest final : public QObject {
    Q_OBJECT

  private slots:
    // The window is up while the probe runs on the worker: it says so, and offers neither
    // button; the probe waits as long as it does before a window is shown.
    void probeRunsBehindTheShownWindow() {
        WindowBench bench;
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QSignalSpy ended(&dialog, &UpdateDialog::probeEnded);
        dialog.lookForMeter();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.probeInProgress());
        QCOMPARE(dialog.meterLabel()->text(), kLooking);
        QVERIFY(dialog.meterLabel()->isVisible());
        QVERIFY(!dialog.selectButton()->isEnabled());
        QVERIFY(!dialog.lookAgainAction()->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(dialog.meterLabel()->text(), kFound);
        QCOMPARE(dialog.statusLabel()->text(), kPrompt);
        QVERIFY(dialog.selectButton()->isEnabled());
        QVERIFY(!dialog.lookAgainAction()->isEnabled());
        QCOMPARE(bench.sleeper.sleeps(), (std::vector<std::uint32_t>{500, 1000, 1000}));
    }

    // No meter: the warning, the line that says what to do, and looking again with F5 (still
    // nothing) and then from the context menu once the meter is on.
    void lookAgainWhenNoneWasFound() {
        sim::MeterConfig config;
        config.present = false;
        WindowBench bench(config);
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QSignalSpy ended(&dialog, &UpdateDialog::probeEnded);
        bench.person.then(Person::press(QMessageBox::Ok));
        dialog.lookForMeter();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(bench.person.seen.at(0).text, kNoUsbtmc);
        QCOMPARE(dialog.meterLabel()->text(), kNoMeter);
        QCOMPARE(dialog.statusLabel()->text(), QString(""));
        QVERIFY(!dialog.selectButton()->isEnabled());
        QVERIFY(dialog.lookAgainAction()->isEnabled());

        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));  // shortcuts go to the active window
        bench.person.then(Person::press(QMessageBox::Ok));
        QTest::keyClick(&dialog, Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
        QCOMPARE(bench.person.seen.at(1).text, kNoUsbtmc);
        QCOMPARE(dialog.meterLabel()->text(), kNoMeter);

        bench.meter.powerCycle();  // plugged in and switched on
        bench.person.then(Person::pickMenuItemByMnemonic(Qt::Key_L));
        openContextMenu(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 20000);
        QCOMPARE(bench.person.seen.at(2).kind, QString("menu"));
        QCOMPARE(bench.person.seen.at(2).menuItems,
                 (QStringList{"About Kelvara(&A)...", "Look for the meter again(&L)"}));
        QCOMPARE(dialog.meterLabel()->text(), kFound);
        QCOMPARE(dialog.statusLabel()->text(), kPrompt);
        QVERIFY(dialog.selectButton()->isEnabled());
        QVERIFY(!dialog.lookAgainAction()->isEnabled());
        QCOMPARE(bench.person.seen.size(), std::size_t{3});
    }

    // The Details pane follows the log as it is written, one line for the frame addresses the
    // log redraws in place, and "Save log…" writes every line after its time.
    void detailsFollowTheLogAndSave() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(!dialog.logPane()->isVisible());
        const int closedHeight = dialog.height();
        dialog.detailsButton()->click();
        QVERIFY(dialog.logPane()->isVisible());
        QVERIFY(dialog.saveLogButton()->isVisible());
        QVERIFY(dialog.height() > closedHeight);
        QVERIFY(dialog.logPane()->geometry().top() > dialog.meterLabel()->geometry().bottom());

        bench.person.then(Person::chooseFile(writePackage(standardPackage(300), "details.pak")));
        bench.person.then(Person::press(QMessageBox::Yes));
        QVERIFY(bench.selectAndWait());
        QVERIFY(bench.session.workflow().lastRunFinished());
        // The progress sits between the meter line and the pane.
        QVERIFY(dialog.progressBar()->geometry().top() > dialog.meterLabel()->geometry().bottom());
        QVERIFY(dialog.logPane()->geometry().top() > dialog.progressBar()->geometry().bottom());

        // The pane holds the log as a terminal shows it: a carriage return starts the line over.
        QString expected;
        for (const QString& line : QString::fromStdString(bench.log.text()).split('\n')) {
            expected += line.mid(line.lastIndexOf('\r') + 1) + '\n';
        }
        expected.chop(1);
        QCOMPARE(dialog.logPane()->toPlainText(), expected);
        const QStringList lines = paneLines(dialog);
        QCOMPARE(lines.filter("Program PANEL OK!").size(), 1);
        QCOMPARE(lines.filter("Satrt Program LPC2148...").size(), 1);
        QVERIFY(lines.size() < 100);  // 300 frame addresses, not one line each

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath("run.log");
        bench.person.then(Person::chooseFile(path));
        dialog.saveLogButton()->click();
        QTRY_VERIFY(bench.person.done());
        QCOMPARE(bench.person.seen.back().acceptMode, QFileDialog::AcceptSave);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QStringList savedLines = QString::fromLocal8Bit(saved.readAll()).split('\n');
        QCOMPARE(savedLines.takeLast(), QString(""));
        QStringList withoutTimes;
        const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
        for (const QString& line : savedLines) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            withoutTimes << line.mid(25);
        }
        QStringList paneWithoutLastEmpty = lines;
        if (paneWithoutLastEmpty.last().isEmpty()) paneWithoutLastEmpty.removeLast();
        QCOMPARE(withoutTimes, paneWithoutLastEmpty);
    }

    // A log that cannot be written says so and why.
    void saveLogToAFolderThatIsNotThere() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        dialog.detailsButton()->click();
        QTemporaryDir directory;
        const QString path = directory.filePath("missing/run.log");
        QVERIFY(!dialog.saveLogTo(path).isEmpty());
        bench.person.then(Person::chooseFile(path));
        bench.person.then(Person::press(QMessageBox::Ok));
        dialog.saveLogButton()->click();
        QTRY_VERIFY(bench.person.done());
        QCOMPARE(bench.person.seen.size(), std::size_t{2});
        QCOMPARE(bench.person.seen[1].kind, QString("box"));
        QCOMPARE(bench.person.seen[1].title, QString("Save log"));
        QVERIFY2(
            bench.person.seen[1].text.startsWith("The log could not be written to " + path + ": "),
            qPrintable(bench.person.seen[1].text));
        QVERIFY(!QFile::exists(path));
    }

    // A package dropped on the window is the one the next file dialog comes up with, once;
    // anything else is not taken.
    void droppedPackageIsPreselected() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        const QString package = writePackage(standardPackage(), "dropped.pak");
        QVERIFY(!dropOn(dialog, {QUrl::fromLocalFile(package + ".txt")}));
        QVERIFY(!dropOn(dialog, {QUrl::fromLocalFile(package), QUrl::fromLocalFile(package)}));
        QVERIFY(dialog.preselectedPackage().isEmpty());
        QVERIFY(dropOn(dialog, {QUrl::fromLocalFile(package)}));

        bench.person.then(Person::cancelDialog());
        QVERIFY(bench.selectAndWait());
        QCOMPARE(bench.person.seen.at(0).selectedFile, package);
        QCOMPARE(dialog.statusLabel()->text(), kPrompt);

        bench.person.then(Person::cancelDialog());
        QVERIFY(bench.selectAndWait());
        QCOMPARE(bench.person.seen.at(1).selectedFile, QString(""));
    }

    // The package named on the command line goes the same way (the program sets it as a drop
    // would), and the run then installs it with nothing typed.
    void preselectedPackageIsInstalled() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        const QString package = writePackage(standardPackage(), "named.pak");
        dialog.setPreselectedPackage(package);
        bench.person.then([](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Return); });
        bench.person.then(Person::press(QMessageBox::Yes));
        QVERIFY(bench.selectAndWait());
        QCOMPARE(bench.person.seen.at(0).selectedFile, package);
        QVERIFY(bench.session.workflow().lastRunFinished());
        QCOMPARE(dialog.outcome(), UpdateDialog::Outcome::Done);
    }
};

int runWindowAssistTests(int argc, char** argv) {
    WindowAssistTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "window_assist_test.moc"
