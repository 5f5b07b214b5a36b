#pragma once
// The main window's client area: the attention frame AttPanel (640 x 537)
// whose 8-pixel border is the coloured frame that flashes, and in it
//   GreyPanel     the sensor display, at the frame's top:
//     ControlPanel  the control bar: PrevBtn, NextBtn, the counter Label1,
//                   SoundSB1
//     Pan19         the exchange of the message on show
//     Pan20         when it was received
//     Panel2        the sensor grid
//   Panel1        the memo panel holding AttMemo, the report texts; at the
//                 frame's top when the sensor display is hidden, else at its
//                 bottom
// The window shows as much of the frame as its client height allows; the
// frame keeps its size and is cut off below.
//
// It draws and nothing else: the window connects the buttons and decides
// the layout and the colours.

#include "app/mainrules.h"

#include <QWidget>

class QLabel;
class QFrame;
class QPlainTextEdit;

namespace ui {

class SensorGrid;
class SpeedButton;

class AttentionFrame : public QWidget {
  public:
    explicit AttentionFrame(QWidget* parent);

    // Shows and places the sensor display and the memo panel.
    void Apply(const app::Layout& layout);
    // The colour of the 8-pixel frame; redrawn at once only while in sight.
    void SetFrameColour(const QColor& colour);
    QColor FrameColour() const { return m_frameColour; }
    // Some of the frame can be seen: the window is shown and shows more than
    // its menu bar.
    bool InSight() const { return !visibleRegion().isEmpty(); }

    // The memo: `text` is one line or several, each ended by CR LF (the
    // last one may lack it); every line becomes a line of the memo. The memo
    // keeps the last kMemoMaxLines lines (some 400 reports): the station runs
    // for months, and every report is in the report file as well.
    void AppendMemo(const QString& text);
    static constexpr int kMemoMaxLines = 10000;
    void ClearMemo();
    bool MemoHasLines() const;

    QFrame* GreyPanel() const { return m_greyPanel; }
    QFrame* Panel1() const { return m_panel1; }
    QLabel* Pan19() const { return m_pan19; }
    QLabel* Pan20() const { return m_pan20; }
    QLabel* Label1() const { return m_label1; }
    // The counter's text, its label widened when the text needs it.
    void SetCounter(const QString& text);
    SensorGrid* Grid() const { return m_grid; }
    QPlainTextEdit* AttMemo() const { return m_memo; }
    SpeedButton* PrevBtn() const { return m_prevBtn; }
    SpeedButton* NextBtn() const { return m_nextBtn; }
    SpeedButton* SoundSB1() const { return m_soundSB1; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFrame* m_greyPanel;
    QFrame* m_panel1;
    QLabel* m_pan19;
    QLabel* m_pan20;
    QLabel* m_label1;
    SensorGrid* m_grid;
    QPlainTextEdit* m_memo;
    SpeedButton* m_prevBtn;
    SpeedButton* m_nextBtn;
    SpeedButton* m_soundSB1;
    QColor m_frameColour;
    bool m_memoHasLines = false; // an empty line is a line too
};

} // namespace ui
