/*
 * Builds the settings dialog's pages in code and carries the settings from the station to the
 * boxes and back. FormActivate turns the station's lines into m_choices, ChooseLine and ShowLine
 * put one choice into the boxes, and ReadLine takes it out again. The boxes hold the edits of line
 * m_line alone, so code that shows another line first stores ReadLine() in m_choices[m_line],
 * unless that line is being removed. OKBitBtnClick hands the choices and then the notification
 * settings to the station. Attach has to come before Execute, or the controls are not refilled and
 * "Готово" does nothing.
 */
#include "ui/configdlg.h"

#include "app/station.h"
#include "config/modemcatalogue.h"
#include "ui/errorbox.h"
#include "ui/modemdlg.h"
#include "ui/pictures.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace ui {

using config::ConfigControl;

namespace {

// The length limit of an edit box is for typing: a longer text from the
// settings is shown whole and stored unchanged unless the operator edits it.
constexpr const char* kLimit = "LengthLimit";

// The number of the notification test whose outcome the label shows.
constexpr const char* kNotifyRun = "NotifyRun";

// The limit is raised before the text is set, because QLineEdit cuts a text to its maximum length.
// With a limit of 20, a text of 26 characters gives max(20, 26) = 26 and stays whole; a text of 5
// set later brings the limit back to 20. That is why the limit is read from the property and not
// from maxLength(), which may have been raised.
void SetEditText(QLineEdit* e, const QString& text) {
    e->setMaxLength(std::max(e->property(kLimit).toInt(), int(text.size())));
    e->setText(text);
}

// The help topic of a control: F1 opens the manual at it (ui/help.h).
void SetHelpContext(QWidget* w, int context) {
    w->setProperty("HelpContext", context);
}

// The open list of `box` as wide as its longest item, whatever the width of
// the closed box (a /dev/serial/by-id/... name is long), and each item's whole
// text its tooltip.
void ShowWholeItems(QComboBox* box) {
    // Measures the items present now, so it has to be called again after each refill of the box.
    QAbstractItemView* list = box->view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        box->setItemData(i, text, Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The item's own margins, the frame and a vertical scroll bar.
    const int extra = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
                      2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 16;
    list->setMinimumWidth(widest + extra);
}

QToolButton* NewPreviewButton(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(kPictureSize, kPictureSize));
    b->setAutoRaise(true);
    return b;
}

} // namespace

TConfigDlg::TConfigDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ConfigDlg"));
    setWindowTitle(tr("Настройка параметров"));
    setModal(true);
    m_modemDlg = new TModemDlgForm(this);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(NewModemPage(), tr(" Модем автономной аварийной сигнализации "));
    m_pages->addTab(NewInterfacePage(), tr("Интерфейс"));
    m_pages->addTab(NewNotifyPage(), tr("Оповещение"));

    m_ok = new QPushButton(tr("Готово"), this);
    m_ok->setObjectName(QStringLiteral("OKBitBtn"));
    // Enter presses this button from the edit boxes too. The dialog's other push buttons have
    // autoDefault off, so that they do not become the default when they get the focus.
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    SetHelpContext(m_ok, 21017);
    connect(m_ok, &QPushButton::clicked, this, &TConfigDlg::OKBitBtnClick);
    m_close = new QPushButton(tr("Отмена"), this);
    m_close->setObjectName(QStringLiteral("CloseBitBtn"));
    m_close->setAutoDefault(false);
    SetHelpContext(m_close, 21018);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject); // Esc does the same

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // One empty choice, so that m_choices[m_line] exists before the first FormActivate. ChooseLine
    // writes into the line list, the port, speed and modem boxes and the line buttons, so the
    // modem page must be built by now.
    m_choices.resize(1);
    ChooseLine(0);
    // m_openHelp is read when the key is pressed, so an opener set later by SetHelpOpener is used
    // without adding the key again.
    AddHelpKey(*this, [this](const QUrl& url) { m_openHelp(url); });
}

TConfigDlg::~TConfigDlg() = default;

// The box is made without a parent: the caller must put it into a layout or give it one. Its entry
// in m_edits is how ShowLine, ReadLine and the catalogue find it later.
QLineEdit* TConfigDlg::NewEdit(const config::ModemStringRec& s) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(s.objectName));
    e->setMaxLength(s.maxLength);
    e->setProperty(kLimit, s.maxLength);
    SetHelpContext(e, s.help);
    m_edits[s.control] = e;
    return e;
}

