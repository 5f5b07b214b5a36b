#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

Language ScreenLanguage() {
    // The translation installed names its language.
    //: The language of this translation: "en" in the English one.
    const QString word = QCoreApplication::translate("app::Language", "ru");
    return LanguageNamed(word).value_or(Language::Russian);
}

std::optional<Language> LanguageNamed(QStringView word) {
    if (word.compare(u"ru", Qt::CaseInsensitive) == 0)
        return Language::Russian;
    if (word.compare(u"en", Qt::CaseInsensitive) == 0)
        return Language::English;
    return std::nullopt;
}

Language ChooseLanguage(const std::optional<Language>& option, const QString& setting,
                        const QProcessEnvironment& env) {
    if (option)
        return *option;
    if (const std::optional<Language> stored = LanguageNamed(setting.trimmed()))
        return *stored;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString locale = env.value(QString::fromLatin1(name));
        if (locale.isEmpty())
            continue;
        // "en", "en_GB.UTF-8", "en@…": the language is what stands before
        // the territory, the code set and the modifier.
        const QString lang = locale.section(u'_', 0, 0).section(u'.', 0, 0).section(u'@', 0, 0);
        return lang == u"en" ? Language::English : Language::Russian;
    }
    return Language::Russian;
}

bool InstallTranslations(QCoreApplication& app, Language language) {
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    const auto install = [&](const QString& name, const QString& folder) {
        auto* translator = new QTranslator(&app);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
            return;
        delete translator;
        all = false;
    };
    switch (language) {
    case Language::Russian:
        install(QStringLiteral("qtbase_ru"), qtFolder);
        break;
    case Language::English:
        install(QStringLiteral("lork-alarm_en"), QStringLiteral(":/i18n"));
        break; // Qt's own texts are English already
    }
    return all;
}

} // namespace app
