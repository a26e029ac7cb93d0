// SPDX-License-Identifier: Apache-2.0
// Runs of "Select" from the window: the update on its worker thread, the boxes and the file
// dialog as the user sees them, progress below the buttons, and a window that cannot be closed
// or re-entered while a run is under way.
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "window_bench.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"

namespace kelvara::testing {
namespace {

const QString kPrompt = "Please click \"select\" button and choose a DMM update file.\n";
const QString kNotFinish =
    "The procedure is not finish.\nPlease click \"Exit\" to leave or \"select\" button to "
    "continue.";
const QString kConfirmation =
    "DMM: KELVARA,KDM-6500,KV23A17,01.10.02.05\nSerial Number: KV23A17\n"
    "Firmware Version: 01.10.02.05\n\n\n"
    "Would you like to update this DMM to Firmware Version:  01.11-03-06";
const QString kFinished =
    "KELVARA,KDM-6500,KV23A17,01.10.02.05\n\nUSB0::0x3A5C::0x7730::KV23A17::INSTR\n\n"
    "The first file load complete.\nThe second file load complete.\n"
    "The third file load complete.\n\nmeter update finish.\nPlease restart the meter.";

QRect pixels(const QFont& font, int x, int y, int width, int height) {
    const QFontMetrics metrics(font);
    const int across = metrics.averageCharWidth();
    const int down = metrics.height();
    return {x * across / 4, y * down / 8, width * across / 4, height * down / 8};
}

void expectFlashHolds(const WindowBench& bench, const sim::PackageDescription& package) {
    for (const auto& entry : package.entries) {
        QVERIFY2(bench.meter.flash(entry.target).blocks == sim::expectedFlash(entry),
                 entry.name.c_str());
    }
}

// While a run is held: neither button can be pressed and nothing closes the window.
void expectWindowHeld(UpdateDialog& dialog) {
    QVERIFY(dialog.runInProgress());
    QVERIFY(!dialog.selectButton()->isEnabled());
    QVERIFY(!dialog.exitButton()->isEnabled());
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.reject();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
}

}  // namespace

class WindowRunTest final : public QObject {
    Q_OBJECT

