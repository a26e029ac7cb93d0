// SPDX-License-Identifier: Apache-2.0
// Draws the program icon: a bench multimeter with an arrow into its display, the firmware
// going in. Run at build time; writes kelvara-<size>.png for each size asked for, so the tree
// holds the drawing instead of binary images.
//
//   kelvara_icon_maker OUTPUT_DIR SIZE...
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

// The drawing, on a 256 × 256 canvas.
void drawMeter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);

    // Rubber bumper and body.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0xA9, 0x00));
    painter.drawRoundedRect(QRectF(40, 8, 176, 240), 30, 30);
    painter.setBrush(QColor(0x2B, 0x3A, 0x4A));
    painter.drawRoundedRect(QRectF(54, 22, 148, 212), 18, 18);

    // Display.
    painter.setBrush(QColor(0xB8, 0xE0, 0xC8));
    painter.drawRoundedRect(QRectF(68, 36, 120, 70), 8, 8);

    // The arrow down into the display: new firmware arriving.
    painter.setBrush(QColor(0x1E, 0x6B, 0x3A));
    painter.drawRect(QRectF(118, 44, 20, 28));
    painter.drawPolygon(QPolygonF({QPointF(104, 70), QPointF(152, 70), QPointF(128, 98)}));

    // Rotary switch.
    painter.setBrush(QColor(0xD8, 0xDD, 0xE2));
    painter.drawEllipse(QPointF(128, 156), 38, 38);
    painter.setPen(QPen(QColor(0x2B, 0x3A, 0x4A), 10, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(128, 156), QPointF(128, 126));

    // Test lead sockets.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0x30, 0x30));
    painter.drawEllipse(QPointF(96, 214), 10, 10);
    painter.setBrush(QColor(0x10, 0x10, 0x10));
    painter.drawEllipse(QPointF(160, 214), 10, 10);
}

QImage renderIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(size / 256.0, size / 256.0);
    drawMeter(painter);
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QDir outputDir(QString::fromLocal8Bit(argv[1]));
    if (!outputDir.exists() && !QDir().mkpath(outputDir.path())) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
            return 2;
        }
        const QString path = outputDir.filePath(QStringLiteral("kelvara-%1.png").arg(size));
        if (!renderIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
