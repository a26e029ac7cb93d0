// SPDX-License-Identifier: Apache-2.0
// Dialog units: the window's layout is given in units of the dialog font, so that it grows with
// the font instead of being fixed in pixels. A horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace kelvara {

// The font of the window and the About box: Arial 9 point, or its metric twin Liberation Sans
// where Arial is not installed, so that the layout keeps its proportions.
[[nodiscard]] QFont dialogFont();

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    [[nodiscard]] int x(int units) const { return units * averageCharWidth_ / 4; }
    [[nodiscard]] int y(int units) const { return units * charHeight_ / 8; }
    [[nodiscard]] QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    [[nodiscard]] QSize size(int width, int height) const { return {x(width), y(height)}; }

    [[nodiscard]] int averageCharWidth() const { return averageCharWidth_; }
    [[nodiscard]] int charHeight() const { return charHeight_; }

  private:
    int averageCharWidth_;
    int charHeight_;
};

}  // namespace kelvara
