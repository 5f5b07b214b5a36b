#pragma once
// The station's English translation for the life of one object: the file the
// build makes from translations/lork-alarm_en.ts (the one `lork-alarm --lang
// en` loads from its resources), installed in the running QCoreApplication
// and removed again at the end: the screen is English meanwhile, the manual
// F1 opens the English one (app::ScreenLanguage), and Russian after. Read
// from the build's file, so that the tests of the modules below app, which
// do not link the program's resources, have it too.

#include <QTranslator>

namespace testsupport {

class EnglishScreen {
  public:
    EnglishScreen();
    ~EnglishScreen();
    EnglishScreen(const EnglishScreen&) = delete;
    EnglishScreen& operator=(const EnglishScreen&) = delete;

    // The translation was read and is installed.
    bool Installed() const { return m_installed; }

  private:
    QTranslator m_translator;
    bool m_installed = false;
};

} // namespace testsupport
