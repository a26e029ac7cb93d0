// SPDX-License-Identifier: Apache-2.0
#include "gui/meter_choice_dialog.h"

#include <QInputDialog>
#include <QStringList>

#include "gui/window_texts.h"

namespace kelvara {

// With fewer than two meters nothing is asked and an empty choice comes back, which main keeps as
// the first meter found. A cancelled question gives nullopt, and main then ends without opening
// the window.
std::optional<MeterChoice> askWhichMeter(const std::vector<std::string>& meters, QWidget* owner) {
    if (meters.size() < 2) return MeterChoice{};
    QStringList names;
    for (const auto& meter : meters) names << QString::fromStdString(meter);
    QInputDialog dialog(owner);
    dialog.setWindowTitle(QString::fromUtf8(kChooseMeterCaption));
    dialog.setLabelText(QString::fromUtf8(kChooseMeterQuestion));
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    // The first meter in the list is offered, so accepting at once picks it. The combo box is not
    // editable, so the text read back is always one of the listed names.
    dialog.setTextValue(names.front());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    MeterChoice choice;
    // Only the resource name is filled in; the serial stays empty.
    choice.resource = dialog.textValue().toStdString();
    return choice;
}

}  // namespace kelvara
