#include "ui/sensordisplay.h"

#include "ui/glyphs.h"
#include "ui/sensorgrid.h"
#include "ui/speedbutton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>

namespace ui {

namespace {

// Design sizes, pixels.
constexpr int kGreyBorder = 6; // GreyPanel: border, then a lowered bevel
constexpr int kGreyInset = kGreyBorder + 1;
constexpr int kControlPanelHeight = 28;
constexpr int kCaptionHeight = 21; // Pan19, Pan20
constexpr int kMemoBorder = 6;     // Panel1: a raised bevel, then the border
constexpr int kMemoInset = 1 + kMemoBorder;
constexpr int kInnerWidth = app::kClientWidth - 2 * app::kAttBorder; // 624
constexpr QRect kPrevBtnRect(6, 3, 118, 22);
constexpr QRect kNextBtnRect(124, 3, 118, 22);
constexpr QRect kLabel1Rect(320, 5, 129, 20);
constexpr QRect kSoundSB1Rect(486, 3, 118, 22);
// Where the counter may widen to: between the buttons beside it, 4 pixels off.
constexpr int kCounterLeftmost = kNextBtnRect.right() + 1 + 4;
constexpr int kCounterRightmost = kSoundSB1Rect.left() - 1 - 4;
constexpr int kCounterPadding = 4; // each side of a text wider than the design width

QFont SansSerif(int pixels, bool bold) {
    QFont f(QStringLiteral("sans-serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A caption line above the grid: a raised panel with its text centred.
QLabel* CaptionLine(const char* name, int y, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(kGreyInset, y, SensorGrid::kGridWidth, kCaptionHeight);
    line->setFrameStyle(QFrame::Panel | QFrame::Raised);
    line->setAlignment(Qt::AlignCenter);
    line->setTextFormat(Qt::PlainText);
    line->setFont(SansSerif(13, true));
    return line;
}

} // namespace

AttentionFrame::AttentionFrame(QWidget* parent) : QWidget(parent), m_frameColour(Qt::red) {
    setObjectName(QStringLiteral("AttPanel"));
    setFixedSize(app::kClientWidth, app::kAttPanelHeight);

    // The sensor display: a 6-pixel border, a lowered bevel, and inside it
    // the control bar, the two caption lines and the grid, top to bottom.
    m_greyPanel = new QFrame(this);
    m_greyPanel->setObjectName(QStringLiteral("GreyPanel"));
    m_greyPanel->setGeometry(app::kAttBorder, app::kAttBorder, kInnerWidth, app::kGreyPanelHeight);
    m_greyPanel->setAutoFillBackground(true);
    m_greyPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_greyPanel->setFrameRect(
        m_greyPanel->rect().adjusted(kGreyBorder, kGreyBorder, -kGreyBorder, -kGreyBorder));

    auto* controlPanel = new QFrame(m_greyPanel);
    controlPanel->setObjectName(QStringLiteral("ControlPanel"));
    controlPanel->setGeometry(kGreyInset, kGreyInset, SensorGrid::kGridWidth, kControlPanelHeight);
    controlPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    controlPanel->setFont(SansSerif(10, true));

    m_prevBtn = new SpeedButton(QString(), TriangleGlyph(GlyphDirection::Left),
                                SpeedButton::GlyphSide::Left, controlPanel);
    m_prevBtn->setObjectName(QStringLiteral("PrevBtn"));
    m_prevBtn->setGeometry(kPrevBtnRect);
    m_nextBtn = new SpeedButton(QCoreApplication::translate("ui::AttentionFrame", "  Следующее"),
                                TriangleGlyph(GlyphDirection::Right), SpeedButton::GlyphSide::Right,
                                controlPanel);
    m_nextBtn->setObjectName(QStringLiteral("NextBtn"));
    m_nextBtn->setGeometry(kNextBtnRect);

    m_label1 = new QLabel(controlPanel);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(kLabel1Rect);
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setTextFormat(Qt::PlainText);
    m_label1->setAutoFillBackground(true);
    QPalette counter = m_label1->palette();
    counter.setColor(QPalette::Window, Qt::red);
    counter.setColor(QPalette::WindowText, Qt::black);
    m_label1->setPalette(counter);

    m_soundSB1 = new SpeedButton(QCoreApplication::translate("ui::AttentionFrame", " Остановить"),
                                 MutedBellGlyph(), SpeedButton::GlyphSide::Right, controlPanel);
    m_soundSB1->setObjectName(QStringLiteral("SoundSB1"));
    m_soundSB1->setGeometry(kSoundSB1Rect);
    m_soundSB1->setToolTip(
        QCoreApplication::translate("ui::AttentionFrame", "Остановить воспроизведение"));

    const int pan19Top = kGreyInset + kControlPanelHeight;
    m_pan19 = CaptionLine("Pan19", pan19Top, m_greyPanel);
    m_pan20 = CaptionLine("Pan20", pan19Top + kCaptionHeight, m_greyPanel);

    auto* panel2 = new QWidget(m_greyPanel);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setGeometry(kGreyInset, pan19Top + 2 * kCaptionHeight, SensorGrid::kGridWidth,
                        SensorGrid::kGridHeight);
    m_grid = new SensorGrid(panel2);

    // The memo panel: a raised bevel, a 6-pixel border, the memo filling it.
    m_panel1 = new QFrame(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setGeometry(app::kAttBorder, app::kAttBorder, kInnerWidth, app::kMemoPanelHeight);
    m_panel1->setAutoFillBackground(true);
    m_panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    m_memo = new QPlainTextEdit(m_panel1);
    m_memo->setObjectName(QStringLiteral("AttMemo"));
    m_memo->setGeometry(
        m_panel1->rect().adjusted(kMemoInset, kMemoInset, -kMemoInset, -kMemoInset));
    m_memo->setReadOnly(true);
    m_memo->setMaximumBlockCount(kMemoMaxLines);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); // a soft bevel
    // "Courier New" where it is installed, else a font with the same metrics.
    QFont fixed;
    fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("DejaVu Sans Mono")});
    fixed.setStyleHint(QFont::Monospace);
    fixed.setFixedPitch(true);
    fixed.setPixelSize(13);
    m_memo->setFont(fixed);
    QPalette memo = m_memo->palette();
    memo.setColor(QPalette::Base, memo.color(QPalette::Window)); // clMenu
    m_memo->setPalette(memo);

    Apply(app::Layout{});
}

void AttentionFrame::SetCounter(const QString& text) {
    m_label1->setText(text);
    // The design width holds counts of up to three digits; a longer text
    // widens the label about the same centre, so that it is never cut.
    const int needed = m_label1->fontMetrics().horizontalAdvance(text) + 2 * kCounterPadding;
    const int width =
        std::clamp(needed, kLabel1Rect.width(), kCounterRightmost - kCounterLeftmost + 1);
    QRect r(0, kLabel1Rect.y(), width, kLabel1Rect.height());
    r.moveLeft(kLabel1Rect.center().x() - (width - 1) / 2);
    if (r.left() < kCounterLeftmost)
        r.moveLeft(kCounterLeftmost);
    if (r.right() > kCounterRightmost)
        r.moveRight(kCounterRightmost);
    m_label1->setGeometry(r);
}

void AttentionFrame::Apply(const app::Layout& layout) {
    m_greyPanel->setVisible(layout.sensorDisplay);
    m_panel1->move(app::kAttBorder, layout.memoAtTop
                                        ? app::kAttBorder
                                        : height() - app::kAttBorder - app::kMemoPanelHeight);
    m_panel1->setVisible(layout.memoPanel);
}

void AttentionFrame::SetFrameColour(const QColor& colour) {
    m_frameColour = colour;
    if (InSight()) // otherwise the next paint shows it
        update();
}

void AttentionFrame::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_frameColour);
}

void AttentionFrame::AppendMemo(const QString& text) {
    QString lines = text;
    if (lines.endsWith(QStringLiteral("\r\n")))
        lines.chop(2);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_memo->appendPlainText(lines);
    m_memoHasLines = true;
}

void AttentionFrame::ClearMemo() {
    m_memo->clear();
    m_memoHasLines = false;
}

bool AttentionFrame::MemoHasLines() const {
    return m_memoHasLines;
}

} // namespace ui
