/*
 * Paints the button icons at run time. Both public functions hand a drawing routine to one helper,
 * which runs it once per pixel ratio and collects the resulting pixmaps in a single icon. The
 * routines therefore hold only shapes and colours and know nothing of resolution.
 */
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace ui {

namespace {

// `draw` paints in the 16 x 16 design square; the icon holds it at 1x and 2x.
QIcon Glyph(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int ratio : {1, 2}) {
        QPixmap pix(kGlyphSize * ratio, kGlyphSize * ratio);
        // At ratio 2 the pixmap has 32 x 32 pixels, yet the painter still counts 16 units a side,
        // so the same coordinates fit both sizes.
        pix.setDevicePixelRatio(ratio);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        // Painting must be finished before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pix);
    }
    return icon;
}

} // namespace

QIcon TriangleGlyph(GlyphDirection direction) {
    return Glyph([direction](QPainter& p) {
        QPolygonF triangle;
        // The two shapes mirror each other about x = 8: 3 and 13 change places.
        if (direction == GlyphDirection::Left)
            triangle << QPointF(3, 8) << QPointF(13, 2) << QPointF(13, 14);
        else
            triangle << QPointF(13, 8) << QPointF(3, 2) << QPointF(3, 14);
        p.setPen(QPen(QColor(0, 0x60, 0), 1));
        p.setBrush(QColor(0, 0xC0, 0));
        p.drawPolygon(triangle);
    });
}

QIcon MutedBellGlyph() {
    return Glyph([](QPainter& p) {
        QPainterPath bell;
        bell.moveTo(8, 2);
        bell.cubicTo(4.5, 2, 4.5, 6.5, 4.5, 9);
        bell.lineTo(3, 12);
        bell.lineTo(13, 12);
        bell.lineTo(11.5, 9);
        bell.cubicTo(11.5, 6.5, 11.5, 2, 8, 2);
        p.setPen(QPen(QColor(0x80, 0x60, 0), 1));
        p.setBrush(QColor(0xFF, 0xD0, 0x20));
        p.drawPath(bell);
        p.drawEllipse(QPointF(8, 13.5), 1.5, 1.5);
        // The stroke through it.
        p.setPen(QPen(QColor(0xD0, 0, 0), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
    });
}

} // namespace ui