QWidget* TConfigDlg::NewModemPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ModemPage"));

    m_lineBox = new QComboBox(page);
    m_lineBox->setObjectName(QStringLiteral("LineComboBox"));
    m_lineBox->setEditable(false);
    // This signal also comes when the program changes the index, which is why ChooseLine blocks it
    // while it refills the list.
    connect(m_lineBox, &QComboBox::currentIndexChanged, this, &TConfigDlg::LineComboBoxChange);
    m_addLine = new QPushButton(tr("Добавить линию"), page);
    m_addLine->setObjectName(QStringLiteral("AddLineButton"));
    m_addLine->setAutoDefault(false);
    connect(m_addLine, &QPushButton::clicked, this, &TConfigDlg::AddLineButtonClick);
    m_removeLine = new QPushButton(tr("Удалить линию"), page);
    m_removeLine->setObjectName(QStringLiteral("RemoveLineButton"));
    m_removeLine->setAutoDefault(false);
    connect(m_removeLine, &QPushButton::clicked, this, &TConfigDlg::RemoveLineButtonClick);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(m_lineBox);
    lineRow->addWidget(m_addLine);
    lineRow->addWidget(m_removeLine);
    lineRow->addStretch();

    m_port = new QComboBox(page);
    m_port->setObjectName(QStringLiteral("PortComboBox"));
    m_port->setEditable(false);
    // The closed box takes its width from this length and not from its items, so a long port name
    // does not widen the dialog; ShowWholeItems widens the open list instead.
    m_port->setMinimumContentsLength(14);
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SetHelpContext(m_port, 21001);
    m_baud = new QComboBox(page);
    m_baud->setObjectName(QStringLiteral("BaudComboBox"));
    m_baud->setEditable(false);
    SetHelpContext(m_baud, 21002);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(tr("Порт"), page));
    portRow->addWidget(m_port);
    portRow->addSpacing(16);
    portRow->addWidget(new QLabel(tr("Скорость обмена по порту, бит/с"), page));
    portRow->addWidget(m_baud);
    portRow->addStretch();

    // The commands to the modem on the left, its messages on the right; the
    // hidden box is not in either, and only the modem catalogue writes into it.
    const int charWidth = fontMetrics().horizontalAdvance(u'W');
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    for (const config::ModemStringRec* s :
         config::ModemStringsBy(&config::ModemStringRec::shownAt)) {
        QLineEdit* e = NewEdit(*s);
        if (s->column == config::EditColumn::Hidden) {
            // No layout adopts this box, so the page is made its parent by hand; otherwise it
            // would be a separate window that nobody deletes. It stays in m_edits, so Edit() still
            // finds it.
            e->setParent(page);
            e->hide();
            continue;
        }
        // Three quarters of a "W" for each character, plus 12 pixels. The division comes after the
        // multiplications so that rounding costs less than a pixel: a "W" of 11 pixels and a width
        // of 10 give 330 / 4 = 82, and 94 in all.
        e->setFixedWidth(charWidth * s->width * 3 / 4 + 12);
        (s->column == config::EditColumn::Commands ? left : right)
            ->addRow(config::ModemStringLabel(*s), e);
    }

    m_modemCreate =
        new QPushButton(tr("Создать типичный набор строк управления и сообщений модема"), page);
    m_modemCreate->setObjectName(QStringLiteral("ModemCreateButton"));
    m_modemCreate->setAutoDefault(false);
    SetHelpContext(m_modemCreate, 21016);
    connect(m_modemCreate, &QPushButton::clicked, this, &TConfigDlg::ModemCreateButtonClick);
    left->addItem(new QSpacerItem(0, 12));
    auto* leftBox = new QVBoxLayout;
    leftBox->addLayout(left);
    leftBox->addStretch();

    auto* columns = new QHBoxLayout;
    columns->addLayout(leftBox);
    columns->addSpacing(24);
    columns->addLayout(right);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(lineRow);
    layout->addSpacing(8);
    layout->addLayout(portRow);
    layout->addSpacing(8);
    layout->addLayout(columns);
    layout->addSpacing(8);
    layout->addWidget(m_modemCreate, 0, Qt::AlignHCenter);
    return page;
}

