// SPDX-License-Identifier: Apache-2.0
// The window's arithmetic, apart from any widget: the background's grey levels, the progress
// line with its time left, the file dialog's filters, and the command line.
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <ctime>
#include <sstream>
#include <vector>

#include "gui/progress_line.h"
#include "gui/qt_user_interface.h"
#include "gui/striped_background.h"
#include "gui/update_dialog.h"
#include "gui/window_log.h"
#include "gui/window_options.h"

namespace kelvara::testing {

// qExec runs the private slots in declaration order. Each slot with a _data twin runs once per row
// that its twin adds.
class WindowLogicTest final : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives a stripe index k, a window height in pixels and the expected grey. For a 264
    // px window, the top stripe at k 0 is 255.
    void stripeGreyLevels_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("grey");
        QTest::newRow("top stripe is white") << 0 << 264 << 255;
        QTest::newRow("second stripe, quotient 4.81 truncated") << 1 << 264 << 251;
        QTest::newRow("last stripe of 264 px") << 26 << 264 << 130;
        QTest::newRow("last stripe of 120 px") << 11 << 120 << 139;
        QTest::newRow("last stripe of 11 px, cut to one row") << 1 << 11 << 140;
        QTest::newRow("last stripe of 1000 px") << 99 << 1000 << 130;
        QTest::newRow("last stripe of 1001 px, one row high") << 100 << 1001 << 129;
    }
    void stripeGreyLevels() {
        QFETCH(int, k);
        QFETCH(int, height);
        QFETCH(int, grey);
        QCOMPARE(stripeGrey(k, height), grey);
    }

    // Checks every stripe whose top row, 10·k, lies inside the window, for each height from 1 to
    // 2000. For height 11 that is k 0 and 1; for 1001 it is k 0 to 100. A failure message names
    // the height.
    void stripesNeverBelowMidGrey() {
        for (int height = 1; height <= 2000; ++height) {
            for (int k = 0; 10 * k < height; ++k) {
                QVERIFY2(stripeGrey(k, height) >= 128, qPrintable(QString::number(height)));
            }
        }
    }

    // The window's log passes every byte on unchanged and keeps lines as a terminal shows them.
    void windowLogKeepsTerminalLines() {
        StringConsoleLog next;
        WindowLog log(next);
        log.write("Erase OK!\nProgram Flash.....\n");
        log.write("\r0x000100");
        log.print("\r0x%06x", 0x200);
        WindowLog::News news = log.takeNews();
        QVERIFY(news.changed);
        QCOMPARE(news.ended, (std::vector<std::string>{"Erase OK!", "Program Flash....."}));
        QCOMPARE(news.open, std::string("0x000200"));

        // With nothing written since the last take, changed is false and nothing has ended, but
        // the open line is reported again.
        news = log.takeNews();
        QVERIFY(!news.changed);
        QVERIFY(news.ended.empty());
        QCOMPARE(news.open, std::string("0x000200"));

        // The leading \n closes the open line, so 0x000200 joins ended and the overwritten
        // 0x000100 never does.
        log.write("\nProgram Flash OK!\n");
        news = log.takeNews();
        QCOMPARE(news.ended, (std::vector<std::string>{"0x000200", "Program Flash OK!"}));
        QCOMPARE(news.open, std::string());
        QCOMPARE(next.text(), std::string("Erase OK!\nProgram Flash.....\n\r0x000100\r0x000200"
                                          "\nProgram Flash OK!\n"));

        // Four ended lines and a final newline split into five parts, the last one empty. Each
        // line is a 23-character time, two spaces and the text, hence 25 + length.
        const QStringList saved = QString::fromStdString(log.timestampedText()).split('\n');
        QCOMPARE(saved.size(), 5);
        QCOMPARE(saved.last(), QString());
        const QStringList texts{"Erase OK!", "Program Flash.....", "0x000200", "Program Flash OK!"};
        for (int i = 0; i < texts.size(); ++i) {
            QVERIFY2(saved[i].endsWith("  " + texts[i]), qPrintable(saved[i]));
            QCOMPARE(saved[i].size(), 25 + texts[i].size());
        }
    }

    // tm_isdst = -1 lets mktime decide on daylight saving itself, so the expected text holds in
    // any time zone. The 89 ms must appear as three digits, "089".
    void logTimes() {
        // 2026-03-04 05:06:07.089 in local time.
        std::tm local{};
        local.tm_year = 126;
        local.tm_mon = 2;
        local.tm_mday = 4;
        local.tm_hour = 5;
        local.tm_min = 6;
        local.tm_sec = 7;
        local.tm_isdst = -1;
        const auto time =
            WindowLog::Clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(89);
        QCOMPARE(QString::fromStdString(formatLogTime(time)), QString("2026-03-04 05:06:07.089"));
    }

    // A drop is taken only when it is exactly one local file whose name ends in .pak, in any
    // letter case. Any other case gives an empty path: another extension, two files, a web URL or
    // no URL at all.
    void droppedPackages_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("package");
        QTest::newRow("one package")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.pak")} << "/tmp/a.pak";
        QTest::newRow("any case") << QList<QUrl>{QUrl::fromLocalFile("/tmp/B.PAK")} << "/tmp/B.PAK";
        QTest::newRow("another kind") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.pak.txt")} << "";
        QTest::newRow("two packages")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.pak"), QUrl::fromLocalFile("/tmp/b.pak")}
            << "";
        QTest::newRow("not a local file") << QList<QUrl>{QUrl("https://example.org/a.pak")} << "";
        QTest::newRow("nothing") << QList<QUrl>{} << "";
    }
    void droppedPackages() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, package);
        QMimeData data;
        data.setUrls(urls);
        QCOMPARE(droppedPackage(data), package);
    }

    // Under 60 s, only seconds are shown. From 60 s, minutes are shown with two-digit seconds, and
    // from 3600 s, hours with two-digit minutes. 3·3600+7·60+59 = 11279 s shows "3 h 07 min": the
    // 59 s are dropped, not rounded up. A negative value shows as "0 s".
    void durations_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 s";
        QTest::newRow("under a minute") << qint64(59) << "59 s";
        QTest::newRow("a minute") << qint64(60) << "1 min 00 s";
        QTest::newRow("minutes") << qint64(125) << "2 min 05 s";
        QTest::newRow("an hour") << qint64(3600) << "1 h 00 min";
        QTest::newRow("hours") << qint64(3 * 3600 + 7 * 60 + 59) << "3 h 07 min";
        QTest::newRow("negative is none") << qint64(-5) << "0 s";
    }
    void durations() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formatDuration(seconds)), text);
    }

    // Each row feeds figures at times, then reads the line.
    void progressLine_data() {
        QTest::addColumn<QStringList>("processors");
        QTest::addColumn<QList<int>>("done");
        QTest::addColumn<QList<int>>("total");
        QTest::addColumn<QList<int>>("atMs");
        QTest::addColumn<QString>("line");
        QTest::newRow("first figures: no estimate yet")
            << QStringList{"LPC2148"} << QList<int>{0} << QList<int>{3000} << QList<int>{0}
            << "Programming LPC2148: frame 0 of 3000";
        QTest::newRow("100 frames a second, 2900 to go")
            << QStringList{"LPC2148", "LPC2148"} << QList<int>{0, 100} << QList<int>{3000, 3000}
            << QList<int>{0, 1000} << "Programming LPC2148: frame 100 of 3000, about 29 s left";
        QTest::newRow("minutes left, rounded up")
            << QStringList{"LPC2148", "LPC2148"} << QList<int>{10, 13} << QList<int>{3000, 3000}
            << QList<int>{500, 1500}
            << "Programming LPC2148: frame 13 of 3000, about 16 min 36 s left";
        QTest::newRow("a new processor starts a new estimate")
            << QStringList{"LPC2148", "LPC2148", "LPC2103"} << QList<int>{0, 3000, 5}
            << QList<int>{3000, 3000, 400} << QList<int>{0, 1000, 9000}
            << "Programming LPC2103: frame 5 of 400";
        QTest::newRow("a count that goes back starts a new estimate")
            << QStringList{"PANEL", "PANEL", "PANEL"} << QList<int>{0, 50, 10}
            << QList<int>{100, 100, 100} << QList<int>{0, 1000, 2000}
            << "Programming PANEL: frame 10 of 100";
        // When done equals total, the wording turns to "Programmed". A done above the total is
        // held to the total, so 9 of 4 reads 4 of 4.
        QTest::newRow("the last frame in")
            << QStringList{"PANEL", "PANEL"} << QList<int>{0, 2} << QList<int>{2, 2}
            << QList<int>{0, 10} << "Programmed PANEL: 2 of 2 frames";
        QTest::newRow("figures out of range are held to it")
            << QStringList{"LPC2103"} << QList<int>{9} << QList<int>{4} << QList<int>{0}
            << "Programmed LPC2103: 4 of 4 frames";
        // The name is shown as given and never used as a format string.
        QTest::newRow("a per cent sign in a name is shown as it is")
            << QStringList{"P%1%s"} << QList<int>{1} << QList<int>{2} << QList<int>{0}
            << "Programming P%1%s: frame 1 of 2";
    }
    // All rows feed one estimate in order, with times in milliseconds.
    void progressLine() {
        QFETCH(QStringList, processors);
        QFETCH(QList<int>, done);
        QFETCH(QList<int>, total);
        QFETCH(QList<int>, atMs);
        QFETCH(QString, line);
        ProgressEstimate estimate;
        for (qsizetype i = 0; i < processors.size(); ++i) {
            estimate.update(processors[i].toStdString(), done[i], total[i], atMs[i]);
        }
        QCOMPARE(QString::fromStdString(kelvara::progressLine(estimate)), line);
    }

    // Before any update there are no figures, so the line is empty and there is no time left.
    void progressLineEmptyBeforeFigures() {
        ProgressEstimate estimate;
        QVERIFY(!estimate.hasFigures());
        QCOMPARE(kelvara::progressLine(estimate), std::string());
        QVERIFY(!estimate.secondsLeft().has_value());
    }

    // The input is label|patterns pairs ending in "||". The ';' between patterns becomes a space.
    // A label that lacks its patterns gets them appended, so "Packages" with *.pak;*.bin becomes
    // "Packages (*.pak *.bin)". A label with no patterns is dropped.
    void fileDialogFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("the update files")
            << "DMM Update Files (*.pak)|*.pak||" << QStringList{"DMM Update Files (*.pak)"};
        QTest::newRow("label without its patterns")
            << "Packages|*.pak;*.bin||" << QStringList{"Packages (*.pak *.bin)"};
        QTest::newRow("two filters") << "DMM Update Files (*.pak)|*.pak|All Files (*.*)|*.*||"
                                     << QStringList{"DMM Update Files (*.pak)", "All Files (*.*)"};
        QTest::newRow("none") << "" << QStringList{};
        QTest::newRow("a label without patterns is dropped") << "Lonely" << QStringList{};
    }
    void fileDialogFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, filters);
        QCOMPARE(kelvara::fileDialogFilters(filter.toStdString()), filters);
    }

    // Read twice: leniently before the toolkit starts (its own options pass), strictly after.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("leaveUnknown");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("visa");
        QTest::addColumn<QString>("package");
        QTest::newRow("nothing") << QStringList{} << false << false << 0 << ""
                                 << "";
        QTest::newRow("a backend")
            << QStringList{"--visa", "sim:meter.json"} << false << false << 0 << "sim:meter.json"
            << "";
        QTest::newRow("help") << QStringList{"--help"} << true << true << 0 << ""
                              << "";
        QTest::newRow("toolkit option, lenient")
            << QStringList{"-platform", "offscreen", "--visa", "sim"} << true << false << 0 << "sim"
            << "";
        QTest::newRow("unknown option, strict")
            << QStringList{"--bogus"} << false << true << 2 << ""
            << "";
        QTest::newRow("missing value") << QStringList{"--visa"} << false << true << 2 << ""
                                       << "";
        QTest::newRow("a package, as the file manager opens it")
            << QStringList{"/home/tech/Downloads/dmm 1.04.pak"} << false << false << 0 << ""
            << "/home/tech/Downloads/dmm 1.04.pak";
        QTest::newRow("a backend and a package")
            << QStringList{"--visa", "sim", "new.pak"} << false << false << 0 << "sim"
            << "new.pak";
        QTest::newRow("two packages, strict")
            << QStringList{"a.pak", "b.pak"} << false << true << 2 << ""
            << "";
    }
    // argv is built after words is complete, so the c_str pointers stay valid. The package is only
    // compared when the program would go on.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, leaveUnknown);
        QFETCH(bool, done);
        QFETCH(int, exitCode);
        QFETCH(QString, visa);
        QFETCH(QString, package);
        std::vector<std::string> words{"kelvara"};
        for (const QString& argument : arguments) words.push_back(argument.toStdString());
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        std::ostringstream out;
        std::ostringstream err;
        const WindowOptions options =
            readWindowOptions(static_cast<int>(argv.size()), argv.data(), leaveUnknown, out, err);
        QCOMPARE(options.done, done);
        QCOMPARE(options.exitCode, exitCode);
        QCOMPARE(QString::fromStdString(options.visa), visa);
        if (!done) QCOMPARE(QString::fromStdString(options.packagePath), package);
        if (arguments == QStringList{"--help"}) {
            QVERIFY(out.str().find("Usage: kelvara [OPTIONS]") != std::string::npos);
        }
        // Every failing row must also explain itself on err.
        if (exitCode == 2) QVERIFY(!err.str().empty());
    }

    // --version names the program, its version and its licence, before the toolkit starts.
    void versionNamesTheLicence() {
        const char* argv[] = {"kelvara", "--version"};
        std::ostringstream out;
        std::ostringstream err;
        const WindowOptions options = readWindowOptions(2, argv, true, out, err);
        QVERIFY(options.done);
        QCOMPARE(options.exitCode, 0);
        QCOMPARE(QString::fromStdString(out.str()),
                 QString("kelvara 1.03\n"
                         "Copyright 2026 The Kelvara developers.\n"
                         "Licensed under the Apache License, Version 2.0 (SPDX: Apache-2.0); see "
                         "LICENSE or\n"
                         "https://www.apache.org/licenses/LICENSE-2.0\n"));
    }
};

// qExec returns 0 when every test passes and nonzero otherwise.
int runWindowLogicTests(int argc, char** argv) {
    WindowLogicTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "window_logic_test.moc"
