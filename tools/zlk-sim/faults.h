#pragma once
// Faults the simulated line can show on request. A fault lasts until it is
// cleared, or only to the end of the present (or next) call; error-reply is
// used up by the one reply it spoils.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <set>

namespace zlksim {

enum class Fault {
    NoOk,          // the modem never answers a command with OK
    BadCrc,        // the status frame carries a wrong CRC
    ErrorReply,    // the next 'P' gets an ErrorReply instead of the status frame, and
                   // the zero byte after it a second one, so the centre starts over
    Noise,         // random bytes (never a frame letter) before every data reply
    LineNoise,     // random bytes of any value before every data reply, and now and
                   // then a frame letter, an OK reply or an ERROR reply among them
    BadPassword,   // password status non-zero even for the right password
    ClockFail,     // clock status is not 0x80
    UnknownSerial, // the status frame carries a serial no configured unit has
    ShortFrame,    // only the first kShortFrameSize bytes of the status frame
    Silence,       // the unit never answers in data mode
    BadFrames,     // a reply-like frame with a wrong CRC before every data reply
};

inline constexpr std::array kAllFaults = {
    Fault::NoOk,       Fault::BadCrc,      Fault::ErrorReply, Fault::Noise,
    Fault::LineNoise,  Fault::BadPassword, Fault::ClockFail,  Fault::UnknownSerial,
    Fault::ShortFrame, Fault::Silence,     Fault::BadFrames,
};

inline constexpr int kShortFrameSize = 20;

QString FaultName(Fault fault);
std::optional<Fault> FaultByName(QStringView name);
// "no-ok, bad-crc, ..." for the help text and error messages.
QString FaultNames();

class FaultSet {
  public:
    void Add(Fault fault, bool forCallOnly);
    void Clear();
    bool Has(Fault fault) const;
    // Has(fault), and takes it away: for faults that spoil one reply only.
    bool Consume(Fault fault);
    // Drops the faults that were asked for one call only.
    void EndOfCall();
    // "none", or the names joined by commas, a call-only one with "/call".
    QString Describe() const;

  private:
    std::set<Fault> m_lasting;
    std::set<Fault> m_callOnly;
};

} // namespace zlksim
