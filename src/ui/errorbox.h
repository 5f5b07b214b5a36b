#pragma once
// Message boxes of the station. Every box is also written to standard error,
// so an error is on record even where nobody watches the screen. With the
// environment variable LORK_UNATTENDED set (automated runs), the box is only
// written there and not shown, since nobody is there to press OK.

#include <QString>

class QWidget;

namespace ui {

// The caption of the station's error boxes.
QString ErrorCaption();

// A modal error box with the error icon and one OK button, modal for the whole
// station; returns when it has been closed.
void ErrorBox(QWidget* owner, const QString& caption, const QString& text);

bool Unattended();

// Closes every modal window open now (a box, the settings dialog, a box over
// it) as its "Отмена" or close button would: each exec() returns. For an end
// that must not wait for the operator.
void CloseModalWindows();

} // namespace ui
