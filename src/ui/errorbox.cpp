#include "ui/errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace ui {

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
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace ui
