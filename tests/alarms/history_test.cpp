// The message history: its entries, counters, navigation and deletion, and the
// texts of the counter and the receipt line.
#include "alarms/datetimetext.h"
#include "alarms/history.h"
#include "text/cp1251.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <ostream>

namespace alarms {
// Readable failures: the fields of an entry rather than its bytes.
void PrintTo(const HistoryEntry& e, std::ostream* os) {
    *os << "{" << e.received.toStdString() << " | " << std::hex << "0x" << e.sensorWord << " | "
        << std::dec << e.exchange << " | " << e.since.toStdString() << " | " << std::hex << "0x"
        << e.changeWord << std::dec << "}";
}
} // namespace alarms

using namespace alarms;

namespace {

// The expected change is the exclusive or of the new word and the previous one: 0x00000001 against
// 0x00000003 gives 0x00000002. With an empty snapshot the change is the word itself, as if all
// bits had been clear before. Each case starts with a fresh history, so its entry is the single
// one and has index 0.
TEST(HistoryEntry, KeepsTheMessageAndItsChangeAgainstThePreviousSnapshot) {
    struct Case {
        const char* what;
        quint32 word;
        SensorSnapshot previous;
        quint32 change;
    };
    const Case cases[] = {
        {"no snapshot: change = word", 0x00050003, {}, 0x00050003},
        {"same word again", 0x00000003, {0x00000003, "14.12.2026 10:00:00"}, 0},
        {"only sensor 2 changed", 0x00000001, {0x00000003, "14.12.2026 10:00:00"}, 0x00000002},
        {"bit 31 set, no snapshot", 0x80000001, {}, 0x80000001},
        {"bit 31 cleared since", 0x00000001, {0x80000001, "14.12.2026 10:00:00"}, 0x80000000},
        {"all bits", 0xFFFFFFFF, {0x0000FFFF, "1"}, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        MessageHistory history;
        history.Add("15.12.2026 09:05:07", c.word, 7, c.previous);
        const HistoryEntry expected{"15.12.2026 09:05:07", c.word,   7,
                                    c.previous.since,      c.change, {}};
        ASSERT_EQ(history.MessageCount(), 1) << c.what;
        EXPECT_EQ(history.HistoryList().front(), expected) << c.what;
        EXPECT_EQ(history.GoToMessage(0), expected) << c.what;
    }
}

// Receipt and since texts holding the letters a, b, c, d read back whole.
TEST(HistoryEntry, DateTimeTextsWithAnyLettersReadBackWhole) {
    // The C locale writes month names in Latin letters, so real date texts such as "Dec" and "Feb"
    // bring in the letters this test is about. The two assertions below stop the test if the texts
    // no longer have that form.
    const QLocale c = QLocale::c();
    const QString cDecember = DateTimeText(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)), c);
    const QString cFebruaryMidnight = DateTimeText(QDateTime(QDate(2026, 2, 3), QTime(0, 0)), c);
    ASSERT_EQ(cDecember, "15 Dec 2026 09:05:07");
    ASSERT_EQ(cFebruaryMidnight, "3 Feb 2026");
    const struct {
        QString received, since;
    } texts[] = {
        {cDecember, cFebruaryMidnight},
        {"15 Dec 2026 09:05:07 AM", "Wed Aug 1"},
        {"dcba", "abcd"},
        {"a1b2c3d", ""},
        {"15.12.2026 09:05:07", "Wed Dec 2 10:00:00 PM"},
    };
    // All texts go into one history and are read back after the last Add, so an entry that ran
    // into its neighbour would show up here. Words run from 0x80000001 to 0x80000005, which makes
    // every entry distinct and keeps bit 31 set.
    MessageHistory history;
    quint32 word = 0x80000000;
    for (const auto& t : texts)
        history.Add(t.received, ++word, 1, {1, t.since});
    // Starting again from the same value makes the second loop go through the words in the order
    // they were added. The previous word is 1 throughout, so the first entry's change is
    // 0x80000001 ^ 1 = 0x80000000.
    word = 0x80000000;
    for (int i = 0; i < history.MessageCount(); ++i) {
        ++word;
        const HistoryEntry expected{texts[i].received, word, 1, texts[i].since, word ^ 1, {}};
        EXPECT_EQ(history.GoToMessage(i), expected) << i;
    }
}

