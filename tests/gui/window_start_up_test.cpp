// SPDX-License-Identifier: Apache-2.0
// The window before and right after start-up: its caption, font and layout, the probe with its
// connected and not-connected states, the About box, and the ways out.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "gui/about_dialog.h"
#include "gui/dialog_units.h"
#include "window_bench.h"
#include "workflow/update_workflow.h"

namespace kelvara::testing {
namespace {

// Dialog units to pixels as the window's layout is given: a quarter of the dialog font's
// average character width across, an eighth of its height down.
QRect pixels(const QFont& font, int x, int y, int width, int height) {
    // Each coordinate is truncated on its own. With an average width of 7 and a height of 15, 320
    // by 151 units give 320*7/4 = 560 by 151*15/8 = 283 pixels.
    const QFontMetrics metrics(font);
    const int across = metrics.averageCharWidth();
    const int down = metrics.height();
    return {x * across / 4, y * down / 8, width * across / 4, height * down / 8};
}

// A bus with no meter; nothing else is added, so the probe finds no USBTMC device at all.
sim::MeterConfig nothingOnTheBus() {
    sim::MeterConfig config;
    config.present = false;
    return config;
}

}  // namespace

class WindowStartUpTest final : public QObject {
    Q_OBJECT

  private slots:
    // Checked without `startUp`, so these hold for the freshly built window before any probe.
    void captionFontAndFrame() {
        WindowBench bench;
        UpdateDialog& dialog = bench.dialog();
        QCOMPARE(dialog.windowTitle(), QString("Kelvara_1.03"));
        QCOMPARE(dialog.font().pointSize(), 9);
        // Arial where it is installed, else its metric twin.
        const QString family = QFontInfo(dialog.font()).family();
        QVERIFY2(family == "Arial" || family == "Liberation Sans", qPrintable(family));
        QVERIFY(!dialog.windowIcon().isNull());
        // A non-null icon may still yield nothing at a given size, so a 32-pixel rendering is
        // checked as well.
        QVERIFY(!dialog.windowIcon().pixmap(32, 32).isNull());
        // A fixed-size window, 320 by 151 dialog units.
        const QRect window = pixels(dialog.font(), 0, 0, 320, 151);
        // Equal minimum and maximum sizes make the window fixed-size.
        QCOMPARE(dialog.minimumSize(), window.size());
        QCOMPARE(dialog.maximumSize(), window.size());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    }

