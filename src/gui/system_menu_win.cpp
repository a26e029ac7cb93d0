// SPDX-License-Identifier: Apache-2.0
// Windows: the window's own system menu, extended with GetSystemMenu and answered through
// WM_SYSCOMMAND.
#include <windows.h>

#include <string>

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "gui/system_menu.h"

namespace kelvara {

bool appendToSystemMenu(QWidget& window, const QString& itemText) {
    if (itemText.isEmpty()) return false;
    const auto handle = reinterpret_cast<HWND>(window.winId());
    HMENU menu = GetSystemMenu(handle, FALSE);
    if (menu == nullptr) return false;
    const std::wstring text = itemText.toStdWString();
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return AppendMenuW(menu, MF_STRING, kAboutSystemCommand, text.c_str()) != FALSE;
}

bool isAboutSystemCommand(const QByteArray& eventType, void* message) {
    if (eventType != "windows_generic_MSG" || message == nullptr) return false;
    const auto* msg = static_cast<const MSG*>(message);
    // The low four bits of a system command are the system's own; compare the rest.
    return msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kAboutSystemCommand;
}

}  // namespace kelvara
