#pragma once
// TModemDlgForm, the modem catalogue: a small modal list of known modem
// models (config::ModemCatalogue) from which the settings dialog takes a
// typical set of modem strings. It is created once and reused; the list keeps
// its selection between showings, confirmed or not.

#include "ui/help.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace ui {

class TModemDlgForm : public QDialog {
    Q_OBJECT
  public:
    explicit TModemDlgForm(QWidget* parent = nullptr);

    QListWidget* ModemListBox() const { return m_list; }
    QPushButton* OKBitBtn() const { return m_ok; }
    QPushButton* CancelBitBtn() const { return m_cancel; }
    // Where F1 sends the manual's URL.
    void SetHelpOpener(HelpOpener open) { m_openHelp = std::move(open); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    HelpOpener m_openHelp = DesktopHelpOpener();
};

// Puts `window` in the middle of the screen it is on.
void CentreOnScreen(QWidget& window);

} // namespace ui
