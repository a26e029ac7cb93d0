// SPDX-License-Identifier: Apache-2.0
#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace kelvara {

QFont dialogFont() {
    QFont font;
    // Qt tries Arial first, then Liberation Sans, which has the same character widths, so the
    // layouts keep their size.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSize(9);
    return font;
}

// The font is measured once here, so a later change to the widget's font does not change these
// units.
DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    averageCharWidth_ = metrics.averageCharWidth();
    charHeight_ = metrics.height();
}

}  // namespace kelvara
