#pragma once
// The telephone exchange between the alarm units and the station's modem
// lines: its lines form a hunt group, as a central station's lines do. A
// unit's call rings on the first idle line, lowest number first; while every
// line is busy the call waits (the unit redials) and rings as soon as a line
// is free, the waiting calls in the order they were placed. A unit is in one
// call at a time, ringing, connected or waiting.
//
// Calls come from the control lines, from the unattended calls (--auto-call)
// and from a power cut ("call all"): every unit calls once, and a unit whose
// call failed (unanswered, dropped, silence time-out) calls again, until each
// has taken its 'S'.
//
// On the only line (one --link, or none) everything is as it has always
// been: no "line=" tag on the event lines, and a control line's call while
// the line is busy is refused ("error a call is in progress"); only a power
// cut's calls wait for it.

#include "modemline.h"
#include "options.h"
#include "ptyline.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace zlksim {

class Simulator : public QObject {
    Q_OBJECT
  public:
    // One modem line on each of `lines` (1 to kMaxLines), numbered from 1 in
    // that order.
    Simulator(Options options, const std::vector<PtyLine*>& lines);

    // One control line: call, fault, hangup, quit (blank lines and # comments
    // are ignored).
    void Control(const QString& line);

  Q_SIGNALS:
    void QuitRequested();

  private:
    // Where a unit's call is.
    enum class Where { Free, Waiting, OnLine };
    struct Caller {
        Where where = Where::Free;
        // The call waiting or on a line is the unit's call of the power cut.
        bool powerCutCall = false;
        // Part of the power cut under way, and without its 'S' yet.
        bool powerCutOwed = false;
    };

    // The call of unit `unitIndex` (free): on the first idle line, or to the
    // end of the waiting calls.
    void Place(int unitIndex, bool powerCutCall);
    void PlaceOn(ModemLine& line, int unitIndex);
    // The waiting calls onto the idle lines, oldest first.
    void Dispatch();
    ModemLine* FirstIdleLine() const;
    void OnAcknowledged(int unitIndex);
    void OnLineFree(int unitIndex);
    // The power cut's word, when one was given, becomes the unit's own.
    void TakePowerCutWord(int unitIndex);

    // Unattended calls (--auto-call): the first is armed by the station's
    // first init command, each later one by the end of a call. One falls due
    // only while no call waits and a line is idle; else the end of a call
    // arms it again.
    bool AutoCalling() const { return m_options.autoCallMax.count() > 0; }
    void StartAutoCalls();
    void OnCallCleared();
    void ScheduleAutoCall(std::chrono::seconds delay);
    std::chrono::seconds NextAutoCallDelay();
    void AutoCall();
    // The unit's next sensor word: one to three of its changing sensors
    // flip; the upper half holds those set at the call before or now.
    quint32 NextSensorWord(const Unit& unit);

    void ControlCall(const QStringList& words);
    void ControlPowerCut(const QStringList& words);
    // `line`: the line named with line=K, or none for every line.
    void ControlFault(const QStringList& words, ModemLine* line);
    void ControlHangup(ModemLine* line, int number);

    Options m_options;
    std::minstd_rand m_random{std::random_device{}()};
    std::vector<std::unique_ptr<ModemLine>> m_lines;
    std::vector<Caller> m_callers; // one per unit, in the order of m_options.units
    std::deque<int> m_waiting;     // the waiting calls' units, oldest first
    // The power cut under way: its units, how many still lack their 'S', and
    // the sensor word it gives them.
    int m_powerCutUnits = 0;
    int m_powerCutLeft = 0;
    std::optional<quint32> m_powerCutWord;
    QTimer m_autoCallTimer;
    bool m_autoCallsStarted = false;
};

} // namespace zlksim
