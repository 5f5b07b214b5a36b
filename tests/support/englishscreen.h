#pragma once
// The screen in English, as `--lang en` gives it: the station's English
// translation installed; afterwards the translators this installed are
// removed again and the screen is Russian, as it is for the other tests.

#include "app/language.h"

#include <QCoreApplication>
#include <QList>
#include <QTranslator>

namespace testsupport {

class EnglishScreen {
  public:
    EnglishScreen() {
        m_loaded = app::InstallTranslations(*QCoreApplication::instance(), app::Language::English);
    }
    ~EnglishScreen() {
        app::InstallTranslations(*QCoreApplication::instance(), app::Language::Russian);
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            if (m_before.contains(t))
                continue;
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    EnglishScreen(const EnglishScreen&) = delete;
    EnglishScreen& operator=(const EnglishScreen&) = delete;

    // False when the English translation could not be loaded.
    bool Loaded() const { return m_loaded; }

  private:
    const QList<QTranslator*> m_before = QCoreApplication::instance()->findChildren<QTranslator*>();
    bool m_loaded = false;
};

} // namespace testsupport