QWidget* TConfigDlg::NewInterfacePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("InterfacePage"));

    auto* display = new QGroupBox(tr(" Настройка отображения "), page);
    auto* text = new QLabel(tr("Состояния датчиков аварийной сигнализации отображаются "
                               "в виде рисунков-пиктограмм. Вы можете выбрать набор "
                               "рисунков по своему усмотрению."),
                            display);
    text->setWordWrap(true);
    (new QVBoxLayout(display))->addWidget(text);

    auto* choice = new QGroupBox(tr(" Выбор "), page);
    m_ex1 = new QComboBox(choice);
    m_ex1->setObjectName(QStringLiteral("Ex1"));
    m_ex1->setIconSize(QSize(kPictureSize, kPictureSize));
    const QList<QIcon> pictures = ImL1();
    // The pictures come in pairs, the normal state at 2k and the alarm at 2k + 1, and the list
    // shows the normal one. value() gives an empty icon where the picture list is too short.
    for (int k = 0; k < config::kPictItems; ++k)
        m_ex1->addItem(pictures.value(2 * k), QString());
    // Connected only after the items are in: the first addItem moves the index from -1 to 0, and
    // ShowPreview would then use m_tb1 and m_tb2 before they are made.
    connect(m_ex1, &QComboBox::currentIndexChanged, this, &TConfigDlg::ShowPreview);
    // Unlike the signal above, activated comes only from the operator's choice, so filling the
    // dialog does not move the focus.
    connect(m_ex1, &QComboBox::activated, this, &TConfigDlg::Ex1Change);
    auto* choiceLayout = new QVBoxLayout(choice);
    choiceLayout->addWidget(m_ex1);
    choiceLayout->addStretch();

    m_preview = new QGroupBox(tr(" Просмотр "), page);
    m_preview->setObjectName(QStringLiteral("PreviewBox"));
    m_tb1 = NewPreviewButton("TB1", tr("  Норма  "), m_preview);
    m_tb2 = NewPreviewButton("TB2", tr(" Авария "), m_preview);
    auto* previewLayout = new QHBoxLayout(m_preview);
    previewLayout->addWidget(m_tb1);
    previewLayout->addWidget(m_tb2);
    // The two buttons are there to be looked at; disabling the box keeps them from being pressed
    // or focused.
    m_preview->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->addWidget(choice);
    row->addWidget(m_preview);
    row->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(display);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QWidget* TConfigDlg::NewNotifyPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("NotifyPage"));

    m_notifyCommand = new QLineEdit(page);
    m_notifyCommand->setObjectName(QStringLiteral("NotifyCommandEdit"));
    m_reminder = new QSpinBox(page);
    m_reminder->setObjectName(QStringLiteral("ReminderEdit"));
    m_reminder->setRange(0, 99999);
    // Shown in place of the range's minimum, so 0 minutes reads as "нет".
    m_reminder->setSpecialValueText(tr("нет"));
    m_reminder->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("999999")) + 40);
    m_reminder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* form = new QFormLayout;
    form->addRow(tr("Команда оповещения"), m_notifyCommand);
    form->addRow(tr("Напоминать о неудаленных сообщениях, мин"), m_reminder);

    auto* text = new QLabel(tr("Команда запускается при каждом событии, без оболочки; "
                               "поля события передаются ей в переменных LORK_* и в "
                               "виде JSON на стандартный ввод. Пустая команда: "
                               "оповещение выключено; 0 минут: без напоминаний."),
                            page);
    text->setWordWrap(true);

    m_notifyTest = new QPushButton(tr("Проверить"), page);
    m_notifyTest->setObjectName(QStringLiteral("NotifyTestButton"));
    m_notifyTest->setAutoDefault(false);
    connect(m_notifyTest, &QPushButton::clicked, this, &TConfigDlg::NotifyTestButtonClick);
    m_notifyOutcome = new QLabel(page);
    m_notifyOutcome->setObjectName(QStringLiteral("NotifyOutcomeLabel"));
    m_notifyOutcome->setWordWrap(true);
    // The lines shown may hold whatever the command printed, so markup in them must not be
    // interpreted.
    m_notifyOutcome->setTextFormat(Qt::PlainText);
    m_notifyOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notifyOutcome->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_notifyTest, 0, Qt::AlignTop);
    testRow->addWidget(m_notifyOutcome, 1);
    // The first line of the outcome beside the button's caption.
    m_notifyOutcome->setMinimumHeight(m_notifyTest->sizeHint().height());

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addLayout(testRow);
    layout->addStretch();
    return page;
}

// The site is kept by pointer and not owned, so it must outlive its use by the dialog.
void TConfigDlg::Attach(app::SettingsSite& site) {
    m_site = &site;
}

