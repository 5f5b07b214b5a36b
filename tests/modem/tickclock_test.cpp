// The tick's clock while its timer runs only for ticks with work: the
// boundaries it plans the timer for, and the ticks it counts as left out.
#include "modem/tickclock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using modem::TickClock;

const TickClock::Time t0 = TickClock::Time() + 1h;

// Where the next tick falls: a byte or a call at `now` with the timer
// stopped is seen on the next boundary of the grid the last tick left, never
// on one already passed; a tick needed later keeps the grid too.
TEST(TickClock, TheNextTickFallsOnTheGridOfTheLastOne) {
    struct Case {
        const char* what;
        qint32 needed;                  // ticks after the last one
        std::chrono::milliseconds at;   // planned this long after tick 0
        qint64 tick;                    // the tick planned
        std::chrono::milliseconds wait; // the timer's wait for it
    };
    const Case cases[] = {
        {"the next tick, right after the last one", 1, 0ms, 1, 200ms},
        {"the next tick, planned a little later", 1, 30ms, 1, 170ms},
        {"the check of a resting modem, three minutes on", 900, 1ms, 900, 179'999ms},
        {"bytes long after the timer stopped", 1, 1234ms, 7, 166ms},
        {"bytes on a boundary", 1, 1400ms, 7, 0ms},
        {"a late plan for a later tick: the later tick", 900, 1234ms, 900, 178'766ms},
        {"a plan past the tick it needed: the next boundary", 3, 5'010ms, 26, 190ms},
    };
    for (const Case& c : cases) {
        const TickClock clock(t0);
        const qint64 tick = clock.Plan(c.needed, t0 + c.at);
        EXPECT_EQ(tick, c.tick) << c.what;
        EXPECT_EQ(clock.Until(tick, t0 + c.at), c.wait) << c.what;
    }
}

TEST(TickClock, ATickRunCountsTheTicksLeftOutAndKeepsTheGrid) {
    TickClock clock(t0);
    EXPECT_EQ(clock.Run(7, t0 + 1400ms), 6) << "ticks 1 to 6 left out";
    EXPECT_EQ(clock.Due(8), t0 + 1600ms);
    EXPECT_EQ(clock.Run(8, t0 + 1650ms), 0) << "a late timeout";
    EXPECT_EQ(clock.Due(9), t0 + 1800ms) << "the grid is kept after a late timeout";
    EXPECT_EQ(clock.Run(9, t0 + 1700ms), 0) << "a tick by hand before its boundary";
    EXPECT_EQ(clock.Due(10), t0 + 1900ms) << "the grid starts anew from an early tick";
    EXPECT_EQ(clock.Run(5, t0 + 2000ms), 0) << "never a tick before the last one";
    EXPECT_EQ(clock.LastTick(), 10);
}

TEST(TickClock, PassedTicksAreCountedOnceUpToTheLastBoundaryReached) {
    TickClock clock(t0);
    EXPECT_EQ(clock.Reached(t0 + 1999ms), 9);
    EXPECT_EQ(clock.Pass(clock.Reached(t0 + 1999ms)), 9);
    EXPECT_EQ(clock.Pass(9), 0) << "counted once";
    EXPECT_EQ(clock.Pass(4), 0);
    EXPECT_EQ(clock.Due(10), t0 + 2000ms) << "the grid is kept";
    EXPECT_EQ(clock.Plan(1, t0 + 1999ms), 10);
}

} // namespace
