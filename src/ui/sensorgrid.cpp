/*
 * Builds and updates a display-only grid of 16 sensor rows in two columns of eight, each column
 * under its own header. The constructor makes the widgets once, and MakeRow records those that
 * change in m_rows, at the sensor number less one. After that ShowPanels only rewrites their
 * colours, texts and pictures from the given state. The widgets belong to their Qt parents, so the
 * pointers in m_rows own nothing.
 */
#include "ui/sensorgrid.h"

#include "ui/pictures.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QToolButton>

namespace ui {

namespace {

constexpr int kRowsPerColumn = 8;
constexpr int kColumnWidth = 302;
constexpr int kColumnBorder = 8;
constexpr int kColumnHeight = 2 * kColumnBorder + 17 + kRowsPerColumn * 38; // 337
constexpr int kColumnTop = 7;  // below the frame's top line
constexpr int kColumnLeft = 3; // centres the two columns in the frame
constexpr QSize kHeaderSize(286, 17);
// Runs parallel to kSectionTitles, so both need the same number of entries. The sections add up to
// 284 of the header's 286 pixels.
constexpr int kSectionWidths[] = {132, 48, 56, 48};
constexpr const char* kSectionTitles[] = {"", QT_TRANSLATE_NOOP("ui::SensorGrid", "Изм"),
                                          QT_TRANSLATE_NOOP("ui::SensorGrid", "Сейчас"),
                                          QT_TRANSLATE_NOOP("ui::SensorGrid", "Макс")};
constexpr QSize kRowSize(286, 38);
// A row's controls stand in its client area, inside the 2-pixel border; so
// the buttons fall exactly under their header sections.
constexpr int kRowBorder = 2;
constexpr QRect kLabelRect(2, 10, 140, 13);
constexpr QRect kToolbarRect(128, 0, 160, 38);
// With the toolbar starting at 2 + 128 = 130 in the row, the buttons are centred at 156, 208 and
// 260, the same as the last three header sections.
constexpr QSize kButtonSize(52, 38);

// The toolkit's row colours on this platform: clBtnFace is the palette's
// Button role, clBtnShadow its Dark role (the role Qt's own Windows theme
// fills from the system's button shadow colour).
constexpr QPalette::ColorRole kBtnFace = QPalette::Button;
constexpr QPalette::ColorRole kBtnShadow = QPalette::Dark;

// No input anywhere in the grid, but nothing drawn as disabled either.
void TakeNoInput(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setFocusPolicy(Qt::NoFocus);
}

} // namespace

SensorGrid::SensorGrid(QWidget* parent) : QWidget(parent), m_pictures(ImL1()) {
    setFixedSize(kGridWidth, kGridHeight);

    m_groupBox = new QGroupBox(this);
    m_groupBox->setObjectName(QStringLiteral("GroupBox1"));
    m_groupBox->setGeometry(0, 0, kGridWidth, kGridHeight);

    MakeColumn(1, kColumnLeft);
    MakeColumn(1 + kRowsPerColumn, kColumnLeft + kColumnWidth);

    TakeNoInput(m_groupBox);
    // Mouse transparency covers child widgets too, but the focus policy does not, so every
    // descendant is set by itself. This has to follow MakeColumn, since widgets added later would
    // be missed.
    for (QWidget* w : m_groupBox->findChildren<QWidget*>())
        TakeNoInput(w);

    // Gives the rows a defined look before the first real state arrives; it needs m_rows filled by
    // the calls above.
    ShowPanels(alarms::SensorPanels());
}

QWidget* SensorGrid::MakeColumn(int first, int x) {
    auto* column = new QWidget(m_groupBox);
    column->setGeometry(x, kColumnTop, kColumnWidth, kColumnHeight);
    // The integer division turns the first sensor into the column number: 1 / 8 + 1 = 1 and 9 / 8
    // + 1 = 2.
    MakeHeader(column, first / kRowsPerColumn + 1);
    // Rows start below the border and the header, at 8 + 17 = 25; the eighth starts at 291 and
    // ends at 329, which leaves the 8-pixel border at the bottom.
    for (int i = 0; i < kRowsPerColumn; ++i)
        MakeRow(column, first + i, kColumnBorder + kHeaderSize.height() + i * kRowSize.height());
    return column;
}

QHeaderView* SensorGrid::MakeHeader(QWidget* column, int number) {
    // The column is the model's parent because a view does not take ownership of its model.
    auto* model = new QStandardItemModel(0, std::size(kSectionWidths), column);
    QStringList titles;
    for (const char* title : kSectionTitles)
        titles << (*title ? tr(title) : QString());
    model->setHorizontalHeaderLabels(titles);

    auto* header = new QHeaderView(Qt::Horizontal, column);
    header->setObjectName(QStringLiteral("HeaderControl%1").arg(number));
    // The sections exist only once the model is set, so this must come before resizeSection.
    header->setModel(model);
    header->setGeometry(QRect(QPoint(kColumnBorder, kColumnBorder), kHeaderSize));
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int i = 0; i < int(std::size(kSectionWidths)); ++i)
        header->resizeSection(i, kSectionWidths[i]);
    QFont bold;
    bold.setBold(true);
    header->setFont(bold);
    return header;
}

