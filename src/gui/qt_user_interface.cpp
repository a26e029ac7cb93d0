// SPDX-License-Identifier: Apache-2.0
#include "gui/qt_user_interface.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <utility>

#include "gui/update_dialog.h"

namespace kelvara {
namespace {

// The system's texts are 8-bit strings in the locale's encoding.
QString fromLocal(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A modal box owned by `owner` (none for the link's own warnings). Plain text: a reply from the
// meter or a file name must never be read as markup.
Answer runBox(QWidget* owner, QMessageBox::Icon icon, std::string_view text,
              std::string_view caption, QMessageBox::StandardButtons buttons,
              QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, boxCaption(caption), fromLocal(text), buttons, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

}  // namespace

QtUserInterface::QtUserInterface(UpdateDialog& dialog) : dialog_(dialog) {}

template <typename Work>
void QtUserInterface::onWindowThread(Work&& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The worker waits here until the window's thread has run the work. The window never
    // waits for the worker while a run is under way, so this cannot deadlock.
    QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

void QtUserInterface::setStatusText(std::string_view text) {
    const QString converted = fromLocal(text);
    onWindowThread([&] { dialog_.setStatusText(converted); });
}

void QtUserInterface::setSelectEnabled(bool enabled) {
    onWindowThread([&] { dialog_.setSelectWanted(enabled); });
}

void QtUserInterface::showOkBox(std::string_view text, std::string_view caption) {
    onWindowThread([&] {
        static_cast<void>(
            runBox(&dialog_, QMessageBox::NoIcon, text, caption, QMessageBox::Ok, QMessageBox::Ok));
    });
}

Answer QtUserInterface::askYesNo(std::string_view text, std::string_view caption,
                                 Answer defaultAnswer) {
    Answer answer = Answer::No;
    onWindowThread([&] {
        answer =
            runBox(&dialog_, QMessageBox::NoIcon, text, caption, QMessageBox::Yes | QMessageBox::No,
                   defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    });
    return answer;
}

std::optional<std::string> QtUserInterface::chooseFile(std::string_view filter) {
    std::optional<std::string> path;
    onWindowThread([&] {
        QFileDialog dialog(&dialog_);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Any name is accepted, also one of a file that does not exist: the workflow reports
        // a package it cannot open in its own words.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(fileDialogFilters(filter));
        // A package dropped on the window or named on the command line is chosen already;
        // the person still confirms it (or picks another) in the dialog.
        const QString preselected = dialog_.takePreselectedPackage();
        if (!preselected.isEmpty()) {
            const QFileInfo package(preselected);
            dialog.setDirectory(package.absolutePath());
            dialog.selectFile(package.fileName());
        }
        if (dialog.exec() != QDialog::Accepted) return;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty()) return;
        path = QFile::encodeName(chosen.first()).toStdString();
    });
    return path;
}

void QtUserInterface::showProgress(std::string_view processor, long framesDone, long framesTotal) {
    dialog_.progressFeed().post(processor, framesDone, framesTotal);
}

void QtUserInterface::showOwnerlessWarning(std::string_view text, std::string_view caption) {
    onWindowThread([&] {
        static_cast<void>(
            runBox(nullptr, QMessageBox::Warning, text, caption, QMessageBox::Ok, QMessageBox::Ok));
    });
}

QStringList fileDialogFilters(std::string_view filter) {
    const QStringList parts = fromLocal(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& label = parts[i];
        if (label.isEmpty()) break;  // the "||" that ends the list
        const QString patterns = QStringLiteral("(%1)").arg(
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
        filters << (label.endsWith(patterns) ? label : label + QLatin1Char(' ') + patterns);
    }
    return filters;
}

QString boxCaption(std::string_view caption) {
    return caption.empty() ? QCoreApplication::applicationName() : fromLocal(caption);
}

}  // namespace kelvara
