#pragma once
// The clock of the 200 ms tick once its timer runs only while a line has
// work. A tick that would only count (every line at rest, see
// channel::LineControl::TicksToWork) is not run when due; the ticks left
// out are counted in just before the next tick that runs.
//
// Phase: the boundaries continue the grid of the last tick run, its
// boundary plus whole periods, as a timer running throughout would have
// gone on. The timer is only ever started for such a boundary, so a byte
// that comes while it is stopped is seen on the tick after it, as before,
// and a countdown started on that tick ends on the same boundary as before.
// A late timeout keeps the grid (the next boundary is not pushed back), an
// early tick (the station ticked by hand) starts the grid anew from its
// own time.

#include "modem/runstate.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <limits>

namespace modem {

class TickClock {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // Tick 0 ran at `start`.
    explicit TickClock(Time start) : m_lastTime(start) {}

    qint64 LastTick() const { return m_lastTick; }
    // The boundary of tick `tick` (after the last one run).
    Time Due(qint64 tick) const { return m_lastTime + (tick - m_lastTick) * kTickPeriod; }
    // The last boundary at or before `now`, never before the last tick run.
    qint64 Reached(Time now) const {
        return m_lastTick + std::max<qint64>(0, (now - m_lastTime) / kTickPeriod);
    }
    // The tick to run next when the lines need one `ticks` after the last
    // tick run (1: the one right after it), planned at `now`: never a
    // boundary already passed.
    qint64 Plan(qint32 ticks, Time now) const {
        const auto passed = std::chrono::ceil<std::chrono::milliseconds>(now - m_lastTime);
        const qint64 first = (passed.count() + kTickPeriod.count() - 1) / kTickPeriod.count();
        return m_lastTick + std::max<qint64>({1, ticks, first});
    }
    // From `now` to the boundary of `tick`: whole milliseconds, rounded up,
    // never below 0.
    std::chrono::milliseconds Until(qint64 tick, Time now) const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::ceil<std::chrono::milliseconds>(Due(tick) - now));
    }
    // Tick `tick` runs at `now`: returns how many ticks since the last one
    // went by unrun.
    qint32 Run(qint64 tick, Time now) {
        tick = std::max(tick, m_lastTick + 1);
        const qint64 left = tick - m_lastTick - 1;
        m_lastTime = std::min(now, Due(tick));
        m_lastTick = tick;
        return qint32(std::min<qint64>(left, std::numeric_limits<qint32>::max()));
    }

    // The ticks up to `tick` went by unrun (their boundaries passed, none
    // of them had work): returns how many; the grid is kept.
    qint32 Pass(qint64 tick) {
        if (tick <= m_lastTick)
            return 0;
        const qint64 left = tick - m_lastTick;
        m_lastTime = Due(tick);
        m_lastTick = tick;
        return qint32(std::min<qint64>(left, std::numeric_limits<qint32>::max()));
    }

  private:
    qint64 m_lastTick = 0;
    Time m_lastTime;
};

} // namespace modem
