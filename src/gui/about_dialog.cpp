// SPDX-License-Identifier: Apache-2.0
#include "gui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "gui/dialog_units.h"
#include "gui/program_icon.h"
#include "gui/window_texts.h"

namespace kelvara {
namespace {

// The box's only button carries the dialog's OK command, so it ends the box with that result.
constexpr int kAboutExitId = 1;

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      icon_(new QLabel(this)),
      version_(new QLabel(QString::fromUtf8(kAboutVersionLine), this)),
      licence_(new QLabel(QString::fromUtf8(kAboutLicenceLine), this)),
      exit_(new QPushButton(QString::fromUtf8(kExitLabel), this)) {
    setFont(dialogFont());
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setWindowIcon(programIcon());
    setModal(true);

    const DialogUnits units(font());
    setFixedSize(units.size(235, 55));

    icon_->setObjectName(QStringLiteral("aboutIcon"));
    icon_->setGeometry(units.rect(11, 17, 21, 20));
    icon_->setPixmap(programIcon().pixmap(icon_->size().boundedTo(QSize(32, 32))));
    icon_->setAlignment(Qt::AlignCenter);

    version_->setObjectName(QStringLiteral("aboutVersion"));
    version_->setGeometry(units.rect(40, 10, 119, 8));

    // Below the version line, in the box's free lower half; the box keeps its size.
    licence_->setObjectName(QStringLiteral("aboutLicence"));
    licence_->setGeometry(units.rect(40, 26, 135, 8));

    exit_->setObjectName(QStringLiteral("aboutExit"));
    exit_->setProperty("controlId", kAboutExitId);
    exit_->setGeometry(units.rect(178, 7, 50, 14));
    exit_->setDefault(true);
    connect(exit_, &QPushButton::clicked, this, [this] { done(kAboutExitId); });
}

}  // namespace kelvara
