// SPDX-License-Identifier: Apache-2.0
#include "gui/program_icon.h"

#include <QString>

// The resource lives in a static library, whose initialiser the linker may drop unless someone
// names it; Q_INIT_RESOURCE must stand outside any namespace.
static void initialiseProgramResources() {
    Q_INIT_RESOURCE(kelvara);
}

namespace kelvara {

QIcon programIcon() {
    static const bool initialised = [] {
        initialiseProgramResources();
        return true;
    }();
    static_cast<void>(initialised);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/kelvara/kelvara-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace kelvara
