#pragma once
// A flat button of the control bar: no frame until the mouse is over it, a
// glyph beside its caption, glyph and caption centred together. The glyph
// stands left of the caption or right of it; a caption's leading blanks keep
// their width, so "  Следующее" starts two blanks away from the button's left.

#include <QToolButton>

class QAction;

namespace ui {

class SpeedButton : public QToolButton {
  public:
    enum class GlyphSide { Left, Right };

    SpeedButton(const QString& caption, const QIcon& glyph, GlyphSide side, QWidget* parent);

    // A click triggers `action`, and the button is enabled while it is. The
    // button keeps its glyph, and its caption when it has one; a button
    // without a caption shows the action's.
    void BindTo(QAction* action);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    GlyphSide m_side;
};

} // namespace ui
