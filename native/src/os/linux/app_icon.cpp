/*
 * Draws the program's icon with QPainter at any square size, then gathers seven sizes of it into
 * one QIcon by calling draw_app_icon once per size.
 */
#include "os/linux/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace qm::os::linux_shell {

QImage draw_app_icon(int size) {
    // Painting happens on a premultiplied buffer, which is converted to straight RGBA only when
    // returned.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4f, 0x5b, 0xd5));
    // The corner radius is 22% of the side, so a 32-pixel icon gets corners of about 7 pixels.
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    // A quill's nib: a ring with a tail, in white.
    QPen pen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(s * 0.22, s * 0.2, s * 0.52, s * 0.52));
    painter.drawLine(QPointF(s * 0.6, s * 0.62), QPointF(s * 0.8, s * 0.82));
    painter.end();
    return image.convertToFormat(QImage::Format_RGBA8888);
}

QIcon app_icon() {
    QIcon icon;
    // Each size is drawn fresh rather than scaled, so thin strokes stay sharp at 16 pixels.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(draw_app_icon(size)));
    return icon;
}

}  // namespace qm::os::linux_shell