// `sensor` counts from 1 while m_rows counts from 0, so sensor 9, the first of the second column,
// fills m_rows[8].
void SensorGrid::MakeRow(QWidget* column, int sensor, int y) {
    Row& row = m_rows[sensor - 1];
    const QString n = QString::number(sensor);

    row.panel = new QFrame(column);
    row.panel->setObjectName(u'P' + n);
    row.panel->setGeometry(QRect(QPoint(kColumnBorder, y), kRowSize));
    row.panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    row.panel->setLineWidth(1);
    // Without this the background role that ShowPanels sets would not be painted.
    row.panel->setAutoFillBackground(true);
    row.panel->setForegroundRole(QPalette::WindowText); // a black border on either colour
    auto* client = new QWidget(row.panel);
    client->setGeometry(
        QRect(QPoint(0, 0), kRowSize).adjusted(kRowBorder, kRowBorder, -kRowBorder, -kRowBorder));

    row.label = new QLabel(client);
    row.label->setObjectName(u'L' + n);
    row.label->setGeometry(kLabelRect);
    row.label->setTextFormat(Qt::PlainText);
    row.label->setWordWrap(true);
    row.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Black on either row colour; left alone, Qt picks a colour contrasting
    // with the row's background role and writes white on the darker rows.
    row.label->setForegroundRole(QPalette::WindowText);
    QFont font(QStringLiteral("sans-serif"));
    font.setPixelSize(11);
    font.setBold(true);
    row.label->setFont(font);

    row.toolbar = new QWidget(client);
    row.toolbar->setObjectName(QStringLiteral("TB") + n);
    row.toolbar->setGeometry(kToolbarRect);

    // Sensor 16's "Сейчас" button carries its name in capitals.
    const QString names[] = {u'T' + n,
                             (sensor == 16 ? QStringLiteral("TT") : QStringLiteral("Tt")) + n,
                             QStringLiteral("ToolB") + n};
    // The order is that of the header titles: changed, now, maximum.
    QToolButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(row.toolbar);
        button->setObjectName(names[i]);
        button->setGeometry(QRect(QPoint(i * kButtonSize.width(), 0), kButtonSize));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(kPictureSize, kPictureSize));
        buttons[i] = button;
    }
    row.changed = buttons[0];
    row.now = buttons[1];
    row.max = buttons[2];
}

// Finds a control by its object name in any letter case, so "tt3" finds "Tt3"; null when nothing
// matches.
QWidget* SensorGrid::Control(const QString& name) const {
    // Columns and client areas have no object name, so an empty name would otherwise match one of
    // them.
    if (name.isEmpty())
        return nullptr;
    // The group box is tested by itself because findChildren does not return the widget it is
    // called on.
    if (m_groupBox->objectName().compare(name, Qt::CaseInsensitive) == 0)
        return m_groupBox;
    for (QWidget* w : m_groupBox->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

// Rewrites every row on each call and keeps nothing of the earlier state. Entry k of `panels`
// belongs to sensor k + 1, so it must hold at least as many rows as m_rows.
void SensorGrid::ShowPanels(const alarms::SensorPanels& panels) {
    const alarms::SensorPanels::Rows& shown = panels.RowsShown();
    for (std::size_t k = 0; k < m_rows.size(); ++k) {
        const alarms::SensorRow& state = shown[k];
        Row& row = m_rows[k];
        row.panel->setBackgroundRole(state.signalling ? kBtnFace : kBtnShadow);
        // Hides or shows all three buttons together; their pictures are still set below, so they
        // are current when the toolbar comes back.
        row.toolbar->setVisible(state.toolbarVisible);
        row.label->setText(state.label);
        row.label->setEnabled(state.labelEnabled);
        ShowPicture(row.changed, state.changedPicture);
        ShowPicture(row.now, state.nowPicture);
        ShowPicture(row.max, state.maxPicture);
    }
}

// An index outside the list, such as -1, sets a null icon, which also clears the picture shown
// before.
void SensorGrid::ShowPicture(QToolButton* button, int index) {
    button->setIcon(index >= 0 && index < m_pictures.size() ? m_pictures[index] : QIcon());
}

} // namespace ui
