// The run-control messages: what one end writes, the other reads back.
#include "app/runcontrol.h"

#include <gtest/gtest.h>

using app::RunControl;
using app::RunControlMessage;

TEST(RunControlMessage, EveryMessageReadsBackAsWritten) {
    const RunControlMessage messages[] = {
        RunControlMessage::Control(RunControl::Pause),
        RunControlMessage::Control(RunControl::Resume),
        RunControlMessage::Control(RunControl::Show),
        RunControlMessage{RunControlMessage::Kind::RunControl, 7}, // the station ignores it
        RunControlMessage::Raise(),
        RunControlMessage::State(),
    };
    for (const RunControlMessage& m : messages) {
        const auto back = RunControlMessage::Parse(m.Text());
        ASSERT_TRUE(back.has_value()) << m.Text().toStdString();
        EXPECT_EQ(back->kind, m.kind) << m.Text().toStdString();
        EXPECT_EQ(back->lParam, m.lParam) << m.Text().toStdString();
    }
    // What other programs of the same user may already send.
    EXPECT_EQ(RunControlMessage::Control(RunControl::Pause).Text(), "RUN_CONTROL 0");
    EXPECT_EQ(RunControlMessage::State().Text(), "STATE");
    EXPECT_EQ(RunControlMessage::Raise().Text(), "RAISE");
}

TEST(RunControlMessage, UnknownLinesAreRefused) {
    for (const char* line :
         {"", "state", "RUN_CONTROL", "RUN_CONTROL x", "RUN_CONTROL 1 2", "RAISE NOW", "PAUSE"})
        EXPECT_FALSE(RunControlMessage::Parse(QString::fromUtf8(line)).has_value()) << line;
}
