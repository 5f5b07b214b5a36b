#pragma once
// The station's tests arrange run states, settings and ports the way the
// running station's parts would have left them.

#include "app/station.h"

namespace app {

struct StationProbe {
    static RunState& State(Station& s) { return s.m_state; }
    static config::TMainConfig& Config(Station& s) { return s.m_config; }
    static serial::Port& Port(Station& s) { return s.m_port; }
    static alarms::EventLog& Log(Station& s) { return s.m_log; }
    static const alarms::SoundPlayer& Sound(const Station& s) { return s.m_sound; }
};

} // namespace app
