#pragma once
// The picture list ImL1: 20 pictures of 32 x 32 in ten pairs, the normal
// picture of a pair at an even index and its alarm picture right after it.
// The pictures are vector drawings made here, so they stay sharp at any size
// and device pixel ratio; outside the drawing they are transparent.
//
//   0 / 1   green diamond                 red diamond
//   2 / 3   green disc with a check mark  red disc with an exclamation mark
//   4 / 5   yellow smiling face           red sad face
//   6 / 7   green square                  red square
//   8 / 9   green dot                     red dot
//  10 / 11  three small diamonds          multicoloured hearts
//           (red, blue, green)
//  12 / 13  green octagon                 red octagon
//  14 / 15  green plus                    red cross
//  16 / 17  green square with plus        red square with minus
//  18 / 19  green triangle                red triangle
//
// Index -1 (and any index outside 0..19) is no picture.

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QRectF>

class QPainter;

namespace ui {

inline constexpr int kPictureCount = 20;
inline constexpr int kPictureSize = 32; // the list's design size, pixels

// Draws picture `index` scaled into `rect`; draws nothing for an index
// outside the list.
void DrawPicture(QPainter& painter, const QRectF& rect, int index);

// ImL1, by index.
QList<QIcon> ImL1();

// The icon of picture `index`; a null icon for an index outside the list.
QIcon PictureIcon(int index);

// Paints one picture of the list at whatever size is asked.
class PictureIconEngine : public QIconEngine {
  public:
    explicit PictureIconEngine(int index) : m_index(index) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override { return false; }

  private:
    int m_index;
};

} // namespace ui
