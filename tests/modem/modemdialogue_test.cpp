// The modem dialogue driven tick by tick, the way the station's 200 ms tick
// drives it: the modem's text is put into the reply text as the reader would
// hand it over, a recorder stands in for the serial line and a recording host
// for the rest of the station. Transcripts are tables: a row is a tick in which
// something happens, and every tick between two rows must pass quietly.
#include "config/mainconfig.h"
#include "modem/modemdialogue.h"
#include "support/linerecorder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace modem {

// Failure messages name the states.
void PrintTo(Step step, std::ostream* os) {
    static const char* const names[] = {"Idle",       "Reset",  "WaitResetOk", "Init",
                                        "WaitInitOk", "Decide", "WaitConnect", "Connected",
                                        "LinkActive", "HangUp", "LineOn"};
    *os << "Step::" << names[static_cast<int>(step)];
}

void PrintTo(Mode mode, std::ostream* os) {
    switch (mode) {
    case Mode::Idle:
        *os << "Mode::Idle";
        break;
    case Mode::ResumePending:
        *os << "Mode::ResumePending";
        break;
    case Mode::StartUp:
        *os << "Mode::StartUp";
        break;
    case Mode::Call:
        *os << "Mode::Call";
        break;
    }
}

} // namespace modem

namespace {

using modem::Mode;
using modem::Step;

// The rest of the station as the dialogue sees it. Captions are recorded as
// their text, the other calls by name with "()", all in one list in order.
class RecordingHost : public modem::DialogueHost {
  public:
    explicit RecordingHost(modem::RunState& state) : m_state(state) {}

    QStringList calls;
    bool resync = false;

    void SetMode(modem::LineMode mode) override { calls << modem::LineModeWord(mode); }
    void AnnounceCall() override { calls << QStringLiteral("AnnounceCall()"); }
    void RingAlert() override { calls << QStringLiteral("RingAlert()"); }
    // The exchange link takes the line by moving to LinkActive.
    void LinkStart() override {
        calls << QStringLiteral("LinkStart()");
        m_state.ModemStep = Step::LinkActive;
    }
    bool ResyncPending() const override { return resync; }
    void ModemNotAnswering() override { calls << QStringLiteral("ModemNotAnswering()"); }
    void PreparationFailed() override { calls << QStringLiteral("PreparationFailed()"); }

  private:
    modem::RunState& m_state;
};

// A tick of a transcript in which something happens.
struct Row {
    int tick;             // counted from 1, the first tick of the dialogue
    QByteArray modem;     // text from the modem, arriving just before the tick
    Step step;            // the step after the tick
    Mode mode;            // the run mode after the tick
    QStringList host;     // captions and host calls during the tick, in order
    QByteArray sent = {}; // bytes sent on the line during the tick
    QStringList dtr = {}; // DTR switches during the tick
};

std::string Text(const QStringList& list) {
    return ("[" + list.join(QStringLiteral(" | ")) + "]").toStdString();
}

// A fresh dialogue with the default settings (from a settings file that does
// not exist), a recorder as its line and a recording host.
class Bench {
  public:
    Bench() {
        const QTemporaryDir dir;
        config::SettingsStore(dir.filePath("none.conf")).LoadSettings(config);
    }

    // What the station's main tick does: count both counters down while they
    // are not 0, then one step of the dialogue.
    void Tick() {
        if (state.StepCountdown != 0)
            --state.StepCountdown;
        if (state.LinkWatchdog != 0)
            --state.LinkWatchdog;
        dialogue.ModemTick();
        ++tick;
    }