void TConfigDlg::SetHelpOpener(HelpOpener open) {
    // Copied here first and moved on the next line; in the other order this dialog would be left
    // with a moved-from opener.
    m_openHelp = open;
    m_modemDlg->SetHelpOpener(std::move(open));
}

QWidget* TConfigDlg::Control(ConfigControl control) const {
    switch (control) {
    case ConfigControl::PortComboBox:
        return m_port;
    case ConfigControl::OKBitBtn:
        return m_ok;
    default: // a modem string's edit box
        return Edit(control);
    }
}

// Null for a control that has no edit box. Control() passes that on and OKBitBtnClick checks it,
// but ShowLine, ReadLine and the catalogue use the result directly: each control named by
// ModemEditRules() or the catalogue texts needs a box made in NewModemPage.
QLineEdit* TConfigDlg::Edit(ConfigControl control) const {
    const auto it = m_edits.find(control);
    return it == m_edits.end() ? nullptr : it->second;
}

void TConfigDlg::FormActivate() {
    if (!m_site)
        return;
    // The ports have to be listed before the choices are made, because ChoiceOf keeps a line's
    // port only if it finds it in this box.
    m_port->clear();
    m_port->addItems(m_site->SettingsPorts());
    ShowWholeItems(m_port);
    m_baud->clear();
    // The items carry a leading blank, so a speed is matched by its index in SpeedList() and not
    // by the box's text.
    for (const QString& speed : config::SpeedList())
        m_baud->addItem(u' ' + speed);
    m_choices.clear();
    for (const config::TMainConfig& line : m_site->LineSettings())
        m_choices.push_back(ChoiceOf(line));
    if (m_choices.empty()) // the site has its first line in any case
        m_choices.push_back(ChoiceOf(m_site->MainConfig()));
    ChooseLine(0);
    m_ex1->setCurrentIndex(config::PictItem(m_site->MainConfig().Pict));
    // setCurrentIndex signals only a change, so the preview is drawn here for the case where the
    // index was already right.
    ShowPreview(m_ex1->currentIndex());
    m_notify = m_site->NotifySettings();
    m_notifyCommand->setText(m_notify.Command);
    m_reminder->setValue(config::ReminderMinutes(m_notify.Reminder));
    m_notifyOutcome->clear();
    // The label was just cleared; the new number keeps a test started in an earlier showing from
    // writing into it.
    NewNotifyRun();
    m_pages->setCurrentIndex(0);
}

config::NotifySettings TConfigDlg::ReadNotify() const {
    config::NotifySettings notify{m_notifyCommand->text(), m_notify.Reminder};
    // Minutes are compared, not texts. If the stored text reads as 15 and the box still shows 15,
    // the text is kept as it was; 30 gives "30", and 0 gives an empty text, which means no
    // reminders.
    const int minutes = m_reminder->value();
    if (minutes != config::ReminderMinutes(m_notify.Reminder))
        notify.Reminder = minutes > 0 ? QString::number(minutes) : QString();
    return notify;
}

void TConfigDlg::NotifyTestButtonClick() {
    if (!m_site)
        return;
    const QString command = m_notifyCommand->text();
    // Taken before the check for an empty command, so that late lines of an earlier test cannot
    // replace "Команда не задана".
    const int run = NewNotifyRun();
    if (command.trimmed().isEmpty()) {
        m_notifyOutcome->setText(tr("Команда не задана"));
        return;
    }
    m_notifyOutcome->setText(tr("Проверка ..."));
    // Each run has its number on the label: a late line of a run before, or
    // of a showing before, is not shown. The first line of the outcome takes
    // the place of "Проверка ...", the further ones (the command's standard
    // error) follow it.
    m_site->TestNotify(command, [label = QPointer<QLabel>(m_notifyOutcome), run,
                                 first = std::make_shared<bool>(true)](const QString& line) {
        // The label pointer turns null when the dialog is destroyed. If test 4 starts while test 3
        // still reports, the label carries 4 and the lines of 3 are dropped.
        if (!label || label->property(kNotifyRun).toInt() != run)
            return;
        // The flag is shared, not held by value, so that all copies of the callback see the same
        // one and it can be changed inside a callback that is not mutable.
        label->setText(*first ? line : label->text() + u'\n' + line);
        *first = false;
    });
}

// The counter is not reset between showings, so a number never comes back while an old test might
// still report. Numbers start at 1, as the property reads 0 before the first run.
int TConfigDlg::NewNotifyRun() {
    m_notifyOutcome->setProperty(kNotifyRun, ++m_notifyRuns);
    return m_notifyRuns;
}

