#pragma once
// One alert as the sound library plays it. The sound player (sound.h) sees
// the library only through this interface: the library itself, with the
// audio server's client and its codecs, lives in a module of its own
// (effect/qtalerteffect.cpp) that the player loads on the first alert, so
// that a station that never sounds never maps it.
//
// The module exports one C function, kMakeAlertEffectSymbol, of type
// MakeAlertEffect; each call makes a new effect that the caller owns.

#include <QString>

#include <functional>

namespace alarms {

class AlertEffect {
  public:
    enum class Status { Null, Loading, Ready, Error };

    virtual ~AlertEffect() = default;

    // Plays the wave file at `path` once, or looped until stopped. `changed`
    // is called from the event loop (never inside Play) whenever the status
    // or the playing state may have changed, and never after the effect is
    // destroyed.
    virtual void Play(const QString& path, bool loop, std::function<void()> changed) = 0;
    virtual void Stop() = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual Status GetStatus() const = 0;
    virtual bool IsPlaying() const = 0;
};

using MakeAlertEffect = AlertEffect* (*)();
inline constexpr const char* kMakeAlertEffectSymbol = "lork_make_alert_effect";

} // namespace alarms
