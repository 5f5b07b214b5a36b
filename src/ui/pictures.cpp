/*
 * Paints small status pictures as vector shapes and wraps them as icons. DrawPicture() maps a
 * fixed drawing grid onto the target rectangle and DrawOnGrid() picks the shapes by index. Path
 * builders such as Diamond() only return outlines; Shape(), Stroke() and Mark() put them on the
 * painter, each setting its own pen and brush. The icon engine keeps just the index and draws on
 * request, straight to the painter or through a pixmap for the disabled look, so no bitmap is
 * stored here.
 */
#include "ui/pictures.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace ui {

namespace {

// The drawings use a 32 x 32 grid of their own and leave a margin of at
// least one unit, so the corners stay transparent.
const QColor kGreen(0x1E, 0xA0, 0x1E);
const QColor kRed(0xD8, 0x10, 0x10);
const QColor kYellow(0xFF, 0xD2, 0x00);
const QColor kBlue(0x18, 0x50, 0xE0);
const QColor kMagenta(0xD0, 0x20, 0xC0);
const QColor kWhite(Qt::white);
const QColor kInk(0x30, 0x20, 0x10);

// A body colour lit from the top left, with a darker outline.
void Fill(QPainter& p, const QColor& colour, const QRectF& bounds) {
    // The pen width below is in grid units and scales with the picture: drawn at 64 pixels, the
    // outline is 2 pixels thick.
    QLinearGradient g(bounds.topLeft(), bounds.bottomRight());
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(0.6, colour);
    g.setColorAt(1, colour.darker(125));
    p.setBrush(g);
    p.setPen(QPen(colour.darker(170), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void Shape(QPainter& p, const QPainterPath& path, const QColor& colour) {
    // The gradient spans this path's own bounds, so each small diamond or heart gets its own
    // highlight instead of a slice of one shared by the group.
    Fill(p, colour, path.boundingRect());
    p.drawPath(path);
}

// A line drawn on top of a body: the check mark, a face's mouth.
void Stroke(QPainter& p, const QPainterPath& path, const QColor& colour, qreal width) {
    // Shape() leaves its gradient brush on the painter; without this reset an open line such as
    // the mouth would be filled as an area.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void Mark(QPainter& p, const QPainterPath& path, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

// `r` is half the diagonal, not half a side: 14.5 around (16,16) reaches from 1.5 to 30.5 on both
// axes.
QPainterPath Diamond(QPointF c, qreal r) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.lineTo(c.x() + r, c.y());
    path.lineTo(c.x(), c.y() + r);
    path.lineTo(c.x() - r, c.y());
    path.closeSubpath();
    return path;
}

QPainterPath Disc(QPointF c, qreal r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

QPainterPath Square(const QRectF& r, qreal corner) {
    QPainterPath path;
    path.addRoundedRect(r, corner, corner);
    return path;
}

QPainterPath Octagon() {
    QPainterPath path;
    constexpr qreal kRadius = 14.5;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees puts flat sides at the top, bottom, left and right; the first
        // corner is near (29.4, 21.6).
        const qreal a = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
        const QPointF pt(16 + kRadius * std::cos(a), 16 + kRadius * std::sin(a));
        // The first corner must be a move, or the outline would begin with a line from (0,0).
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// A plus centred on (16,16), arms `half` long and `halfWidth` thick on each side.
QPainterPath Plus(qreal half, qreal halfWidth) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill); // the bars' overlap is filled, not a hole
    path.addRect(QRectF(16 - half, 16 - halfWidth, 2 * half, 2 * halfWidth));
    path.addRect(QRectF(16 - halfWidth, 16 - half, 2 * halfWidth, 2 * half));
    // Merging the bars into one outline keeps the pen in Shape() from drawing their inner edges
    // across the middle.
    return path.simplified();
}

QPainterPath Triangle() {
    QPainterPath path;
    path.moveTo(16, 3);
    path.lineTo(29.5, 28);
    path.lineTo(2.5, 28);
    path.closeSubpath();
    return path;
}

// Runs from the bottom tip up the left side to the notch, then down the mirrored right side. With
// `s` 7 and centre y 9.5 the tip is at 15.8 and the notch at 6.7.
QPainterPath Heart(QPointF c, qreal s) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() + 0.9 * s);
    path.cubicTo(c.x() - 1.5 * s, c.y() + 0.05 * s, c.x() - 0.95 * s, c.y() - 1.1 * s, c.x(),
                 c.y() - 0.4 * s);
    path.cubicTo(c.x() + 0.95 * s, c.y() - 1.1 * s, c.x() + 1.5 * s, c.y() + 0.05 * s, c.x(),
                 c.y() + 0.9 * s);
    path.closeSubpath();
    return path;
}

void Face(QPainter& p, const QColor& colour, bool smiling) {
    Shape(p, Disc({16, 16}, 14), colour);
    QPainterPath eyes;
    eyes.addEllipse(QPointF(11, 12.5), 1.9, 2.7);
    eyes.addEllipse(QPointF(21, 12.5), 1.9, 2.7);
    Mark(p, eyes, kInk);
    QPainterPath mouth;
    // Y grows downwards, so a control point below the ends gives a smile: ends at 19 and control
    // at 26.5 put the middle of the mouth at 22.75. The sad mouth has its middle at 21, above its
    // ends at 24.5.
    if (smiling) {
        mouth.moveTo(9.5, 19);
        mouth.quadTo(16, 26.5, 22.5, 19);
    } else {
        mouth.moveTo(10, 24.5);
        mouth.quadTo(16, 17.5, 22, 24.5);
    }
    Stroke(p, mouth, kInk, 2.2);
}

void DrawOnGrid(QPainter& p, int index) {
    // Index 13, for example, is odd and 13 / 2 is 6: the octagon in red. The faces and the groups
    // of small shapes choose their own colours instead of `body`.
    const bool alarm = index % 2 != 0;
    const QColor body = alarm ? kRed : kGreen;
    switch (index / 2) {
    case 0:
        Shape(p, Diamond({16, 16}, 14.5), body);
        break;
    case 1: {
        Shape(p, Disc({16, 16}, 14), body);
        if (alarm) {
            QPainterPath mark;
            // The bar ends at 19.5 and the dot starts at 21.8; as they do not overlap, the default
            // fill rule leaves no hole.
            mark.addRoundedRect(QRectF(14.2, 6.5, 3.6, 13), 1.8, 1.8);
            mark.addEllipse(QPointF(16, 24), 2.2, 2.2);
            Mark(p, mark, kWhite);
        } else {
            QPainterPath check;
            check.moveTo(8.5, 16.5);
            check.lineTo(13.5, 21.5);
            check.lineTo(23.5, 10.5);
            Stroke(p, check, kWhite, 3.6);
        }
        break;
    }
    case 2:
        Face(p, alarm ? kRed : kYellow, !alarm);
        break;
    case 3:
        Shape(p, Square(QRectF(4.5, 4.5, 23, 23), 2), body);
        break;
    case 4:
        Shape(p, Disc({16, 16}, 7.5), body);
        break;
    case 5:
        if (alarm) {
            Shape(p, Heart({9.5, 9.5}, 7), kRed);
            Shape(p, Heart({22.5, 9.5}, 7), kYellow);
            Shape(p, Heart({9.5, 22.5}, 7), kBlue);
            Shape(p, Heart({22.5, 22.5}, 7), kMagenta);
        } else {
            Shape(p, Diamond({9, 9.5}, 7), kRed);
            Shape(p, Diamond({23, 9.5}, 7), kBlue);
            Shape(p, Diamond({16, 22.5}, 7), kGreen);
        }
        break;
    case 6:
        Shape(p, Octagon(), body);
        break;
    case 7: {
        const QPainterPath plus = Plus(13, 4.5);
        // The transform called last acts first: the plus moves to the origin, turns by 45 degrees
        // and moves back, so it turns about its own centre.
        Shape(p,
              alarm ? QTransform().translate(16, 16).rotate(45).translate(-16, -16).map(plus)
                    : plus,
              body);
        break;
    }
    case 8: {
        Shape(p, Square(QRectF(3.5, 3.5, 25, 25), 3), body);
        QPainterPath sign;
        sign.setFillRule(Qt::WindingFill);
        sign.addRect(QRectF(8, 14, 16, 4));
        if (!alarm)
            sign.addRect(QRectF(14, 8, 4, 16));
        Mark(p, sign.simplified(), kWhite);
        break;
    }
    case 9:
        Shape(p, Triangle(), body);
        break;
    }
}

} // namespace

void DrawPicture(QPainter& painter, const QRectF& rect, int index) {
    if (index < 0 || index >= kPictureCount)
        return;
    // The caller gets its painter back with its transform, pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving before scaling keeps the offset in the caller's units; grid point (32,32) then lands
    // on the bottom right corner of `rect`. A rectangle that is not square stretches the picture.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / kPictureSize, rect.height() / kPictureSize);
    DrawOnGrid(painter, index);
    painter.restore();
}

QList<QIcon> ImL1() {
    QList<QIcon> list;
    for (int i = 0; i < kPictureCount; ++i)
        list.append(PictureIcon(i));
    return list;
}

QIcon PictureIcon(int index) {
    if (index < 0 || index >= kPictureCount)
        return QIcon();
    // The icon takes ownership of the engine.
    return QIcon(new PictureIconEngine(index));
}

void PictureIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State state) {
    // The largest centred square keeps the proportions: a 52 x 38 rectangle gives a side of 38,
    // starting 7 pixels in.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                        side, side);
    // The style greys a pixmap, not a painter, so this mode goes through pixmap(). At a device
    // pixel ratio of 1.5 a side of 32 needs 48 pixels; the ratio set on the result makes it count
    // as 32 again. The other modes are all drawn alike.
    if (mode == QIcon::Disabled) {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pix = pixmap((square.size() * dpr).toSize(), mode, state);
        pix.setDevicePixelRatio(dpr);
        painter->drawPixmap(square, pix, QRectF());
        return;
    }
    DrawPicture(*painter, square, m_index);
}

// `size` is in device pixels: QIcon asks for the size times the device pixel
// ratio, so the picture is drawn at the screen's full resolution.
QPixmap PictureIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
    QPixmap pix(size);
    // A new pixmap has undefined contents, and the drawing does not cover its corners.
    pix.fill(Qt::transparent);
    {
        // The block ends this painter before the pixmap is greyed or returned.
        QPainter p(&pix);
        const int side = std::min(size.width(), size.height());
        DrawPicture(p, QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side),
                    m_index);
    }
    if (mode == QIcon::Disabled) {
        // Only a QApplication has a style; under another application object, or none, the picture
        // comes back in full colour.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            pix = app->style()->generatedIconPixmap(mode, pix, &option);
        }
    }
    return pix;
}

// Names the design size only; paint() and pixmap() accept others.
QList<QSize> PictureIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    return {QSize(kPictureSize, kPictureSize)};
}

QIconEngine* PictureIconEngine::clone() const {
    return new PictureIconEngine(m_index);
}

// The same for every index: it names the kind of engine, not the picture.
QString PictureIconEngine::key() const {
    return QStringLiteral("lork-picture");
}

} // namespace ui