    // Each row gives an object name, visible text, the `controlId` property and a rectangle in
    // dialog units; the status text carries -1 as its id.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("controlId");
        QTest::addColumn<QRect>("units");
        QTest::newRow("Select") << "selectButton"
                                << "Select" << 1 << QRect(58, 130, 68, 14);
        QTest::newRow("Exit") << "exitButton"
                              << "Exit" << 2 << QRect(191, 130, 66, 14);
        QTest::newRow("status text")
            << "statusText"
            << "Click \"Select\" button and find the file you want to update" << -1
            << QRect(7, 7, 306, 120);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, controlId);
        QFETCH(QRect, units);
        WindowBench bench;
        // Looked up by object name, so renaming a control breaks this row even if it still looks
        // right.
        auto* control = bench.dialog().findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->geometry(), pixels(bench.dialog().font(), units.x(), units.y(),
                                             units.width(), units.height()));
        QCOMPARE(control->property("controlId").toInt(), controlId);
        // Read through the generic "text" property, so it works for both buttons and the label.
        QCOMPARE(control->property("text").toString(), text);
    }

    void statusTextIsSunkenLeftAlignedPlainText() {
        WindowBench bench;
        QLabel* status = bench.dialog().statusLabel();
        QCOMPARE(status->frameShadow(), QFrame::Sunken);
        QVERIFY(status->frameShape() != QFrame::NoFrame);
        QVERIFY(status->alignment() & Qt::AlignLeft);
        QCOMPARE(status->textFormat(), Qt::PlainText);
        // "Select" is the default button, which is why Return triggers it.
        QVERIFY(bench.dialog().selectButton()->isDefault());
        QVERIFY(!bench.dialog().exitButton()->isDefault());
    }

    // Any USBTMC instrument will do: the meter itself is looked for only when "Select" is pressed.
    void connectedState_data() {
        QTest::addColumn<bool>("meterPresent");
        QTest::newRow("the meter") << true;
        QTest::newRow("only another instrument") << false;
    }
    // Without the meter, a scope is put on the bus so the probe still sees one instrument; the
    // connected state must follow either way.
    void connectedState() {
        QFETCH(bool, meterPresent);
        sim::MeterConfig config;
        config.present = meterPresent;
        if (!meterPresent) {
            config.others.push_back(
                {"USB0::0x0957::0x1798::MY54321::INSTR", "OTHER,SCOPE,1,1.0\n"});
        }
        WindowBench bench(config);
        bench.session.startUp();
        // No answers were queued, so an empty record proves start-up showed no box.
        QVERIFY(bench.person.seen.empty());
        QCOMPARE(bench.dialog().statusLabel()->text(),
                 QString("Please click \"select\" button and choose a DMM update file.\n"));
        QVERIFY(bench.dialog().selectButton()->isEnabled());
        QVERIFY(bench.dialog().exitButton()->isEnabled());
        QCOMPARE(bench.session.workflow().retryFlag(), 0);
        QCOMPARE(bench.session.workflow().lastLinkResult(), std::string("connect"));
        // The pause before the probe comes first, and nothing waited for real.
        QVERIFY(!bench.sleeper.sleeps().empty());
        // The sleeper records requested pauses; the first one, 500 ms, must come before the
        // probe's traffic.
        QCOMPARE(bench.sleeper.sleeps().front(), 500U);
    }

    // The probe's warning comes before the window is shown; the window then offers only "Exit".
    void notConnectedState() {
        WindowBench bench(nothingOnTheBus());
        // The answer is queued before `startUp` because the warning is raised during it, before
        // any `show`.
        bench.person.then(Person::press(QMessageBox::Ok));
        bench.session.startUp();
        QVERIFY(bench.person.done());
        QCOMPARE(bench.person.seen.size(), std::size_t{1});
        const Seen& warning = bench.person.seen.front();
        QCOMPARE(warning.kind, QString("box"));
        QCOMPARE(warning.title, QString("Kelvara"));
        QCOMPARE(warning.text, QString("Can not find USBTMC device!\n"));
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The person also records whether the main window was visible, which shows the warning
        // came first.
        QVERIFY(!warning.mainWindowVisible);

        bench.dialog().show();
        // After a failed probe the status stays empty and only "Exit" is usable.
        QCOMPARE(bench.dialog().statusLabel()->text(), QString());
        QVERIFY(!bench.dialog().selectButton()->isEnabled());
        QVERIFY(bench.dialog().exitButton()->isEnabled());
        QCOMPARE(bench.session.workflow().lastLinkResult(), std::string("disconnect"));
    }

    // The About item: in the window's context menu (chosen by its mnemonic) and on F1. Its
    // "Exit" closes only the box.
    void aboutBox_data() {
        QTest::addColumn<bool>("throughMenu");
        QTest::newRow("context menu") << true;
        QTest::newRow("F1") << false;
    }
    void aboutBox() {
        QFETCH(bool, throughMenu);
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Values are copied out inside the handler because the box is gone once its Exit is
        // clicked; -1 tells "finished never fired" from a real result.
        QSize aboutSize;
        QString aboutExitText;
        int aboutExitId = 0;
        bool iconShown = false;
        QString licenceText;
        bool licenceInside = false;  // inside the box, clear of the version line, not cut off
        int aboutResult = -1;
        // Only the menu route needs an extra step: picking the item by its mnemonic before the box
        // appears.
        if (throughMenu) bench.person.then(Person::pickMenuItemByMnemonic(Qt::Key_A));
        bench.person.then([&](QWidget& modal) {
            auto* about = qobject_cast<AboutDialog*>(&modal);
            QVERIFY(about != nullptr);
            aboutSize = about->size();
            aboutExitText = about->exitButton()->text();
            aboutExitId = about->exitButton()->property("controlId").toInt();
            iconShown = !about->iconLabel()->pixmap().isNull();
            licenceText = about->licenceLabel()->text();
            // Three conditions: the label lies inside the box, it does not overlap the version
            // line, and its preferred width fits.
            licenceInside =
                about->rect().contains(about->licenceLabel()->geometry()) &&
                !about->licenceLabel()->geometry().intersects(about->versionLabel()->geometry()) &&
                about->licenceLabel()->sizeHint().width() <= about->licenceLabel()->width();
            // Connected before the click so that the result of `finished` is caught.
            connect(about, &QDialog::finished, [&](int result) { aboutResult = result; });
            about->exitButton()->click();
        });

        if (throughMenu) {
            // A mouse-style context event at local (20, 20), with the matching global point, is
            // sent straight to the window.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                    dialog.mapToGlobal(QPoint(20, 20)));
            QApplication::sendEvent(&dialog, &event);
        } else {
            QTest::keyClick(&dialog, Qt::Key_F1);
        }

        // Polled, because the person's steps run from the event loop and not during this call.
        QTRY_VERIFY(bench.person.done());
        const Seen& about = bench.person.seen.back();
        if (throughMenu) {
            QCOMPARE(bench.person.seen.front().kind, QString("menu"));
            QCOMPARE(bench.person.seen.front().menuItems, QStringList{"About Kelvara(&A)..."});
        }
        QCOMPARE(about.kind, QString("about"));
        QCOMPARE(about.title, QString("About Kelvara"));
        QCOMPARE(about.text, QString("Kelvara Version 1.03"));
        // The About box is 235 by 55 dialog units, converted with the main window's font.
        QCOMPARE(aboutSize, pixels(dialog.font(), 0, 0, 235, 55).size());
        QCOMPARE(aboutExitText, QString("Exit"));
        QCOMPARE(aboutExitId, 1);
        QVERIFY(iconShown);
        QCOMPARE(licenceText, QString("Licensed under the Apache License 2.0"));
        QVERIFY(licenceInside);
        // 1 is `QDialog::Accepted`, unlike the Rejected result the main window's own ways out
        // give.
        QCOMPARE(aboutResult, 1);
        // Only the box closed: the window is still there and the link untouched.
        QVERIFY(dialog.isVisible());
        // Closing the box must leave the link as the probe left it.
        QCOMPARE(bench.session.workflow().lastLinkResult(), std::string("connect"));
    }

    // "Exit", Escape and the close box all run the exit handler, which closes the link, and end
    // the window with the Cancel result.
    void waysOut_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Exit") << "exit";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    // All three routes must end the same way: the window hidden, Rejected, and the link closed.
    void waysOut() {
        QFETCH(QString, way);
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (way == "exit") {
            QTest::mouseClick(dialog.exitButton(), Qt::LeftButton);
        } else if (way == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            // `close()` returns true only when the close event is accepted.
            QVERIFY(dialog.close());
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // "NONE" after exit, against "connect" after start-up, shows the exit handler ran.
        QCOMPARE(bench.session.workflow().lastLinkResult(), std::string("NONE"));
        // Every VISA object opened by the probe must have been closed again.
        QCOMPARE(bench.visa.openObjectCount(), std::size_t{0});
    }
};

// Runs every slot of the start-up test and returns `qExec`'s status.
int runWindowStartUpTests(int argc, char** argv) {
    WindowStartUpTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "window_start_up_test.moc"
