// SPDX-License-Identifier: Apache-2.0
#include "gui/striped_background.h"

#include <QColor>
#include <QPainter>
#include <QRect>

namespace kelvara {

void paintStripes(QPainter& painter, const QRect& clientRect) {
    const int height = clientRect.height();
    // The loop runs while the stripe's top is still inside the area. With height 151, stripes 0 to
    // 15 are drawn, and the last one starts at 150 and reaches past the bottom. Its grey is 255 -
    // 19050/151 = 129.
    for (int k = 0; kStripeHeight * k < height; ++k) {
        const int grey = stripeGrey(k, height);
        painter.fillRect(QRect(clientRect.left(), clientRect.top() + kStripeHeight * k,
                               clientRect.width(), kStripeHeight),
                         QColor(grey, grey, grey));
    }
}

}  // namespace kelvara
