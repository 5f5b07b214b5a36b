/*
 * Builds the modal dialog in which one modem model is picked. The constructor fills the list from
 * the catalogue, makes it large enough for its rows and lets the layout fix the dialog's size from
 * that. Closing only accepts or rejects; the choice itself stays in the list.
 */
#include "ui/modemdlg.h"

#include "config/modemcatalogue.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

// Measures the frame, title bar included, because QWidget::move places a window by its frame. With
// no screen at all the window stays where it is.
void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

TModemDlgForm::TModemDlgForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ModemDlgForm"));
    setWindowTitle(tr("Выбор типа используемого модема"));
    setModal(true);

    auto* text = new QLabel(tr("Выберите тип модема из предлагаемого списка. Если Ваш "
                               "модем в списке отсутствует, выберите наиболее "
                               "подходящий по своему усмотрению"),
                            this);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ModemListBox"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // FormCreate: the rows in table order, the first selected.
    for (const config::TModemData& row : config::ModemCatalogue())
        m_list->addItem(config::ModemShownName(row));
    m_list->setCurrentRow(0);
    // Every row shows whole, without scrolling.
    m_list->setMinimumWidth(m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    // Needs the rows already added, and takes row 0's height for all of them: 20 rows of 17 pixels
    // in a 1-pixel frame would give 342.
    m_list->setMinimumHeight(m_list->sizeHintForRow(0) * m_list->count() +
                             2 * m_list->frameWidth());
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept); // like "Готово"

    m_ok = new QPushButton(tr("Готово"), this);
    m_ok->setObjectName(QStringLiteral("OKBitBtn"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(tr("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBitBtn"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents
    // Keeps the wrapped text from making the dialog wider than the list asks for.
    text->setMaximumWidth(m_list->minimumWidth());
    // Reads m_openHelp when the key is used, so an opener set after construction still counts.
    AddHelpKey(*this, [this](const QUrl& url) { m_openHelp(url); });
}

// The base class goes first, as it may place the dialog by its parent; the centring then has the
// last word.
void TModemDlgForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

} // namespace ui