    // Plays the rows from the present tick on; stops at the first row that
    // does not hold.
    void Play(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            ASSERT_GT(row.tick, tick) << "rows in tick order";
            while (tick + 1 < row.tick) {
                const Step step = state.ModemStep;
                const Mode mode = state.RunMode;
                Tick();
                ASSERT_TRUE(state.ModemStep == step && state.RunMode == mode &&
                            host.calls.isEmpty() && line.writes.isEmpty() && line.dtr.isEmpty())
                    << "tick " << tick << " should pass quietly, but: step "
                    << ::testing::PrintToString(state.ModemStep) << ", mode "
                    << ::testing::PrintToString(state.RunMode) << ", host " << Text(host.calls)
                    << ", sent " << ::testing::PrintToString(line.TakeSent().toStdString()) << ", "
                    << Text(line.dtr);
            }
            state.ModemReplyText += row.modem;
            Tick();
            EXPECT_EQ(state.ModemStep, row.step) << "tick " << tick;
            EXPECT_EQ(state.RunMode, row.mode) << "tick " << tick;
            EXPECT_EQ(Text(host.calls), Text(row.host)) << "tick " << tick;
            EXPECT_EQ(line.TakeSent().toStdString(), row.sent.toStdString()) << "tick " << tick;
            EXPECT_EQ(Text(line.dtr), Text(row.dtr)) << "tick " << tick;
            host.calls.clear();
            line.dtr.clear();
            if (::testing::Test::HasFailure())
                return;
        }
    }

    config::TMainConfig config;
    modem::RunState state;
    testsupport::LineRecorder line;
    RecordingHost host{state};
    modem::ModemDialogue dialogue{state, config, line, host};
    int tick = 0;
};

const QStringList kDtrOff{QStringLiteral("DTR off")};
const QStringList kDtrOn{QStringLiteral("DTR on")};

