/*
 * Paints a tool button by hand: the style supplies the face, while glyph and caption are placed as
 * one centred group. The size hint and the painting add up the same widths, so a change to one has
 * to be made in the other. Binding to an action runs both ways, with clicks going out and the
 * enabled state coming in.
 */
#include "ui/speedbutton.h"

#include "ui/glyphs.h"

#include <QAction>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace ui {

namespace {
constexpr int kSpacing = 4; // between glyph and caption
} // namespace

SpeedButton::SpeedButton(const QString& caption, const QIcon& glyph, GlyphSide side,
                         QWidget* parent)
    : QToolButton(parent), m_side(side) {
    setText(caption);
    setIcon(glyph);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setAutoRaise(true); // flat
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::NoFocus);
}

// The enabled state is copied once before connecting, because enabledChanged reports later changes
// and not the present state. A caption taken from the action is likewise a single copy.
void SpeedButton::BindTo(QAction* action) {
    if (text().isEmpty())
        setText(action->text());
    setEnabled(action->isEnabled());
    connect(action, &QAction::enabledChanged, this, &QWidget::setEnabled);
    connect(this, &QToolButton::clicked, action, &QAction::trigger);
}

QSize SpeedButton::sizeHint() const {
    // The extra 8 and 6 pixels leave 4 at each side and 3 above and below the centred content.
    return QSize(iconSize().width() + kSpacing + fontMetrics().horizontalAdvance(text()) + 8,
                 iconSize().height() + 6);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // The style draws the button's face only (raised while the mouse is over
    // it, sunken while pressed); glyph and caption are placed here.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);

    const bool down = opt.state & QStyle::State_Sunken;
    const QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatio(),
                                        isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = iconSize().width() + kSpacing + textWidth;
    // With width 100, a 16-pixel glyph and a 40-pixel caption, total is 60 and x is 20. Side Left
    // puts the glyph at 20 and the caption at 40; Right puts the caption at 20 and the glyph at
    // 64. A pressed button shifts both by one pixel.
    int x = (width() - total) / 2 + (down ? 1 : 0);
    const int y = (down ? 1 : 0);
    const QRect glyphRect(0, (height() - iconSize().height()) / 2 + y, iconSize().width(),
                          iconSize().height());
    QRect textRect(0, y, textWidth, height());
    if (m_side == GlyphSide::Left) {
        p.drawPixmap(glyphRect.translated(x, 0), glyph);
        textRect.moveLeft(x + iconSize().width() + kSpacing);
    } else {
        textRect.moveLeft(x);
        p.drawPixmap(glyphRect.translated(x + textWidth + kSpacing, 0), glyph);
    }
    p.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text(),
                   QPalette::ButtonText);
}

} // namespace ui
