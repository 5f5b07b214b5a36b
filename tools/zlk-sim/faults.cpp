/*
 * Maps faults to their names and back, and keeps the set of faults that are switched on. FaultName
 * is the one source of the names: lookup, listing and description walk kAllFaults and call it, so
 * a new fault needs a place in both. FaultSet keeps lasting and call-only faults apart, and a
 * fault is in at most one of the two sets.
 */
#include "faults.h"

#include <QStringList>

namespace zlksim {

QString FaultName(Fault fault) {
    switch (fault) {
    case Fault::NoOk:
        return QStringLiteral("no-ok");
    case Fault::BadCrc:
        return QStringLiteral("bad-crc");
    case Fault::ErrorReply:
        return QStringLiteral("error-reply");
    case Fault::Noise:
        return QStringLiteral("noise");
    case Fault::LineNoise:
        return QStringLiteral("line-noise");
    case Fault::BadPassword:
        return QStringLiteral("bad-password");
    case Fault::ClockFail:
        return QStringLiteral("clock-fail");
    case Fault::UnknownSerial:
        return QStringLiteral("unknown-serial");
    case Fault::ShortFrame:
        return QStringLiteral("short-frame");
    case Fault::Silence:
        return QStringLiteral("silence");
    case Fault::BadFrames:
        return QStringLiteral("bad-frames");
    }
    return {};
}

std::optional<Fault> FaultByName(QStringView name) {
    for (Fault fault : kAllFaults) {
        if (name.compare(FaultName(fault), Qt::CaseInsensitive) == 0)
            return fault;
    }
    return std::nullopt;
}

QString FaultNames() {
    QStringList names;
    for (Fault fault : kAllFaults)
        names.append(FaultName(fault));
    return names.join(QStringLiteral(", "));
}

void FaultSet::Add(Fault fault, bool forCallOnly) {
    if (forCallOnly) {
        // A fault that already lasts stays lasting; otherwise EndOfCall would leave it in one set
        // and Describe would have two answers for it.
        if (!m_lasting.contains(fault))
            m_callOnly.insert(fault);
    } else {
        // The lasting request replaces a call-only one, so the fault outlives the call.
        m_callOnly.erase(fault);
        m_lasting.insert(fault);
    }
}

void FaultSet::Clear() {
    m_lasting.clear();
    m_callOnly.clear();
}

bool FaultSet::Has(Fault fault) const {
    return m_lasting.contains(fault) || m_callOnly.contains(fault);
}

bool FaultSet::Consume(Fault fault) {
    const bool had = Has(fault);
    // Even a lasting fault is gone after this.
    m_lasting.erase(fault);
    m_callOnly.erase(fault);
    return had;
}

void FaultSet::EndOfCall() {
    m_callOnly.clear();
}

QString FaultSet::Describe() const {
    QStringList names;
    // The order is that of kAllFaults, not of the Add calls: "no-ok,noise/call" even when noise
    // came first.
    for (Fault fault : kAllFaults) {
        if (m_lasting.contains(fault))
            names.append(FaultName(fault));
        else if (m_callOnly.contains(fault))
            names.append(FaultName(fault) + QStringLiteral("/call"));
    }
    return names.isEmpty() ? QStringLiteral("none") : names.join(u',');
}

} // namespace zlksim
