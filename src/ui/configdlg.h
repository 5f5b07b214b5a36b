#pragma once
// TConfigDlg, the settings dialog: the serial port, its speed, the twelve
// modem strings and the picture set of the sensor buttons. It only draws and
// forwards: the station offers the port names and runs the confirm
// (app::SettingsSite: the station, whose line reopens the port); the modem
// catalogue only fills edit boxes. It is created once and reused; every
// showing refills it from the station's settings.
//
// Automated runs never wait for an operator here: with the environment
// variable LORK_CONFIRM_SETTINGS set, each showing presses "Готово" by itself,
// the settings unchanged, and closes with "Отмена" when that is refused; with
// only LORK_UNATTENDED set, the dialog closes with "Отмена" at once. Either
// is written to standard error.

#include "config/settingsdialog.h"

#include <QDialog>
#include <QPointer>

#include <map>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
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

    // Refills the controls and shows the dialog modally; true when it was
    // confirmed.
    bool Execute();

    // The handlers, named as the operator's actions.
    void FormActivate();
    void Ex1Change();
    void OKBitBtnClick();
    void ModemCreateButtonClick();

    QTabWidget* PageControl1() const { return m_pages; }
    QComboBox* PortComboBox() const { return m_port; }
    QComboBox* BaudComboBox() const { return m_baud; }
    QComboBox* Ex1() const { return m_ex1; }
    QToolButton* TB1() const { return m_tb1; }
    QToolButton* TB2() const { return m_tb2; }
    QGroupBox* PreviewBox() const { return m_preview; }
    QPushButton* ModemCreateButton() const { return m_modemCreate; }
    QPushButton* OKBitBtn() const { return m_ok; }
    QPushButton* CloseBitBtn() const { return m_close; }
    // The edit box or list of a control the rules name.
    QWidget* Control(config::ConfigControl control) const;
    QLineEdit* Edit(config::ConfigControl control) const;
    TModemDlgForm& ModemDlg() const { return *m_modemDlg; }

  private:
    QWidget* NewModemPage();
    QWidget* NewInterfacePage();
    QLineEdit* NewEdit(const config::ModemStringRec& s);
    void ShowPreview(int item);

    app::SettingsSite* m_site = nullptr;
    TModemDlgForm* m_modemDlg;
    QTabWidget* m_pages;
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
};

} // namespace ui
