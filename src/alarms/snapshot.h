#pragma once
// "Sensor.dat" of an exchange: the last accepted sensor word and when it was
// stored, so that the next message can tell what changed and since when, also
// across restarts.
//
// Record, exactly 56 bytes: sensor word (4 bytes, little-endian), length L of
// the time text (1 byte, 0..50), 50 bytes of which the first L are the time
// text in Windows-1251, one padding byte. Unused bytes are written as zero.
//
// The record is written to a temporary file beside it and renamed over the
// old one, so the file on disk is always a whole record, even after a crash or
// on a full disk. A damaged file does not stop a message: one shorter than 56
// bytes counts as no snapshot, a length byte above 50 gives 50 characters;
// either is reported through the damage sink.

#include <QString>

#include <functional>

namespace alarms {

inline constexpr int kSnapshotSize = 56;
inline constexpr int kSnapshotTextMax = 50;
inline constexpr const char* kSnapshotFile = "Sensor.dat";

struct SensorSnapshot {
    quint32 word = 0; // previous sensor word, 0 without a snapshot
    QString since;    // when it was stored; empty without a snapshot
};

// The snapshot in the exchange directory `folderPath`. A missing file is no
// snapshot and no error.
SensorSnapshot ReadSnapshot(const QString& folderPath,
                            const std::function<void(const QString&)>& reportDamage);

// Stores `word` with `timeText` (cut to 50 characters). Throws IoError when it
// cannot be written; the old record is then left whole.
void WriteSnapshot(const QString& folderPath, quint32 word, const QString& timeText);

// The 56 bytes of a record.
QByteArray SnapshotRecord(quint32 word, const QString& timeText);

} // namespace alarms