config::ConfigChoice TConfigDlg::ChoiceOf(const config::TMainConfig& line) const {
    config::ConfigChoice choice;
    // MatchFixedString alone ignores case, but port names may differ by case only. A port the
    // station does not offer leaves the choice's port empty, so the box shows nothing chosen.
    if (m_port->findText(line.Port, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        choice.Port = line.Port;
    // The stored speed goes through its list index to the list's own text, which is the form
    // ShowLine looks up.
    choice.Speed = config::SpeedList().value(config::SpeedItem(line.Speed));
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        choice.Text(rule.id) = line.*rule.field;
    return choice;
}

void TConfigDlg::ShowLine(const config::ConfigChoice& choice) {
    // An empty port or one not in the list gives index -1, a box with nothing chosen; ReadLine
    // turns -1 back into an empty text. The speed below works the same way.
    m_port->setCurrentIndex(
        choice.Port.isEmpty()
            ? -1
            : int(m_port->findText(choice.Port, Qt::MatchFixedString | Qt::MatchCaseSensitive)));
    m_baud->setCurrentIndex(int(config::SpeedList().indexOf(choice.Speed)));
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        SetEditText(Edit(rule.control), choice.Text(rule.id));
}

config::ConfigChoice TConfigDlg::ReadLine() const {
    config::ConfigChoice choice;
    choice.Port = m_port->currentIndex() >= 0 ? m_port->currentText() : QString();
    // Taken by index, because the text in the box has the leading blank that FormActivate added.
    const int speed = m_baud->currentIndex();
    choice.Speed = speed >= 0 ? config::SpeedList().value(speed) : QString();
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        choice.Text(rule.id) = Edit(rule.control)->text();
    return choice;
}

// Overwrites the boxes, so edits to be kept must already be in m_choices. `line` must be a valid
// index there.
void TConfigDlg::ChooseLine(int line) {
    const int count = int(m_choices.size());
    {
        // Without this, removing the last of three lines would go wrong: m_line is still 2 with
        // two choices left, removeItem moves the index to 1, and LineComboBoxChange would write
        // m_choices[2], past the end.
        const QSignalBlocker quiet(m_lineBox);
        // An item's title depends only on its place, so the list is trimmed or extended at its end
        // whichever line was removed.
        while (m_lineBox->count() > count)
            m_lineBox->removeItem(m_lineBox->count() - 1);
        while (m_lineBox->count() < count)
            m_lineBox->addItem(tr("Линия %1").arg(m_lineBox->count() + 1));
        m_lineBox->setCurrentIndex(line);
    }
    m_line = line;
    ShowLine(m_choices[std::size_t(line)]);
    m_addLine->setEnabled(count < config::kMaxLines);
    m_removeLine->setEnabled(count > 1);
}

void TConfigDlg::LineComboBoxChange() {
    const int line = m_lineBox->currentIndex();
    if (line < 0 || line >= int(m_choices.size()) || line == m_line)
        return;
    // m_line still names the line being left, whose edits are only in the boxes; ChooseLine then
    // overwrites both.
    m_choices[std::size_t(m_line)] = ReadLine();
    ChooseLine(line);
}

void TConfigDlg::AddLineButtonClick() {
    if (int(m_choices.size()) >= config::kMaxLines)
        return;
    // Stored first, so that the copy has the edits just typed and the line left keeps them.
    m_choices[std::size_t(m_line)] = ReadLine();
    config::ConfigChoice added = m_choices[std::size_t(m_line)];
    added.Port.clear(); // a port is the operator's to choose
    m_choices.push_back(added);
    ChooseLine(int(m_choices.size()) - 1);
}

void TConfigDlg::RemoveLineButtonClick() {
    if (m_choices.size() <= 1)
        return;
    // The boxes are not read back, since their edits belong to the line that goes.
    m_choices.erase(m_choices.begin() + m_line);
    // The next line moves into the freed place and is shown. Of three lines, removing index 1
    // shows the former third at 1; removing index 2 gives min(2, 1) = 1, the new last one.
    ChooseLine(std::min(m_line, int(m_choices.size()) - 1));
}

// Item 3 shows pictures 6 and 7, the normal and the alarm state; -1, nothing chosen, clears both.
void TConfigDlg::ShowPreview(int item) {
    m_tb1->setIcon(item >= 0 ? PictureIcon(2 * item) : QIcon());
    m_tb2->setIcon(item >= 0 ? PictureIcon(2 * item + 1) : QIcon());
}

void TConfigDlg::Ex1Change() {
    // The focus leaves the list after a choice, so Enter confirms the dialog and the arrow keys no
    // longer change the picture set.
    m_ok->setFocus();
    ShowPreview(m_ex1->currentIndex());
}

void TConfigDlg::OKBitBtnClick() {
    if (!m_site)
        return;
    // The line shown has its latest edits only in the boxes. Storing them here also lets the
    // ChooseLine call after a refusal refill the boxes without losing what was typed.
    m_choices[std::size_t(m_line)] = ReadLine();
    std::vector<config::ConfigChoice> choices = m_choices;
    // There is one picture set for the whole station, and the first line carries it, as
    // FormActivate reads it from MainConfig(). It is set in the copy, so m_choices stays as the
    // boxes gave it.
    choices.front().PictItem = m_ex1->currentIndex();

    const std::optional<config::ConfigRefusal> refused = m_site->ConfirmLines(choices);
    if (!refused) {
        // The station shows the lines' refusals, this one is the dialog's.
        if (const std::optional<QString> failed = m_site->ConfirmNotify(ReadNotify())) {
            ErrorBox(this, ErrorCaption(), *failed);
            // The edit box's parent is the notification page itself. The page is brought to the
            // front first, so that the box is visible when it gets the focus.
            m_pages->setCurrentWidget(m_notifyCommand->parentWidget());
            m_notifyCommand->setFocus();
            return;
        }
        accept();
        return;
    }
    // Null when the control named has no box; the dialog then just stays open.
    if (QWidget* w = Control(refused->focus)) {
        if (w != m_ok) { // every control a check names is on the modem page, in its line
            // The refusal may concern a line that is not shown, so that line is brought up before
            // its box gets the focus.
            if (refused->line >= 0 && refused->line < int(m_choices.size()))
                ChooseLine(refused->line);
            m_pages->setCurrentIndex(0);
        }
        w->setFocus();
    }
}

// The catalogue fills the boxes, which are the line shown's: the other lines keep
// theirs.
void TConfigDlg::ModemCreateButtonClick() {
    if (m_modemDlg->exec() != QDialog::Accepted)
        return;
    const int row = m_modemDlg->ModemListBox()->currentRow();
    const std::span<const config::TModemData> catalogue = config::ModemCatalogue();
    // The row is -1 when nothing is chosen in the list.
    if (row < 0 || row >= int(catalogue.size()))
        return;
    const config::TModemData& modem = catalogue[std::size_t(row)];
    // Only the boxes change here; the texts reach m_choices when another line is chosen or added,
    // or on "Готово". SetEditText lets a catalogue text longer than the box's limit in whole.
    for (const config::CatalogueText& t : config::CatalogueTexts(modem))
        SetEditText(Edit(t.control), QString::fromUtf8(t.text));
}

bool TConfigDlg::Execute() {
    // Refilled before the size is adjusted and the dialog centred, so that both use the final
    // contents.
    FormActivate();
    adjustSize();
    CentreOnScreen(*this);
    // True only when the variable is set and not empty. It is checked together with Unattended(),
    // so with both set the dialog is shown and confirmed.
    const bool confirm = !qEnvironmentVariableIsEmpty("LORK_CONFIRM_SETTINGS");
    if (!confirm && Unattended()) { // nobody is there to answer it
        std::fprintf(stderr, "lork-alarm: settings dialog closed with CloseBitBtn "
                             "(LORK_UNATTENDED)\n");
        std::fflush(stderr);
        return false;
    }
    if (!qEnvironmentVariableIsEmpty("LORK_TRACE_STATE")) { // the tests see it open
        std::fprintf(stderr, "lork-alarm: settings dialog open\n");
        std::fflush(stderr);
    }
    if (confirm) {
        // exec() blocks until the dialog closes, so the press is queued beforehand and runs once
        // its event loop does; accept() or reject() then ends that loop.
        QTimer::singleShot(0, this, [this] {
            std::fprintf(stderr, "lork-alarm: settings dialog: OKBitBtn pressed "
                                 "(LORK_CONFIRM_SETTINGS)\n");
            std::fflush(stderr);
            OKBitBtnClick();
            // accept() hides the dialog, so one still visible has been refused.
            if (isVisible()) // refused: nobody is there to put it right
                reject();
        });
    }
    return exec() == QDialog::Accepted;
}

} // namespace ui
