#include "ui/errorbox.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <cstdio>

namespace ui {

QString ErrorCaption() {
    return QCoreApplication::translate("ui::ErrorBox", "ЛОРК - Ошибка");
}

bool Unattended() {
    return !qEnvironmentVariableIsEmpty("LORK_UNATTENDED");
}

void ErrorBox(QWidget* owner, const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
    if (Unattended())
        return;
    if (!owner)
        owner = QApplication::activeWindow();
    // The station's texts break their lines with CR alone in places; the box
    // shows every CR, LF and CR LF as one line break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QMessageBox box(QMessageBox::Critical, caption, shown, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void CloseModalWindows() {
    for (QWidget* last = nullptr; QWidget* modal = QApplication::activeModalWidget();) {
        if (modal == last)
            break; // it would not close
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

} // namespace ui