TEST(ModemDialogue, StartUpPreparesTheModemThenRestsWaitingForMessages) {
    Bench b;
    b.state.RunMode = Mode::StartUp; // as the station sets it when its window is created
    b.state.LinkWatchdog = 10;
    // The reply to the station's greeting "AT\r" is there before the reset
    // and must not count as the reset's OK.
    ASSERT_NO_FATAL_FAILURE(b.Play({
        {1, "AT\r\r\nOK\r\n", Step::Idle, Mode::StartUp, {}},
        {9, "", Step::Idle, Mode::StartUp, {}},
    }));
    EXPECT_FALSE(b.state.ReceiveEnabled);
    // Two seconds after creation the watchdog starts the preparation with a
    // hang-up in the same tick, and the reader starts reading.
    ASSERT_NO_FATAL_FAILURE(b.Play({{10, "", Step::LineOn, Mode::StartUp, {"Выкл"}, "", kDtrOff}}));
    EXPECT_TRUE(b.state.ReceiveEnabled);
    ASSERT_NO_FATAL_FAILURE(b.Play({
        {15, "", Step::Reset, Mode::StartUp, {"Вкл"}, "", kDtrOn},
        {25, "", Step::WaitResetOk, Mode::StartUp, {"Сброс"}, "ATZ\r"},
        {27, "\r\nOK\r\n", Step::Init, Mode::StartUp, {}},
        {32, "", Step::WaitInitOk, Mode::StartUp, {"Инициализация"}, "AT&F\r"},
        {33, "OK", Step::Decide, Mode::StartUp, {}},
        // The decision: preparation done. The hang-up acts on the next tick.
        {43, "", Step::HangUp, Mode::Idle, {}},
        {44, "", Step::LineOn, Mode::Idle, {"Выкл"}, "", kDtrOff},
        {49, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
        // It rests, also after the watchdog has run out (150 ticks after 49).
        {250, "", Step::Idle, Mode::Idle, {}},
    }));
    EXPECT_EQ(b.state.LinkWatchdog, 0);
}

TEST(ModemDialogue, AnAnsweredCallFollowsItsTimeline) {
    Bench b; // idle
    ASSERT_NO_FATAL_FAILURE(b.Play({{1,
                                     "\r\nRING\r\n",
                                     Step::LineOn,
                                     Mode::Call,
                                     {"AnnounceCall()", "Получен вызов", "RingAlert()", "Выкл"},
                                     "",
                                     kDtrOff}}));
    EXPECT_EQ(b.state.ModemReplyText, "\r\n\r\n") << "the ring text is taken out";
    EXPECT_EQ(b.state.LinkWatchdog, modem::kWatchdogTicks);
    ASSERT_NO_FATAL_FAILURE(b.Play({
        {6, "", Step::Reset, Mode::Call, {"Вкл"}, "", kDtrOn},       // DTR on at 1 s
        {16, "", Step::WaitResetOk, Mode::Call, {"Сброс"}, "ATZ\r"}, // reset at 3 s
        {17, "OK", Step::Init, Mode::Call, {}},
        {22, "", Step::WaitInitOk, Mode::Call, {"Инициализация"}, "AT&F\r"}, // 1 s after OK
        {23, "OK", Step::Decide, Mode::Call, {}},
        // The decision comes 2 s after the OK (tick 33); no ring has come
        // since the OK, so it looks again every 0.4 s; a ring during a call
        // only marks it.
        {40, "RING", Step::Decide, Mode::Call, {}},
        {41, "", Step::WaitConnect, Mode::Call, {"Ответ"}, "ATA\r"},
    }));
    EXPECT_EQ(b.state.StepCountdown, 150) << "ConnectTime 30 s";
    EXPECT_EQ(b.state.LinkWatchdog, modem::kWatchdogTicks);
    ASSERT_NO_FATAL_FAILURE(b.Play({
        {43, "\r\nCONNECT 19200/00\r\n", Step::Connected, Mode::Call, {"Старт"}},
        {53, "", Step::LinkActive, Mode::Call, {"LinkStart()"}}, // 2 s after the connect text
    }));
    EXPECT_TRUE(b.state.ModemReplyText.isEmpty());
    EXPECT_EQ(b.state.LinkWatchdog, modem::kWatchdogTicks);
}

TEST(ModemDialogue, TheDecisionLooksForAFreshRingEveryTwoTicks) {
    // The decision's countdown has run out with no ring since the init's OK:
    // it looks at ticks 1, 3, 5 ...; a ring answers at the next look.
    const struct {
        int ringAt;
        int answerAt;
    } cases[] = {{1, 1}, {2, 3}, {3, 3}, {4, 5}, {8, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ringAt);
        Bench b;
        b.state.RunMode = Mode::Call;
        b.state.ModemStep = Step::Decide;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        const Row answer{c.answerAt, "", Step::WaitConnect, Mode::Call, {"Ответ"}, "ATA\r"};
        if (c.ringAt == c.answerAt) {
            Row ringAndAnswer = answer;
            ringAndAnswer.modem = "RING";
            b.Play({ringAndAnswer});
        } else {
            b.Play({{c.ringAt, "RING", Step::Decide, Mode::Call, {}}, answer});
        }
    }
}

TEST(ModemDialogue, AModemThatNeverAnswersIsRetriedAboutEveryFiveSeconds) {
    Bench b;
    b.state.RunMode = Mode::StartUp;
    b.state.LinkWatchdog = 10;
    b.Play({
        {10, "", Step::LineOn, Mode::StartUp, {"Выкл"}, "", kDtrOff},
        {15, "", Step::Reset, Mode::StartUp, {"Вкл"}, "", kDtrOn},
        {25, "", Step::WaitResetOk, Mode::StartUp, {"Сброс"}, "ATZ\r"},
        {35, "", Step::HangUp, Mode::StartUp, {"Ошибка", "PreparationFailed()"}}, // two seconds for
                                                                                  // the OK
        {36, "", Step::LineOn, Mode::StartUp, {"Выкл"}, "", kDtrOff},
        {41, "", Step::Reset, Mode::StartUp, {"Вкл"}, "", kDtrOn},
        {51, "", Step::WaitResetOk, Mode::StartUp, {"Сброс"}, "ATZ\r"}, // 26 ticks: 5.2 s
        {61, "", Step::HangUp, Mode::StartUp, {"Ошибка", "PreparationFailed()"}},
        {62, "", Step::LineOn, Mode::StartUp, {"Выкл"}, "", kDtrOff},
        {67, "", Step::Reset, Mode::StartUp, {"Вкл"}, "", kDtrOn},
        {77, "", Step::WaitResetOk, Mode::StartUp, {"Сброс"}, "ATZ\r"},
    });
}

TEST(ModemDialogue, NoOkWithinTwoSecondsIsAModemFailureThatKeepsTheRunMode) {
    const struct {
        Step step;
        Mode mode;
        const char* modem;
    } cases[] = {
        {Step::WaitResetOk, Mode::StartUp, ""},
        {Step::WaitInitOk, Mode::StartUp, ""},
        {Step::WaitResetOk, Mode::Call, ""},
        {Step::WaitInitOk, Mode::Call, "\r\nRING\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.step) + " " + ::testing::PrintToString(c.mode) +
                     " " + c.modem);
        Bench b;
        b.state.RunMode = c.mode;
        b.state.ModemStep = c.step;
        b.state.StepCountdown = 10;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.Play({
            {1, c.modem, c.step, c.mode, {}},
            {10, "", Step::HangUp, c.mode, {"Ошибка", "PreparationFailed()"}},
            {11, "", Step::LineOn, c.mode, {"Выкл"}, "", kDtrOff},
        });
    }
}

TEST(ModemDialogue, ARingInTheSameTickAsTheOkLeavesTheOkToCount) {
    // With rings a second apart, a ring often lands in the same 200 ms as the
    // modem's OK. Ring detection takes the ring text only; the OK still moves
    // the step on, and the ring is marked for answering.
    const struct {
        const char* what;
        Step step;
        Mode mode;
        const char* modem;
        Step next;
        bool ringSeen; // after the tick
    } cases[] = {
        {"reset's OK, then a ring", Step::WaitResetOk, Mode::StartUp, "\r\nOK\r\n\r\nRING\r\n",
         Step::Init, true},
        {"a ring, then the reset's OK", Step::WaitResetOk, Mode::Call, "\r\nRING\r\n\r\nOK\r\n",
         Step::Init, true},
        // The init's OK forgets rings before it, also one in the same tick:
        // only a ring after the modem is ready counts.
        {"init's OK with a ring", Step::WaitInitOk, Mode::Call, "\r\nRING\r\n\r\nOK\r\n",
         Step::Decide, false},
        {"two rings around the OK", Step::WaitResetOk, Mode::Call, "RING\r\nOK\r\nRING", Step::Init,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.state.RunMode = c.mode;
        b.state.ModemStep = c.step;
        b.state.StepCountdown = 10;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.Play({{1, c.modem, c.next, c.mode, {}}});
        EXPECT_EQ(b.dialogue.RingSeen, c.ringSeen);
        EXPECT_FALSE(b.state.ModemReplyText.contains("RING"));
    }
}

TEST(ModemDialogue, ACallWhoseRingComesWithTheInitOkIsAnswered) {
    // Rings one second apart: the second one arrives together with the init's
    // OK, the third after it; the call is answered at the decision.
    Bench b;
    b.state.RunMode = Mode::Call;
    b.state.ModemStep = Step::WaitResetOk;
    b.state.StepCountdown = 10;
    b.state.LinkWatchdog = modem::kWatchdogTicks;
    b.Play({
        {2, "\r\nOK\r\n\r\nRING\r\n", Step::Init, Mode::Call, {}},
        {7, "", Step::WaitInitOk, Mode::Call, {"Инициализация"}, "AT&F\r"},
        {8, "\r\nOK\r\n\r\nRING\r\n", Step::Decide, Mode::Call, {}},
        {13, "\r\nRING\r\n", Step::Decide, Mode::Call, {}},
        {18, "", Step::WaitConnect, Mode::Call, {"Ответ"}, "ATA\r"},
    });
}

TEST(ModemReplyText, TrimmedPerBlockAndBoundedUnderAFlood) {
    // The trimming of each hand-over, as the station has always done it.
    const struct {
        int before, block, after;
    } cases[] = {{195, 10, 185}, {190, 100, 270}, {270, 1, 251}, {100, 100, 200}, {0, 1001, 981}};
    for (const auto& c : cases) {
        modem::RunState s;
        s.ModemReplyText = QByteArray(c.before, 'a');
        s.AppendReply(QByteArray(c.block, 'b'));
        EXPECT_EQ(s.ModemReplyText.size(), c.after) << c.before << " + " << c.block;
    }

    // A line that never falls silent: full blocks, one after another, as fast
    // as the reader hands them over. The text keeps the last bytes only.
    modem::RunState s;
    QByteArray lastBytes; // of everything sent so far
    for (int block = 0; block < 20000; ++block) {
        QByteArray bytes(1001, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((block * 7 + i) % 251);
        s.AppendReply(bytes);
        lastBytes = (lastBytes + bytes).right(modem::kReplyLimit);
        ASSERT_LE(s.ModemReplyText.size(), modem::kReplyLimit) << "block " << block;
    }
    EXPECT_EQ(s.ModemReplyText, lastBytes);
    // The flood ends with a modem text: it is found.
    s.AppendReply("\r\nRING\r\n");
    EXPECT_TRUE(s.ModemReplyText.endsWith("\r\nRING\r\n"));
}

TEST(ModemDialogue, TheRestingModemIsAskedNowAndThen) {
    const int period = modem::Ticks(modem::kIdleCheckPeriod);
    const int wait = modem::Ticks(modem::kIdleCheckWait);
    // Idle from tick 0 on: "AT" at the end of each period; its OK keeps the
    // rest; none within the wait is a modem failure, and the modem is
    // prepared again (and again, until it answers).
    Bench b;
    b.Play({
        {period, "", Step::Idle, Mode::Idle, {}, "AT\r"},
        {period + 2, "AT\r\r\nOK\r\n", Step::Idle, Mode::Idle, {}},
        {2 * period + 2, "", Step::Idle, Mode::Idle, {}, "AT\r"},
        {2 * period + 2 + wait, "", Step::HangUp, Mode::StartUp, {"Ошибка", "ModemNotAnswering()"}},
        {2 * period + 3 + wait, "", Step::LineOn, Mode::StartUp, {"Выкл"}, "", kDtrOff},
        {2 * period + 8 + wait, "", Step::Reset, Mode::StartUp, {"Вкл"}, "", kDtrOn},
        {2 * period + 18 + wait, "", Step::WaitResetOk, Mode::StartUp, {"Сброс"}, "ATZ\r"},
        {2 * period + 28 + wait,
         "",
         Step::HangUp,
         Mode::StartUp,
         {"Ошибка", "PreparationFailed()"}},
    });
}

TEST(ModemDialogue, TheCheckOfTheRestingModemLeavesCallsAlone) {
    const int period = modem::Ticks(modem::kIdleCheckPeriod);
    {
        SCOPED_TRACE("an OK from before the check does not count");
        Bench b;
        b.state.ModemReplyText = "\r\nOK\r\n";
        b.Play({
            {period, "", Step::Idle, Mode::Idle, {}, "AT\r"},
            {period + modem::Ticks(modem::kIdleCheckWait),
             "",
             Step::HangUp,
             Mode::StartUp,
             {"Ошибка", "ModemNotAnswering()"}},
        });
    }
    {
        SCOPED_TRACE("a ring during the check is a call, and the check is over");
        Bench b;
        b.Play({
            {period, "", Step::Idle, Mode::Idle, {}, "AT\r"},
            {period + 1,
             "\r\nRING\r\n",
             Step::LineOn,
             Mode::Call,
             {"AnnounceCall()", "Получен вызов", "RingAlert()", "Выкл"},
             "",
             kDtrOff},
        });
    }
    {
        SCOPED_TRACE("a ring split across the check's moment is still taken");
        Bench b;
        b.Play({
            {period, "\r\nRI", Step::Idle, Mode::Idle, {}, "AT\r"},
            {period + 1,
             "NG\r\n",
             Step::LineOn,
             Mode::Call,
             {"AnnounceCall()", "Получен вызов", "RingAlert()", "Выкл"},
             "",
             kDtrOff},
        });
    }
    {
        SCOPED_TRACE("no check while the station starts or during a call");
        for (Mode mode : {Mode::StartUp, Mode::Call}) {
            Bench b;
            b.state.RunMode = mode;
            b.state.LinkWatchdog = -1; // no watchdog action in this run
            b.Play({{2 * period, "", Step::Idle, mode, {}}});
        }
    }
}

TEST(ModemDialogue, TheAnswerWaitsConnectTimeSecondsForTheConnectText) {
    const std::pair<const char*, qint32> cases[] = {
        {"30", 150},
        {"2", 10},
        {"0", 0},
        {"-1", -5},
        {"abc", 150},
        {"", 150}, // not a whole number: 30 s
        {"86400", 432000},
        {"2147483647", 432000},  // held within a day
        {"-999999999", -432000}, // likewise: the tick can't count past the lowest value
    };
    for (const auto& [connectTime, ticks] : cases) {
        SCOPED_TRACE(connectTime);
        Bench b;
        b.config.ConnectTime = QString::fromUtf8(connectTime);
        b.state.RunMode = Mode::Call;
        b.state.ModemStep = Step::Decide;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.dialogue.RingSeen = true;
        b.Play({{1, "", Step::WaitConnect, Mode::Call, {"Ответ"}, "ATA\r"}});
        EXPECT_EQ(b.state.StepCountdown, ticks);
    }
}

TEST(ModemDialogue, NoConnectTextInTimeGivesUpTheCall) {
    // The answer is sent at tick 1. With 30 s the watchdog, re-armed by the
    // answer, runs out in the same tick as the wait and closes the call
    // itself; a negative ConnectTime never runs out, so the watchdog ends it.
    const struct {
        const char* connectTime;
        std::vector<Row> rows;
    } cases[] = {
        {"2",
         {
             {11, "", Step::HangUp, Mode::Idle, {}},
             {12, "", Step::LineOn, Mode::Idle, {"Выкл"}, "", kDtrOff},
             {17, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
         }},
        {"0",
         {
             {2, "", Step::HangUp, Mode::Idle, {}},
             {3, "", Step::LineOn, Mode::Idle, {"Выкл"}, "", kDtrOff},
             {8, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
         }},
        {"abc",
         {
             {151, "", Step::LineOn, Mode::Idle, {"Разрыв связи", "Выкл"}, "", kDtrOff},
             {156, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
         }},
        {"-1",
         {
             {151, "", Step::LineOn, Mode::Idle, {"Разрыв связи", "Выкл"}, "", kDtrOff},
             {156, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectTime);
        Bench b;
        b.config.ConnectTime = QString::fromUtf8(c.connectTime);
        b.state.RunMode = Mode::Call;
        b.state.ModemStep = Step::Decide;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.dialogue.RingSeen = true;
        b.Play({{1, "", Step::WaitConnect, Mode::Call, {"Ответ"}, "ATA\r"}});
        b.Play(c.rows);
    }
}

TEST(ModemDialogue, TheWatchdogClosesAStuckCall) {
    // Stuck in the link, or waiting for a ring that never comes again.
    for (Step stuck : {Step::LinkActive, Step::Decide}) {
        SCOPED_TRACE(::testing::PrintToString(stuck));
        Bench b;
        b.state.RunMode = Mode::Call;
        b.state.ModemStep = stuck;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.Play({
            {150, "", Step::LineOn, Mode::Idle, {"Разрыв связи", "Выкл"}, "", kDtrOff},
            {155, "", Step::Idle, Mode::Idle, {"Вкл", "Ожидание сообщений"}, "", kDtrOn},
        });
    }
}

TEST(ModemDialogue, OnlyProgressReArmsTheWatchdog) {
    // One tick from each step, with the watchdog at 50 before it: re-armed to
    // 30 s, or left to count down.
    const struct {
        Step from;
        Mode mode;
        const char* modem;
        bool ringSeen;
        Step to;
        bool rearmed;
    } cases[] = {
        {Step::Reset, Mode::Call, "", false, Step::WaitResetOk, true},
        {Step::WaitResetOk, Mode::Call, "OK", false, Step::Init, true},
        {Step::Init, Mode::Call, "", false, Step::WaitInitOk, false},
        {Step::WaitInitOk, Mode::Call, "OK", false, Step::Decide, true},
        {Step::Decide, Mode::Call, "", true, Step::WaitConnect, true},
        {Step::Decide, Mode::Call, "", false, Step::Decide, false},
        {Step::WaitConnect, Mode::Call, "CONNECT 19200/00", false, Step::Connected, false},
        {Step::Connected, Mode::Call, "", false, Step::LinkActive, true},
        {Step::Connected, Mode::Idle, "", false, Step::Connected, false}, // the link needs a call
        {Step::HangUp, Mode::Call, "", false, Step::LineOn, true},
        {Step::LineOn, Mode::Call, "", false, Step::Reset, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from) + " " + ::testing::PrintToString(c.mode));
        Bench b;
        b.state.RunMode = c.mode;
        b.state.ModemStep = c.from;
        b.state.StepCountdown = c.modem[0] ? 5 : 0; // waiting for a text, or its time has come
        b.state.LinkWatchdog = 50;
        b.state.ModemReplyText = c.modem;
        b.dialogue.RingSeen = c.ringSeen;
        b.Tick();
        EXPECT_EQ(b.state.ModemStep, c.to);
        EXPECT_EQ(b.state.LinkWatchdog, c.rearmed ? modem::kWatchdogTicks : 49);
    }
}

TEST(ModemDialogue, ARingWhileNotIdleOnlyMarksTheRing) {
    for (Mode mode : {Mode::StartUp, Mode::Call, Mode::ResumePending}) {
        SCOPED_TRACE(::testing::PrintToString(mode));
        Bench b;
        b.state.RunMode = mode;
        b.state.ModemStep = Step::Decide;
        b.state.StepCountdown = 7;
        b.state.LinkWatchdog = 100;
        b.Play({{1, "RING", Step::Decide, mode, {}}});
        EXPECT_TRUE(b.dialogue.RingSeen);
        EXPECT_TRUE(b.state.ModemReplyText.isEmpty());
    }
}

TEST(ModemDialogue, EmptyModemTextsAreNeverFound) {
    using Field = QString config::TMainConfig::*;
    const struct {
        const char* name;
        std::vector<Field> emptied;
        Mode mode;
        Step step;
        qint32 countdown;
        std::vector<Row> rows;
    } cases[] = {
        {"no ring while idle",
         {&config::TMainConfig::Ring},
         Mode::Idle,
         Step::Idle,
         0,
         {{1, "RING OK CONNECT", Step::Idle, Mode::Idle, {}},
          {20, "", Step::Idle, Mode::Idle, {}}}},
        {"no OK and no ring after the reset",
         {&config::TMainConfig::Ring, &config::TMainConfig::OK},
         Mode::StartUp,
         Step::WaitResetOk,
         10,
         {{1, "RING OK CONNECT", Step::WaitResetOk, Mode::StartUp, {}},
          {10, "", Step::HangUp, Mode::StartUp, {"Ошибка", "PreparationFailed()"}}}},
        {"no connect text",
         {&config::TMainConfig::Connect},
         Mode::Call,
         Step::WaitConnect,
         4,
         {{1, "CONNECT 19200/00", Step::WaitConnect, Mode::Call, {}},
          {4, "", Step::HangUp, Mode::Idle, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        for (Field field : c.emptied)
            (b.config.*field).clear();
        b.state.RunMode = c.mode;
        b.state.ModemStep = c.step;
        b.state.StepCountdown = c.countdown;
        b.state.LinkWatchdog = modem::kWatchdogTicks;
        b.Play(c.rows);
        EXPECT_FALSE(b.dialogue.RingSeen);
    }
}

TEST(ModemDialogue, ResynchronisationSendsAZeroByteEveryTwoSeconds) {
    Bench b;
    b.state.RunMode = Mode::Call;
    b.state.ModemStep = Step::LinkActive;
    b.state.LinkWatchdog = 1000;
    ASSERT_NO_FATAL_FAILURE(b.Play({{1, "", Step::LinkActive, Mode::Call, {}}}))
        << "nothing while the link is in step";
    b.host.resync = true;
    const QByteArray zero(1, '\0');
    ASSERT_NO_FATAL_FAILURE(b.Play({
        {2, "", Step::LinkActive, Mode::Call, {}, zero},
        {12, "", Step::LinkActive, Mode::Call, {}, zero},
        {22, "", Step::LinkActive, Mode::Call, {}, zero},
    }));
    b.host.resync = false;
    b.Play({{40, "", Step::LinkActive, Mode::Call, {}}});
}

} // namespace

// Many ticks' count-down at once (the ticks left out while the station
// rests) leaves the counters as that many single ticks would.
TEST(RunState, ManyTicksCountDownAsManySingleOnes) {
    const qint32 starts[] = {0, 1, 5, 150, -1, INT32_MIN + 2, INT32_MIN, INT32_MAX};
    const qint32 ticks[] = {0, 1, 3, 150, 900};
    for (const qint32 start : starts)
        for (const qint32 n : ticks) {
            modem::RunState single, many;
            single.StepCountdown = many.StepCountdown = start;
            single.LinkWatchdog = many.LinkWatchdog = start / 2;
            for (qint32 i = 0; i < n; ++i)
                single.CountDown();
            many.CountDown(n);
            EXPECT_EQ(many.StepCountdown, single.StepCountdown) << start << " less " << n;
            EXPECT_EQ(many.LinkWatchdog, single.LinkWatchdog) << start / 2 << " less " << n;
        }
}

// What happens on the line tick by tick, ticked throughout or with the ticks
// left out that the dialogue says only count (Resting, TicksToCheck, as the
// station's tick leaves them out): the same ticks, the same calls, the same
// bytes and the same counters at the end.
TEST(ModemDialogue, TicksLeftOutAtRestChangeNoTickOfTheDialogue) {
    const int period = modem::Ticks(modem::kIdleCheckPeriod);
    struct Case {
        const char* what;
        Step from;                       // the step at tick 0 (run mode idle)
        std::map<int, QByteArray> modem; // text from the modem just before a tick
        int until;                       // the last tick
    };
    const Case cases[] = {
        {"the check of the resting modem, answered, then the next one",
         Step::Idle,
         {{period + 3, "\r\nOK\r\n"}},
         2 * period + 40},
        {"a ring some way into the rest is answered on the tick after it",
         Step::Idle,
         {{37, "\r\nRING\r\n"}, {50, "\r\nOK\r\n"}, {70, "\r\nRING\r\n"}, {90, "CONNECT 2400\r\n"}},
         200},
        {"coming to rest after a hang-up, its watchdog running out at rest, a ring later",
         Step::LineOn,
         {{400, "RING\r\n"}},
         700},
        {"a check that gets no answer: the modem is prepared again", Step::Idle, {}, period + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A tick in which something happens: its number and what it did.
        using Transcript = std::vector<std::string>;
        const auto play = [&](bool leaveOut) {
            Bench b;
            b.state.ModemStep = c.from;
            Transcript seen;
            while (b.tick < c.until) {
                int next = b.tick + 1;
                if (leaveOut && b.dialogue.Resting()) {
                    next = b.tick + b.dialogue.TicksToCheck();
                    const auto bytes = c.modem.upper_bound(b.tick);
                    if (bytes != c.modem.end())
                        next = std::min(next, bytes->first);
                    next = std::min(next, c.until);
                    const qint32 left = next - b.tick - 1;
                    b.state.CountDown(left);
                    b.dialogue.RestTicksPassed(left);
                    b.tick += left;
                }
                if (const auto bytes = c.modem.find(next); bytes != c.modem.end())
                    b.state.ModemReplyText += bytes->second;
                const Step step = b.state.ModemStep;
                const Mode mode = b.state.RunMode;
                b.Tick();
                const QByteArray sent = b.line.TakeSent();
                if (b.state.ModemStep != step || b.state.RunMode != mode ||
                    !b.host.calls.isEmpty() || !sent.isEmpty() || !b.line.dtr.isEmpty())
                    seen.push_back(std::to_string(b.tick) + " " + Text(b.host.calls) + " " +
                                   sent.toStdString() + " " + Text(b.line.dtr));
                b.host.calls.clear();
                b.line.dtr.clear();
            }
            seen.push_back("counters " + std::to_string(b.state.StepCountdown) + " " +
                           std::to_string(b.state.LinkWatchdog));
            return seen;
        };
        const Transcript throughout = play(false);
        EXPECT_GT(throughout.size(), 2u) << "something happens";
        EXPECT_EQ(play(true), throughout);
    }
}
