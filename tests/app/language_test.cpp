// The language of the screen: --lang, the settings' key and the locale, in
// that order; Russian wherever nothing asks for English.
#include "app/language.h"
#include "config/mainconfig.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using app::Language;

// Feeds each row to app::ChooseLanguage as a pure function of option, setting and environment, so
// precedence shows where the sources disagree: option "ru" beats setting "en" and LANG "en_US".
TEST(Language, TheOptionThenTheSettingThenTheLocaleDecide) {
    struct Case {
        const char* what;
        // Empty when no option was given; the choice then passes to the setting.
        std::optional<Language> option;
        // The word as the user typed it: " EN " still picks English, while "fr" names no known
        // language and leaves the choice to the locale.
        QString setting;
        QList<std::pair<QString, QString>> env;
        Language expected;
    };
    const Case cases[] = {
        {"nothing set", {}, "", {}, Language::Russian},
        {"the C locale", {}, "", {{"LANG", "C"}}, Language::Russian},
        {"an English LANG", {}, "", {{"LANG", "en_GB.UTF-8"}}, Language::English},
        {"a bare en", {}, "", {{"LANG", "en"}}, Language::English},
        {"a Russian LANG", {}, "", {{"LANG", "ru_RU.UTF-8"}}, Language::Russian},
        {"a German LANG", {}, "", {{"LANG", "de_DE.UTF-8"}}, Language::Russian},
        {"LC_MESSAGES over LANG",
         {},
         "",
         {{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}},
         Language::English},
        {"LC_ALL over LC_MESSAGES",
         {},
         "",
         {{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "ru_RU"}},
         Language::Russian},
        {"an empty LC_ALL is not set",
         {},
         "",
         {{"LC_ALL", ""}, {"LANG", "en_US"}},
         Language::English},
        {"a modifier", {}, "", {{"LANG", "en@euro"}}, Language::English},
        {"english is no en", {}, "", {{"LANG", "english"}}, Language::Russian},
        {"the setting over the locale", {}, "ru", {{"LANG", "en_US.UTF-8"}}, Language::Russian},
        {"the setting, any case", {}, " EN ", {{"LANG", "ru_RU.UTF-8"}}, Language::English},
        {"a setting naming none", {}, "fr", {{"LANG", "en_US.UTF-8"}}, Language::English},
        {"the option over both", Language::Russian, "en", {{"LANG", "en_US"}}, Language::Russian},
        {"the option alone", Language::English, "", {}, Language::English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty rather than as a copy of the process environment, so the locale of the
        // machine running the test cannot sway a row.
        QProcessEnvironment env;
        for (const auto& [name, value] : c.env)
            env.insert(name, value);
        EXPECT_EQ(app::ChooseLanguage(c.option, c.setting, env), c.expected);
    }
}

// One store is read before and after the file appears, so a word cached at construction would fail
// the second check.
TEST(Language, TheSettingIsReadFromGroupStation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.conf");
    config::SettingsStore store(path);
    EXPECT_EQ(store.LanguageWord(), QString()) << "no file";
    {
        // The inner scope matters: QSettings writes pending changes when destroyed, so the file is
        // on disk before the store reads it again.
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Станция/Язык"), "en");
    }
    EXPECT_EQ(store.LanguageWord(), "en");
}

} // namespace