// Three messages from exchanges 10, 11, 12, received at "t0", "t1", "t2".
class ThreeMessages : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test below starts with these three
    // messages and the last one on show.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            m_history.Add(Received(i), 0x100u + i, 10 + i, {});
            EXPECT_EQ(m_history.CurrentMessage(), i) << "the new message is on show";
        }
    }
    static QString Received(int i) { return QStringLiteral("t%1").arg(i); }
    // The entry that Add should have made for message i. No previous snapshot is given in SetUp,
    // so the since text is empty and the change equals the word. It also serves for i = 3, a
    // message that one test adds later.
    static HistoryEntry Message(int i) {
        return {Received(i), 0x100u + i, 10 + i, QString(), 0x100u + i, {}};
    }
    MessageHistory m_history;
};

TEST_F(ThreeMessages, AreKeptInTheOrderOfArrivalAndCounted) {
    EXPECT_EQ(m_history.HistoryList(), QList<HistoryEntry>({Message(0), Message(1), Message(2)}));
    EXPECT_EQ(m_history.MessageCount(), 3);
    EXPECT_EQ(m_history.ReceivedCount(), 3);
    EXPECT_EQ(CounterText(m_history.MessageCount(), m_history.ReceivedCount()), "Cообщений: 3 (3)");
}

// The history is moved by index alone, so the test works out the index for each kind of move. The
// steps build on one another: the second Next gives 2 because the first one left 1 on show. They
// all stay within 0 to 2; indexes outside are left to the next test.
TEST_F(ThreeMessages, NavigationGivesTheEntryOnShow) {
    enum class Go { First, Previous, Next, Last };
    const struct {
        Go go;
        int shown;
    } steps[] = {
        {Go::First, 0},    {Go::Next, 1}, {Go::Next, 2},  {Go::Previous, 1},
        {Go::Previous, 0}, {Go::Last, 2}, {Go::First, 0}, {Go::Last, 2},
    };
    for (const auto& s : steps) {
        const int current = m_history.CurrentMessage();
        int index = 0;
        switch (s.go) {
        case Go::First:
            index = 0;
            break;
        case Go::Previous:
            index = current - 1;
            break;
        case Go::Next:
            index = current + 1;
            break;
        case Go::Last:
            index = m_history.MessageCount() - 1;
            break;
        }
        EXPECT_EQ(m_history.GoToMessage(index), Message(s.shown)) << "to " << s.shown;
        EXPECT_EQ(m_history.CurrentMessage(), s.shown);
    }
    EXPECT_EQ(m_history.MessageCount(), 3) << "browsing changes nothing";
    EXPECT_EQ(m_history.ReceivedCount(), 3);
}

TEST_F(ThreeMessages, AnIndexOutsideTheHistoryChangesNothing) {
    // From the middle entry, a wrong clamp to either end would change the current index and be
    // noticed.
    m_history.GoToMessage(1);
    for (int index : {-1, 3}) {
        EXPECT_EQ(m_history.GoToMessage(index), std::nullopt) << index;
        EXPECT_EQ(m_history.CurrentMessage(), 1) << index;
    }
}

// After a deletion the last entry is shown, not the neighbour of the deleted one: deleting 0
// leaves messages 1 and 2 and shows message 2, now at index 1.
TEST_F(ThreeMessages, DeletingShowsTheLastRemainingEntry) {
    const struct {
        int deleted;
        QList<int> left;
    } cases[] = {
        {0, {1, 2}},
        {1, {0, 2}},
        {2, {0, 1}},
    };
    for (const auto& c : cases) {
        // A copy for each case, so that one deletion doesn't shorten the history of the next.
        MessageHistory history = m_history;
        // DeleteCurrent takes no index and removes the entry on show, so that entry has to be
        // selected first.
        history.GoToMessage(c.deleted);
        const std::optional<HistoryEntry> shown = history.DeleteCurrent();
        QList<HistoryEntry> left;
        for (int i : c.left)
            left << Message(i);
        EXPECT_EQ(history.HistoryList(), left) << "deleted " << c.deleted;
        EXPECT_EQ(shown, Message(c.left.back())) << "deleted " << c.deleted;
        EXPECT_EQ(history.CurrentMessage(), 1) << "deleted " << c.deleted;
        EXPECT_EQ(CounterText(history.MessageCount(), history.ReceivedCount()), "Cообщений: 2 (3)")
            << "deleted " << c.deleted;
    }
}

