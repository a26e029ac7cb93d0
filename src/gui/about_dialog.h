// SPDX-License-Identifier: Apache-2.0
// The About box: the icon, the version line, the licence line under it and one "Exit" button
// that closes only the box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvara {

class AboutDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent = nullptr);

    [[nodiscard]] QLabel* iconLabel() const { return icon_; }
    [[nodiscard]] QLabel* versionLabel() const { return version_; }
    [[nodiscard]] QLabel* licenceLabel() const { return licence_; }
    [[nodiscard]] QPushButton* exitButton() const { return exit_; }

  private:
    QLabel* icon_;
    QLabel* version_;
    QLabel* licence_;
    QPushButton* exit_;
};

}  // namespace kelvara
