// SPDX-License-Identifier: Apache-2.0
// The window's system menu (the menu under the window icon), where the platform has one that a
// program may extend. On X11 and Wayland the window manager owns that menu, so these do nothing
// there and the window offers the same item in its context menu and on F1.
#pragma once

class QByteArray;
class QString;
class QWidget;

namespace kelvara {

// The command id of the About item in the system menu.
inline constexpr unsigned kAboutSystemCommand = 0x10;

// Appends a separator and the item to the window's system menu. False where there is no such
// menu (then nothing was changed).
bool appendToSystemMenu(QWidget& window, const QString& itemText);

// True when a native event of the window is the choice of that item.
[[nodiscard]] bool isAboutSystemCommand(const QByteArray& eventType, void* message);

}  // namespace kelvara
