// SPDX-License-Identifier: Apache-2.0
// The window's striped background as an X server shows it: the window is grabbed from the
// screen and its pixels compared with the stripes it must paint. Runs under Xvfb.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "window_bench.h"

namespace kelvara::testing {

class WindowXvfbTest final : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void backgroundStripes() {
        WindowBench bench;
        bench.session.startUp();
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int width = dialog.width();
        const int height = dialog.height();
        // Stripe k covers rows 10k to 10k + 9 in grey 255 - 1270·k / H (truncated).
        const auto expected = [height](int y) { return 255 - (1270 * (y / 10)) / height; };
        const auto grab = [&dialog] {
            return dialog.screen()->grabWindow(dialog.winId()).toImage();
        };
        // The server draws in its own time: read the window back once its last stripe shows.
        const QColor bottom(expected(height - 1), expected(height - 1), expected(height - 1));
        QTRY_VERIFY(grab().pixelColor(0, height - 1) == bottom);

        const QImage image = grab();
        QCOMPARE(image.size(), QSize(width, height));

        // Columns left and right of every control, and the rows between the status text and
        // the buttons, where only the background shows.
        const int left = dialog.statusLabel()->geometry().left() - 1;
        const int right = dialog.statusLabel()->geometry().right() + 1;
        const int gapTop = dialog.statusLabel()->geometry().bottom() + 1;
        const int gapBottom = dialog.selectButton()->geometry().top() - 1;
        QVERIFY(left > 0 && right < width - 1 && gapTop <= gapBottom);

        QCOMPARE(image.pixelColor(0, 0), QColor(255, 255, 255));
        int darkest = 255;
        for (int y = 0; y < height; ++y) {
            for (const int x : {0, left, right, width - 1}) {
                const QColor pixel = image.pixelColor(x, y);
                const int grey = expected(y);
                QVERIFY2(pixel == QColor(grey, grey, grey),
                         qPrintable(QString("pixel (%1, %2) is %3, not grey %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(pixel.name())
                                        .arg(grey)));
                darkest = std::min(darkest, pixel.red());
            }
        }
        for (int y = gapTop; y <= gapBottom; ++y) {
            for (int x = 0; x < width; ++x) {
                QVERIFY2(image.pixelColor(x, y).red() == expected(y),
                         qPrintable(QString("gap pixel (%1, %2)").arg(x).arg(y)));
            }
        }
        QVERIFY(darkest >= 128);
        QVERIFY(darkest < 140);  // the bottom stripe is about mid-grey
        // The stripes change every 10 rows and only there.
        for (int y = 1; y < height; ++y) {
            const bool changed = image.pixelColor(0, y) != image.pixelColor(0, y - 1);
            if (changed) QCOMPARE(y % 10, 0);
        }
    }

    // On a real X server the window is on the screen while the probe runs, with the line that
    // says so drawn below the buttons.
    void shownWhileLookingForTheMeter() {
        WindowBench bench;
        UpdateDialog& dialog = bench.dialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy ended(&dialog, &UpdateDialog::probeEnded);
        dialog.lookForMeter();
        QVERIFY(dialog.probeInProgress());
        QCOMPARE(dialog.meterLabel()->text(), QString::fromUtf8("Looking for the meter\u2026"));
        dialog.repaint();
        const QImage image = dialog.grab().toImage();
        QCOMPARE(image.size(), dialog.size());
        // Text pixels in the meter line: darker than any stripe behind it.
        const QRect line = dialog.meterLabel()->geometry();
        int dark = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x)
                dark += image.pixelColor(x, y).red() < 100;
        }
        QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(dialog.meterLabel()->text(),
                 QString("Instrument found: USB0::0x3A5C::0x7730::KV23A17::INSTR"));
        QVERIFY(dialog.selectButton()->isEnabled());
    }
};

}  // namespace kelvara::testing

int main(int argc, char** argv) {
    const kelvara::testing::PrivateRuntimeDir runtime;
    QApplication application(argc, argv);
    kelvara::testing::WindowXvfbTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_xvfb_test.moc"
