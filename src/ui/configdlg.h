#pragma once
// TConfigDlg, the settings dialog: the modem lines, each with its serial
// port, its speed and its twelve modem strings, and the picture set of the
// sensor buttons, and the notification command with its reminder period and a
// test run of the command as typed. It only draws and forwards: the station offers the port
// names and runs the confirm (app::SettingsSite: the station, whose lines
// reopen their ports); the modem catalogue only fills edit boxes. It is
// created once and reused; every showing refills it from the station's
// settings.
//
// The modem page shows one line at a time, the one chosen in the line list.
// The dialog holds a choice per line: switching lines keeps what the boxes
// hold for the line left and shows the other's; a line added starts as a copy
// of the line shown, without a port; "Готово" confirms every line at once.
// The hidden DialEdit is the dialog's, not a line's (nothing reads it).
//
// "Готово" confirms the lines first, then the notification settings; only
// when both pass does the dialog close. "Проверить" hands the command to the
// station and shows its outcome when it comes, which may be after the dialog
// has closed (then nothing is shown).
//
// Automated runs never wait for an operator here: with the environment
// variable LORK_CONFIRM_SETTINGS set, each showing presses "Готово" by itself,
// the settings unchanged, and closes with "Отмена" when that is refused; with
// only LORK_UNATTENDED set, the dialog closes with "Отмена" at once. Either
// is written to standard error.

#include "config/settingsdialog.h"
#include "ui/help.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace app {
class SettingsSite;
}

namespace ui {

class TModemDlgForm;

class TConfigDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TConfigDlg(QWidget* parent = nullptr);
    ~TConfigDlg() override;

    void Attach(app::SettingsSite& site);
    // Where F1 sends the manual's URL, here and in the modem catalogue.
    void SetHelpOpener(HelpOpener open);

    // Refills the controls and shows the dialog modally; true when it was
    // confirmed.
    bool Execute();

    // The handlers, named as the operator's actions.
    void FormActivate();
    void Ex1Change();
    void LineComboBoxChange();
    void AddLineButtonClick();
    void RemoveLineButtonClick();
    void OKBitBtnClick();
    void ModemCreateButtonClick();
    void NotifyTestButtonClick();

    QTabWidget* PageControl1() const { return m_pages; }
    QComboBox* LineComboBox() const { return m_lineBox; }
    QPushButton* AddLineButton() const { return m_addLine; }
    QPushButton* RemoveLineButton() const { return m_removeLine; }
    QComboBox* PortComboBox() const { return m_port; }
    QComboBox* BaudComboBox() const { return m_baud; }
    QComboBox* Ex1() const { return m_ex1; }
    QToolButton* TB1() const { return m_tb1; }
    QToolButton* TB2() const { return m_tb2; }
    QGroupBox* PreviewBox() const { return m_preview; }
    QPushButton* ModemCreateButton() const { return m_modemCreate; }
    QPushButton* OKBitBtn() const { return m_ok; }
    QPushButton* CloseBitBtn() const { return m_close; }
    QLineEdit* NotifyCommandEdit() const { return m_notifyCommand; }
    QSpinBox* ReminderEdit() const { return m_reminder; }
    QPushButton* NotifyTestButton() const { return m_notifyTest; }
    QLabel* NotifyOutcomeLabel() const { return m_notifyOutcome; }
    // The edit box or list of a control the rules name.
    QWidget* Control(config::ConfigControl control) const;
    QLineEdit* Edit(config::ConfigControl control) const;
    TModemDlgForm& ModemDlg() const { return *m_modemDlg; }

  private:
    QWidget* NewModemPage();
    QWidget* NewInterfacePage();
    QWidget* NewNotifyPage();
    // The page's settings: the reminder text shown is kept unless its minutes
    // were changed, so that "Готово" alone changes nothing in the file.
    config::NotifySettings ReadNotify() const;
    // A new number for the outcome label: what earlier tests tell is no
    // longer shown.
    int NewNotifyRun();
    QLineEdit* NewEdit(const config::ModemStringRec& s);
    void ShowPreview(int item);
    // A line's settings as the boxes would show them.
    config::ConfigChoice ChoiceOf(const config::TMainConfig& line) const;
    // The port, speed and modem-string boxes: filled with a line's choice, or
    // read back into one (PictItem is not theirs).
    void ShowLine(const config::ConfigChoice& choice);
    config::ConfigChoice ReadLine() const;
    // The line list refilled for the lines held, `line` chosen and shown.
    void ChooseLine(int line);

    app::SettingsSite* m_site = nullptr;
    HelpOpener m_openHelp = DesktopHelpOpener();
    TModemDlgForm* m_modemDlg;
    // Every line's choice, the first line's first; the one shown is
    // m_choices[m_line] as it stood when last shown, the boxes hold its edits.
    std::vector<config::ConfigChoice> m_choices;
    int m_line = 0;
    QTabWidget* m_pages;
    QComboBox* m_lineBox;
    QPushButton* m_addLine;
    QPushButton* m_removeLine;
    QComboBox* m_port;
    QComboBox* m_baud;
    std::map<config::ConfigControl, QLineEdit*> m_edits;
    QPushButton* m_modemCreate;
    QComboBox* m_ex1;
    QGroupBox* m_preview;
    QToolButton* m_tb1;
    QToolButton* m_tb2;
    QPushButton* m_ok;
    QPushButton* m_close;
    // The notification settings as last shown.
    config::NotifySettings m_notify;
    QLineEdit* m_notifyCommand;
    QSpinBox* m_reminder;
    QPushButton* m_notifyTest;
    QLabel* m_notifyOutcome;
    int m_notifyRuns = 0;
};

} // namespace ui