TEST_F(ThreeMessages, DeletingAllLeavesNothingToShowAndTheReceivedCount) {
    // No navigation is needed between deletions, since each leaves the last remaining entry on
    // show. The third one empties the history and returns no entry.
    for (int left = 2; left >= 0; --left) {
        const std::optional<HistoryEntry> shown = m_history.DeleteCurrent();
        EXPECT_EQ(m_history.MessageCount(), left);
        EXPECT_EQ(shown.has_value(), left > 0) << left;
    }
    EXPECT_EQ(m_history.ReceivedCount(), 3);
    // Deleting from an empty history gives the same result as deleting the only entry, so a caller
    // can't tell the two apart by the return value.
    EXPECT_EQ(m_history.DeleteCurrent(), std::nullopt) << "nothing left to delete";
    EXPECT_EQ(m_history.MessageCount(), 0);

    // Indexes start again at 0 once the history is empty, while the received count goes on from 3
    // to 4.
    m_history.Add("t3", 0x103, 13, {});
    EXPECT_EQ(m_history.CurrentMessage(), 0);
    EXPECT_EQ(m_history.HistoryList(), QList<HistoryEntry>({Message(3)}));
    EXPECT_EQ(m_history.ReceivedCount(), 4);
}

TEST(MessageHistory, DeletingTheOnlyEntry) {
    MessageHistory history;
    EXPECT_EQ(history.MessageCount(), 0);
    // The current index is 0 for an empty history as well as for the first entry, so it takes
    // MessageCount to tell whether anything is on show.
    EXPECT_EQ(history.CurrentMessage(), 0);
    EXPECT_EQ(history.ReceivedCount(), 0);
    history.Add("15.12.2026 09:05:07", 1, 0, {});
    EXPECT_EQ(history.DeleteCurrent(), std::nullopt);
    EXPECT_EQ(history.MessageCount(), 0);
    EXPECT_TRUE(history.HistoryList().isEmpty());
    EXPECT_EQ(history.CurrentMessage(), 0);
    EXPECT_EQ(CounterText(history.MessageCount(), history.ReceivedCount()), "Cообщений: 0 (1)");
}

TEST(HistoryTexts, CounterText) {
    const struct {
        // The last case uses the largest qint32, which must appear in full and without digit
        // grouping.
        qint32 messages, received;
        const char* text;
    } cases[] = {
        {0, 0, "Cообщений: 0 (0)"},
        {2, 3, "Cообщений: 2 (3)"},
        {0, 1, "Cообщений: 0 (1)"},
        {12, 2147483647, "Cообщений: 12 (2147483647)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CounterText(c.messages, c.received), QString::fromUtf8(c.text));
    // Latin capital C, then the Cyrillic letters, as Windows-1251 bytes
    // (blanks between the hex digits are skipped).
    EXPECT_EQ(text::ToCp1251(CounterText(2, 3)),
              QByteArray::fromHex("43 eeeee1f9e5ede8e9 3a20 32 2028 33 29"));
}

TEST(HistoryTexts, ReceiptLines) {
    const struct {
        const char* what;
        // A pointer to the function under test, so that both kinds of line share one table. They
        // differ in the two blanks after the first word, which the stored line lacks; with an
        // empty since text both drop the comma and everything after it.
        QString (*line)(const QString&, const QString&);
        const char* received;
        const char* since;
        const char* text;
    } cases[] = {
        {"new, first of its exchange", NewReceiptLine, "15.12.2026 09:05:07", "",
         "получено  15.12.2026 09:05:07"},
        {"new, with a since text", NewReceiptLine, "15.12.2026 09:05:07", "14.12.2026 23:59:01",
         "получено  15.12.2026 09:05:07,   изменения с 14.12.2026 23:59:01"},
        {"stored, no since text", StoredReceiptLine, "15.12.2026 09:05:07", "",
         "получено15.12.2026 09:05:07"},
        {"stored, with a since text", StoredReceiptLine, "15.12.2026", "14.12.2026",
         "получено15.12.2026,   изменения с 14.12.2026"},
        {"C locale texts", StoredReceiptLine, "15 Dec 2026 09:05:07", "3 Feb 2026",
         "получено15 Dec 2026 09:05:07,   изменения с 3 Feb 2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line(c.received, c.since), QString::fromUtf8(c.text)) << c.what;

    // The fixed words as Windows-1251 bytes: "получено", two blanks, the time,
    // comma, three blanks, "изменения с ", the since text.
    EXPECT_EQ(text::ToCp1251(NewReceiptLine("1", "2")),
              QByteArray::fromHex("efeeebf3f7e5edee 2020 31 2c202020 e8e7ece5ede5ede8ff20f120 32"));
}

} // namespace
