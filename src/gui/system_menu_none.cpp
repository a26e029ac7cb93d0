// SPDX-License-Identifier: Apache-2.0
// Platforms without a system menu that a program can extend (X11, Wayland, macOS).
#include "gui/system_menu.h"

namespace kelvara {

bool appendToSystemMenu(QWidget& /*window*/, const QString& /*itemText*/) {
    return false;
}

bool isAboutSystemCommand(const QByteArray& /*eventType*/, void* /*message*/) {
    return false;
}

}  // namespace kelvara
