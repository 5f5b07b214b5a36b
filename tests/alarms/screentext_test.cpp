// With the English screen the desk's boxes and captions are English, while
// the event log keeps its Russian lines byte for byte.
#include "alarms/desk.h"
#include "alarms/journal.h"
#include "alarms/records.h"
#include "alarms/stationdb.h"
#include "config/exchanges.h"
#include "support/english.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;

namespace {

// The captions the desk gives the window.
class CaptionView : public DeskView {
  public:
    void ShowPanels(const SensorPanels&) override {}
    void SetMessageCaptions(const QString& exchange, const QString& receipt) override {
        this->exchange = exchange;
        this->receipt = receipt;
    }
    void SetCounter(const QString& text) override { counter = text; }
    void AppendMemo(const QString& text) override { memo << text; }
    void ApplyLayout() override {}

    QString exchange, receipt, counter;
    QStringList memo;
};

// The lines of the event log in `work`, read as the Windows-1251 file it is.
QStringList LogLines(const QDir& work) {
    const QByteArray bytes = ReadFileBytes(work.filePath(QString::fromUtf8(kEventLogFile)));
    return text::FromCp1251(bytes).split(QStringLiteral("\r\n"));
}

struct FailureCase {
    const char* what;
    // Makes the failure happen in `work` (whose exchange folder is "atc");
    // a descriptor to close after the case, or -1.
    int (*arrange)(const QDir& work);
    bool atMessage;  // the failure comes with a message, else at the opening
    const char* log; // how the event log's line begins
    // The words of the line that the box says in English, each with them.
    std::vector<std::pair<const char*, const char*>> words;
};

TEST(EnglishScreen, TheBoxOfAFailedRecordIsEnglishAndItsLogLineRussian) {
    EnglishScreen english;
    ASSERT_TRUE(english.Installed());
    const FailureCase cases[] = {
        {"the run before's log cannot go to the archive, a file of that name",
         [](const QDir& work) {
             EXPECT_TRUE(WriteFileBytes(work.filePath(QString::fromUtf8(kEventLogFile)),
                                        "the run before\r\n"));
             EXPECT_TRUE(WriteFileBytes(work.filePath("Архив"), "not a folder"));
             return -1;
         },
         false,
         "Ошибка ввода-вывода: не удалось сохранить LORKAlarmLog.txt как ",
         {{"Ошибка ввода-вывода: не удалось сохранить ", "Input/output error: could not keep "},
          {" как ", " as "}}},
        {"the snapshot cannot replace a folder of its name",
         [](const QDir& work) {
             EXPECT_TRUE(work.mkpath("atc/Sensor.dat/inside"));
             return -1;
         },
         true,
         "Ошибка ввода-вывода: не удалось записать ",
         {{"Ошибка ввода-вывода: не удалось записать ", "Input/output error: could not write "}}},
        // Why a record was refused is made where it is met, and reaches the
        // box in the operator's language too.
        {"the journal of an earlier version is a folder",
         [](const QDir& work) {
             EXPECT_TRUE(work.mkpath(QString::fromUtf8(kJournalFile)));
             return -1;
         },
         false,
         "Журнал сообщений ",
         {{"Журнал сообщений ", "Message journal "},
          {" поврежден (", " is damaged ("},
          {" - не обычный файл (папка)), сохранен как ",
           " is not a regular file (folder)), kept as "},
          {". Восстановлено сообщений: 0; сверьте с ",
           ". Messages restored: 0; check them against "}}},
        {"the report file is a pipe, someone reading it",
         [](const QDir& work) {
             const QByteArray pipe = QFile::encodeName(work.filePath("Отчеты/Alarm.rep"));
             EXPECT_EQ(::mkfifo(pipe.constData(), 0644), 0);
             const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             EXPECT_GE(reader, 0);
             return reader;
         },
         true,
         "Ошибка ввода-вывода: не удалось записать Отчеты/Alarm.rep: ",
         {{"Ошибка ввода-вывода: не удалось записать ", "Input/output error: could not write "},
          {" - не обычный файл (канал), запись в него запрещена",
           " is not a regular file (pipe): writing to it is not allowed"}}},
        {"the database is a link to nowhere",
         [](const QDir& work) {
             EXPECT_TRUE(QFile::link(work.filePath("nowhere"),
                                     work.filePath(QString::fromUtf8(kDatabaseFile))));
             return -1;
         },
         false,
         "Ошибка ввода-вывода: не удалось открыть ",
         {{"Ошибка ввода-вывода: не удалось открыть ", "Input/output error: could not open "},
          {" - ссылка, запись через нее запрещена",
           " is a link: writing through it is not allowed"}}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir work(dir.path());
        ASSERT_TRUE(work.mkdir(QString::fromUtf8(kReportDir)));
        ASSERT_TRUE(WritePassport(dir.path(), "atc", "Южная", 17, "AB12CD"));
        config::ExchangeRegister reg;
        reg.ScanExchanges(
            work, [](const QString&) {}, [](const QString&) {});
        ASSERT_EQ(reg.ExchangeCount(), 1);
        const int open = c.arrange(work);

        config::TMainConfig config;
        CaptionView view;
        AlarmDesk desk(config, reg, work, view);
        QStringList boxes;
        desk.Log().SetFailureHandler([&](const QString& text) { boxes << text; });
        desk.Open();
        desk.Restore();
        if (c.atMessage) {
            desk.AddMessage(0x5, 0);
            QCoreApplication::processEvents(); // the window follows the records
        }
        desk.Close();
        if (open >= 0)
            ::close(open);

        const QStringList logged = LogLines(work).filter(QString::fromUtf8(c.log));
        ASSERT_EQ(logged.size(), 1) << LogLines(work).join("\n").toStdString();
        ASSERT_TRUE(logged[0].startsWith(QString::fromUtf8(c.log))) << logged[0].toStdString();
        QString shown = logged[0];
        for (const auto& [ru, en] : c.words) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(ru)))
                << ru << " in " << shown.toStdString();
            shown.replace(QString::fromUtf8(ru), QString::fromUtf8(en));
        }
        ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
        EXPECT_EQ(boxes[0], shown);
        if (c.atMessage) {
            // The message still taken, its captions in English.
            EXPECT_EQ(view.counter, "Messages: 1 (1)");
            EXPECT_TRUE(view.receipt.startsWith("received  ")) << view.receipt.toStdString();
            EXPECT_EQ(view.exchange, "Южная");
        }
    }
}

} // namespace
