#pragma once
// The language of the screen: Russian, the station's own, or English. Only
// what the operator reads on the screen follows it; the event log, the
// report, the snapshots, the journal, the outbox, the settings' names, the
// texts on the line and those that scripts and the state line receive are
// the same in either.

#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <optional>

class QCoreApplication;

namespace app {

enum class Language { Russian, English };

// "ru" or "en" (case apart); nothing for any other word.
std::optional<Language> LanguageNamed(QStringView word);

// The language of this start: `option` (--lang) when given, else `setting`
// (group "Станция", key "Язык") when it names one, else the locale's
// messages category, the first set of LC_ALL, LC_MESSAGES and LANG: an
// English one ("en", "en_GB.UTF-8") gives English, any other, "C" or none
// Russian.
Language ChooseLanguage(const std::optional<Language>& option, const QString& setting,
                        const QProcessEnvironment& env);

// The station's translation and Qt's own (the standard buttons of a box)
// for `language`, installed in `app`. Russian needs no translation of the
// station's texts. False when one of them could not be loaded: the screen
// then shows those texts in Russian.
bool InstallTranslations(QCoreApplication& app, Language language);

// The language of the translation installed now; Russian without one.
Language ScreenLanguage();

} // namespace app
