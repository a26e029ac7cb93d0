// SPDX-License-Identifier: Apache-2.0
// The main window's background: horizontal stripes 10 pixels high, white at the top and
// darkening evenly towards the bottom, never below mid-grey.
#pragma once

class QPainter;
class QRect;

namespace kelvara {

inline constexpr int kStripeHeight = 10;

// The grey level (red = green = blue) of stripe k in a client area `height` pixels high:
// 255 - 1270·k / height, the quotient truncated. Stripes exist only while 10·k < height, which
// keeps the level above 127.
[[nodiscard]] constexpr int stripeGrey(int k, int height) {
    return 255 - static_cast<int>(1270LL * k / height);
}

// Fills the whole client rectangle with the stripes; the last one may be cut off.
void paintStripes(QPainter& painter, const QRect& clientRect);

}  // namespace kelvara
