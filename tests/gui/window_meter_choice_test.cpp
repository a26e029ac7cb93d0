// SPDX-License-Identifier: Apache-2.0
// The window's choice of meter before its first run: asked only when several meters are
// attached, by their resource names, as a person at the bench sees it.
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/meter_choice_dialog.h"

namespace kelvara::testing {
namespace {

// Two resource names in a fixed order: the first test picks index 1, so it expects the second name
// back, and the third test reuses the first name on its own.
const std::vector<std::string> kTwoMeters = {"USB0::0x3A5C::0x7730::KV23A17::INSTR",
                                             "USB0::0x3A5C::0x7730::KV99999::INSTR"};

// Runs `act` on the question once it shows, and records what it showed.
struct Person {
    // The fields are filled only when the timer finds an input dialog up, so `asked` staying false
    // means no question was shown.
    QString caption;
    QString question;
    QStringList offered;
    bool asked = false;

    // The zero-delay timer runs only once an event loop turns, which is inside the modal dialog's
    // own loop. So this must be called before `askWhichMeter`, and the Person must outlive the
    // timer because the lambda captures `this`.
    void answerWith(std::function<void(QInputDialog&)> act) {
        QTimer::singleShot(0, [this, act = std::move(act)] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // With no input dialog active, nothing is recorded and `act` never runs. The third
            // test relies on this.
            if (dialog == nullptr) return;
            asked = true;
            caption = dialog->windowTitle();
            question = dialog->labelText();
            offered = dialog->comboBoxItems();
            act(*dialog);
        });
    }
};

}  // namespace

class WindowMeterChoiceTest final : public QObject {
    Q_OBJECT

  private slots:
    // Picks the second entry by moving the combo box to index 1 before accepting, so the result
    // must follow the box's current item.
    void severalMetersAreOfferedByNameAndTheOnePickedIsChosen() {
        Person person;
        person.answerWith([](QInputDialog& dialog) {
            auto* box = dialog.findChild<QComboBox*>();
            QVERIFY(box != nullptr);
            box->setCurrentIndex(1);
            dialog.accept();
        });
        // With a null parent, the dialog's caption, label and items are all that is checked.
        const auto choice = askWhichMeter(kTwoMeters, nullptr);
        QVERIFY(person.asked);
        QCOMPARE(person.caption, QString("Choose the meter"));
        QCOMPARE(person.question,
                 QString("Several meters are attached. Which one do you want to update?"));
        QCOMPARE(person.offered, QStringList({"USB0::0x3A5C::0x7730::KV23A17::INSTR",
                                              "USB0::0x3A5C::0x7730::KV99999::INSTR"}));
        QVERIFY(choice.has_value());
        QCOMPARE(QString::fromStdString(choice->resource),
                 QString("USB0::0x3A5C::0x7730::KV99999::INSTR"));
    }

    void cancelledChoosesNothing() {
        Person person;
        // Rejecting must yield an empty optional, which is distinct from a value whose `made()` is
        // false.
        person.answerWith([](QInputDialog& dialog) { dialog.reject(); });
        QVERIFY(!askWhichMeter(kTwoMeters, nullptr).has_value());
        QVERIFY(person.asked);
    }

    void oneMeterOrNoneIsNotAskedAbout() {
        // The loop covers two cases, no meters and exactly one meter, each with a fresh Person.
        for (const auto& meters :
             {std::vector<std::string>{}, std::vector<std::string>{kTwoMeters.front()}}) {
            Person person;
            person.answerWith([](QInputDialog& dialog) { dialog.reject(); });
            const auto choice = askWhichMeter(meters, nullptr);
            // Without a question there is still a value, but `made()` reports that no choice was
            // taken.
            QVERIFY(choice.has_value());
            QVERIFY(!choice->made());
            // Draining events fires the queued timer while `person` is still in scope, so the
            // check below sees its early return.
            QCoreApplication::processEvents();  // the person's turn comes, and finds no question
            QVERIFY(!person.asked);
        }
    }
};

// Returns `qExec`'s exit status, which is nonzero when any slot failed.
int runWindowMeterChoiceTests(int argc, char** argv) {
    WindowMeterChoiceTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kelvara::testing

#include "window_meter_choice_test.moc"
