// A reason keeps two forms: the Russian text the event log and
// the events passed on carry, whatever the screen's language, and the text
// for the screen through the station's English translation.
#include "text/reason.h"

#include "support/english.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using text::Reason;

namespace {

struct ReasonCase {
    const char* name;
    Reason reason;
    const char* log;
    const char* screen; // with the English translation installed
};

std::vector<ReasonCase> Cases() {
    const Reason refused(QT_TRANSLATE_NOOP("text::Reason", "нет права на подключение"));
    return {
        {"Alone", Reason(QT_TRANSLATE_NOOP("text::Reason", "брокер не принял событие")),
         "брокер не принял событие", "the broker did not accept the event"},
        // A reason within a reason is put into words with it.
        {"Nested",
         Reason(QT_TRANSLATE_NOOP("text::Reason", "брокер %1 отказал: %2 (CONNACK %3)"),
                {QStringLiteral("mqtt.local:1883"), refused, QStringLiteral("5")}),
         "брокер mqtt.local:1883 отказал: нет права на подключение (CONNACK 5)",
         "broker mqtt.local:1883 refused: not authorised to connect (CONNACK 5)"},
        // What is no text of ours (a topic, the system's error) stays as it
        // is, a "%2" in it too.
        {"PlainArguments",
         Reason(QT_TRANSLATE_NOOP("text::Reason", "сообщение для %1 не принято: %2"),
                {QStringLiteral("lork/%2/event"), QStringLiteral("Нет памяти %1")}),
         "сообщение для lork/%2/event не принято: Нет памяти %1",
         "message for lork/%2/event not accepted: Нет памяти %1"},
        {"Plain", Reason(QStringLiteral("Connection refused")), "Connection refused",
         "Connection refused"},
        {"Empty", Reason(), "", ""},
    };
}

TEST(ReasonTest, TheScreenFollowsTheTranslationTheLogTextNever) {
    for (const ReasonCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reason.ScreenText(), QString::fromUtf8(c.log)) << "no translation installed";
        {
            const testsupport::EnglishScreen english;
            ASSERT_TRUE(english.Installed());
            EXPECT_EQ(c.reason.ScreenText(), QString::fromUtf8(c.screen));
            EXPECT_EQ(c.reason.LogText(), QString::fromUtf8(c.log));
        }
        EXPECT_EQ(c.reason.ScreenText(), QString::fromUtf8(c.log)) << "the translation removed";
        EXPECT_EQ(c.reason.IsEmpty(), QByteArray(c.log).isEmpty());
    }
}

} // namespace
