/*
 * Loads a translation and installs it for the object's life; without an application, or when
 * loading fails, nothing is installed or removed.
 */
#include "support/english.h"

#include <QCoreApplication>

namespace testsupport {

EnglishScreen::EnglishScreen() {
    m_installed = QCoreApplication::instance() != nullptr &&
                  m_translator.load(QStringLiteral(LORK_EN_QM)) &&
                  QCoreApplication::installTranslator(&m_translator);
}

EnglishScreen::~EnglishScreen() {
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

} // namespace testsupport
