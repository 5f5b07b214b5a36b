#pragma once
// Sound alerts: the ring sound when a call comes in (once), and the alarm
// sound when a message arrives during a call (once, or looped until the
// operator stops it). Both play without waiting; starting a sound ends the one
// playing before. Sound is an announcement, never a condition for answering:
// a file that can't be played (missing, no wave file, malformed, far larger
// than any alert, unreadable, a pipe) plays nothing, is named once in the
// event log, and the call goes on.
//
// The player plays a copy of each file (with a second of silence after a
// one-time alert; see sound.cpp), made once per file and kept in the
// temporary folder until the player is destroyed or the program quits. Files
// above kMaxSoundFileSize are not read, and the wave header is checked before
// anything is sized from it.
//
// Rules (only these decide whether a sound plays):
//   ring:  the whole SignalSound text differs from "0"
//   alarm: AutoAnswer begins with "1": SignalSound begins with "1" or "2";
//          otherwise: SignalSound begins with "2"
//          (an empty SignalSound has no first character: no alarm sound)
//   loop:  the looping text reads as a decimal integer other than 0
//
// The setting texts these rules and the player take come each in a type of
// its own, so that two of them can't change places in a call unnoticed: the
// call names what each text is, AlarmRule(AutoAnswerText(...),
// SignalSoundText(...)).

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace alarms {

// A text that is one particular setting; `Tag` tells which.
template <class Tag> struct SettingText {
    explicit SettingText(QString value) : text(std::move(value)) {}
    QString text;
};

// A sound file name, as the settings give it.
using SoundFile = SettingText<struct SoundFileTag>;
// The looping text of an alert (the setting Sound, "0" for the ring).
using LoopText = SettingText<struct LoopTextTag>;
// The setting AutoAnswer.
using AutoAnswerText = SettingText<struct AutoAnswerTag>;
// The setting SignalSound.
using SignalSoundText = SettingText<struct SignalSoundTag>;

bool RingRule(const SignalSoundText& signalSound);
bool AlarmRule(const AutoAnswerText& autoAnswer, const SignalSoundText& signalSound);
bool LoopRule(const LoopText& loopText);

// Far larger than any alert: a minute of CD-quality stereo is 10 MB.
inline constexpr qint64 kMaxSoundFileSize = 16 * 1024 * 1024;

class SoundPlayer {
  public:
    // One line for the event log.
    using LogSink = std::function<void(const QString&)>;

    // `logLine` hears once of each file that can't be played.
    explicit SoundPlayer(LogSink logLine = {});
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts `file` (a path, relative to the working directory when not
    // absolute), looped when LoopRule(loopText); returns at once.
    void PlayAlert(const SoundFile& file, const LoopText& loopText);
    // Stops whatever plays.
    void StopSound();
    // Stops whatever plays and waits, running the event loop for a second at
    // most, until Qt has finished loading a sample still under way. For the
    // end, while the rest of the station still stands: the player going
    // waits for those loads too, and events that come meanwhile may reach a
    // window whose station is half gone.
    void Settle();

    // What plays now: the file as PlayAlert was given it, and whether it
    // loops (empty and false when silent). A file that is missing, empty,
    // unreadable, a folder or no wave file at all plays nothing: Playing() is
    // empty right after PlayAlert. The end of a sound comes through the event
    // loop: a one-time alert is named until it has played out, and a wave file
    // Qt can't decode (A-law, 24-bit) is named until its loading fails, a
    // moment later. With no audio output at all, Qt reports a sound as
    // playing, so an alert stays named until it is stopped or replaced.
    QString Playing() const;
    bool Looping() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace alarms