  private slots:
    void completeUpdate() {
        const auto package = standardPackage(40);
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        const QRect statusBefore = dialog.statusLabel()->geometry();

        bench.person.then(Person::chooseFile(writePackage(package, "complete.pak")));
        bench.person.then(Person::press(QMessageBox::Yes));
        QVERIFY(bench.selectAndWait());
        QVERIFY(bench.person.done());

        const Seen& files = bench.person.seen.at(0);
        QCOMPARE(files.kind, QString("file"));
        QCOMPARE(files.nameFilters, QStringList{"DMM Update Files (*.pak)"});
        QCOMPARE(files.fileMode, QFileDialog::AnyFile);
        QCOMPARE(files.acceptMode, QFileDialog::AcceptOpen);
        QVERIFY(files.runInProgress);
        QVERIFY(!files.selectEnabled);
        QVERIFY(!files.exitEnabled);

        const Seen& confirm = bench.person.seen.at(1);
        QCOMPARE(confirm.kind, QString("box"));
        QCOMPARE(confirm.title, QString("Confirm Upgrade Details"));
        QCOMPARE(confirm.text, kConfirmation);
        QCOMPARE(confirm.icon, QMessageBox::NoIcon);
        QCOMPARE(confirm.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(confirm.defaultButton, QMessageBox::No);

        QCOMPARE(dialog.statusLabel()->text(), kFinished);
        QVERIFY(bench.session.workflow().lastRunFinished());
        expectFlashHolds(bench, package);

        // The progress shows the last processor done, below the buttons: the window grew and
        // the status text kept its place and size.
        QVERIFY(dialog.progressBar()->isVisible());
        QCOMPARE(dialog.progressBar()->value(), dialog.progressBar()->maximum());
        QCOMPARE(dialog.progressLabel()->text(), QString("Programmed PANEL: 2 of 2 frames"));
        // Below the buttons from 149 units down: the meter line (13) and the progress (24).
        QCOMPARE(dialog.size(), pixels(dialog.font(), 0, 0, 320, 186).size());
        QVERIFY(dialog.meterLabel()->geometry().top() > dialog.selectButton()->geometry().bottom());
        QVERIFY(dialog.progressLabel()->geometry().top() >
                dialog.meterLabel()->geometry().bottom());
        // Finished: the bar and its line in green, and the meter named as the run read it.
        QCOMPARE(dialog.progressBar()->property("outcome").toString(), QString("done"));
        QCOMPARE(dialog.progressBar()->palette().color(QPalette::Highlight),
                 QColor(0x2e, 0x7d, 0x32));
        QCOMPARE(dialog.progressLabel()->palette().color(QPalette::WindowText),
                 QColor(0x2e, 0x7d, 0x32));
        QCOMPARE(
            dialog.meterLabel()->text(),
            QString("Meter: KDM-6500, serial KV23A17, firmware 01.10.02.05 before the update"));
        QCOMPARE(dialog.statusLabel()->geometry(), statusBefore);
        QVERIFY(dialog.progressLabel()->geometry().top() >
                dialog.selectButton()->geometry().bottom());

        QVERIFY(dialog.selectButton()->isEnabled());
        QVERIFY(dialog.exitButton()->isEnabled());
    }

    // The worker held in the middle of programming the LPC2148, outside any box: the window
    // keeps showing progress, and refuses both buttons and every way of closing.
    void heldWhileProgramming() {
        const auto package = standardPackage(40);
        GateSleeper gate(20);
        sim::MeterConfig config;
        config.timing.enabled = true;
        config.timing.frameWriteMs = 1;
        WindowBench bench(config, &gate);
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        bench.person.then(Person::chooseFile(writePackage(package, "held.pak")));
        bench.person.then(Person::press(QMessageBox::Yes));

        QSignalSpy ended(&dialog, &UpdateDialog::runEnded);
        QTest::mouseClick(dialog.selectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.holding(), 20000);  // the file dialog may be slow to build
        QTRY_COMPARE(dialog.progressLabel()->text(),
                     QString("Programming LPC2148: frame 19 of 40"));
        QVERIFY(dialog.progressBar()->isVisible());
        QCOMPARE(dialog.progressBar()->maximum(), 40);
        QCOMPARE(dialog.progressBar()->value(), 19);
        expectWindowHeld(dialog);
        QVERIFY(ended.isEmpty());

        gate.release();
        QVERIFY(ended.wait(20000));
        QCOMPARE(dialog.statusLabel()->text(), kFinished);
        expectFlashHolds(bench, package);
        QVERIFY(dialog.exitButton()->isEnabled());
    }

    // A meter found in update mode that stays there: the worker waits in the questions; when
    // the user declines to go on, the workflow disables "Select" for good and only "Exit" is left.
    void heldInQuestionsThenSelectDisabled() {
        sim::MeterConfig config;
        config.startsInBootloader = true;
        config.lpc2148Bootable = false;
        WindowBench bench(config);
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(dialog.selectButton()->isEnabled());

        bench.person.then(Person::chooseFile(writePackage(standardPackage(), "questions.pak")));
        bench.person.then(Person::after(
            [&] {
                expectWindowHeld(dialog);
                bench.meter.powerCycle();  // the person at the bench does as asked
            },
            Person::press(QMessageBox::Yes)));
        bench.person.then(Person::press(QMessageBox::No));
        QVERIFY(bench.selectAndWait());
        QVERIFY(bench.person.done());

        const Seen& cycle = bench.person.seen.at(1);
        QCOMPARE(cycle.title, QString("Kelvara"));
        QCOMPARE(cycle.text, QString("Please cycle the power of DMM and then click \"Yes\"."));
        QCOMPARE(cycle.icon, QMessageBox::NoIcon);
        QCOMPARE(cycle.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(cycle.defaultButton, QMessageBox::Yes);
        const Seen& still = bench.person.seen.at(2);
        QCOMPARE(still.title, QString("Kelvara"));
        QCOMPARE(still.text, QString("DMM is still in \"Update Mode\" . You may click \"Yes\" to "
                                     "proceed the Firmware update or click \"No\" to leave the "
                                     "program.\n"));
        QCOMPARE(still.buttons, QMessageBox::Yes | QMessageBox::No);

        QCOMPARE(dialog.statusLabel()->text(), QString());
        QVERIFY(!dialog.selectButton()->isEnabled());
        QVERIFY(dialog.exitButton()->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    // The boxes that end a run early, each with its caption, buttons and the status it leaves.
    void boxesThatEndARun_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<QString>("status");
        QTest::newRow("another meter model")
            << "otherModel" << int(QMessageBox::Ok) << "Kelvara"
            << "The VID and PID is different." << int(QMessageBox::Ok) << int(QMessageBox::Ok)
            << kNotFinish;
        // An empty caption is the application's default title: the program's own name, here
        // this test program's.
        QTest::newRow("meter newer than the package")
            << "older" << int(QMessageBox::Ok) << "window_qt_test"
            << "The system version of meter is more advance then the file you select."
            << int(QMessageBox::Ok) << int(QMessageBox::Ok) << kPrompt;
        QTest::newRow("confirmation declined")
            << "standard" << int(QMessageBox::No) << "Confirm Upgrade Details" << kConfirmation
            << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No) << kNotFinish;
    }
    void boxesThatEndARun() {
        QFETCH(QString, package);
        QFETCH(int, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(QString, status);
        auto description = standardPackage();
        if (package == "otherModel") {
            for (auto& entry : description.entries) entry.productId = "0x7731";
        } else if (package == "older") {
            description.entries.front().version = "01.09";
        }
        WindowBench bench;
        bench.session.startUp();
        bench.dialog().show();
        bench.person.then(Person::chooseFile(writePackage(description, package + ".pak")));
        bench.person.then(Person::press(static_cast<QMessageBox::StandardButton>(answer)));
        QVERIFY(bench.selectAndWait());
        QVERIFY(bench.person.done());
        QCOMPARE(bench.person.seen.size(), std::size_t{2});
        const Seen& box = bench.person.seen.back();
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(int(box.buttons), buttons);
        QCOMPARE(int(box.defaultButton), defaultButton);
        QCOMPARE(bench.dialog().statusLabel()->text(), status);
        QVERIFY(!bench.meter.transcript().writes().empty());
        QCOMPARE(bench.meter.mode(), sim::MeterMode::Normal);  // never switched to update mode
        QVERIFY(bench.dialog().selectButton()->isEnabled());
    }

    // Enter presses "Select"; cancelling the file dialog changes nothing the user can see.
    void enterThenCancel() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.selectButton()->setFocus();
        bench.person.then(Person::cancelDialog());
        QSignalSpy ended(&dialog, &UpdateDialog::runEnded);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(ended.wait(20000));
        QCOMPARE(bench.person.seen.size(), std::size_t{1});
        QCOMPARE(bench.person.seen.front().kind, QString("file"));
        QCOMPARE(dialog.statusLabel()->text(), kPrompt);
        QVERIFY(dialog.selectButton()->isEnabled());
        QVERIFY(!dialog.progressBar()->isVisible());
        // Below the buttons from 149 units down: only the meter line (13).
        QCOMPARE(dialog.size(), pixels(dialog.font(), 0, 0, 320, 162).size());
        // The meter stays open for the next press.
        QVERIFY(bench.visa.isOpen(bench.session.updater().session().instrument()));
    }

    // The file dialog accepts the name of a file that does not exist; the run then stops with
    // the workflow's own message.
    void typedNameOfMissingFile() {
        WindowBench bench;
        bench.session.startUp();
        bench.dialog().show();
        bench.person.then(Person::chooseFile(writePackage({}, "unused.pak") + ".missing.pak"));
        QVERIFY(bench.selectAndWait());
        QCOMPARE(bench.dialog().statusLabel()->text(),
                 QString("The file open fail\nPlease update again."));
        QVERIFY(bench.dialog().selectButton()->isEnabled());
    }

    // A frame the meter refuses ends the run with its message; the window never waits for a
    // console key, and both buttons come back.
    void programmingFailureEndsTheRun() {
        sim::MeterConfig config;
        sim::Fault fault;
        fault.kind = sim::FaultKind::AcceptanceClear;
        fault.frame = 2;
        config.faults.push_back(fault);
        WindowBench bench(config);
        bench.session.startUp();
        bench.dialog().show();
        bench.person.then(Person::chooseFile(writePackage(standardPackage(), "refused.pak")));
        bench.person.then(Person::press(QMessageBox::Yes));
        QVERIFY(bench.selectAndWait());
        QVERIFY(bench.dialog().statusLabel()->text().endsWith(
            "The first file load fail.\nThe update is fail.\nPlease update again.\n"));
        QVERIFY(!bench.session.workflow().lastRunFinished());
        QVERIFY(bench.dialog().selectButton()->isEnabled());
        QVERIFY(bench.dialog().exitButton()->isEnabled());
        // The bar and its line stay where the run stopped, in red.
        UpdateDialog& dialog = bench.dialog();
        QCOMPARE(dialog.progressLabel()->text(), QString("Stopped in LPC2148 at frame 1 of 3"));
        QCOMPARE(dialog.progressBar()->value(), 1);
        QCOMPARE(dialog.progressBar()->property("outcome").toString(), QString("failed"));
        QCOMPARE(dialog.progressBar()->palette().color(QPalette::Highlight),
                 QColor(0xc6, 0x28, 0x28));
        QCOMPARE(dialog.progressLabel()->palette().color(QPalette::WindowText),
                 QColor(0xc6, 0x28, 0x28));
        QCOMPARE(dialog.outcome(), UpdateDialog::Outcome::Failed);
        QCOMPARE(dialog.meterLabel()->text(),
                 QString("Meter: KDM-6500, serial KV23A17, firmware 01.10.02.05"));

        // The next run starts with neither colour.
        bench.person.then(Person::cancelDialog());
        QVERIFY(bench.selectAndWait());
        QCOMPARE(dialog.outcome(), UpdateDialog::Outcome::None);
        QCOMPARE(dialog.progressBar()->property("outcome").toString(), QString(""));
        QVERIFY(!dialog.progressBar()->isVisible());
    }
};

int runWindowRunTests(int argc, char** argv) {
    WindowRunTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "window_run_test.moc"
