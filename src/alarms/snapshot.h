#pragma once
// "Sensor.dat" of an exchange: the last accepted sensor word and when it was
// stored, so that the next message can tell what changed and since when, also
// across restarts.
//
// Record, exactly 56 bytes: sensor word (4 bytes, little-endian), length L of
// the time text (1 byte, 0..50), 50 bytes of which the first L are the time
// text in Windows-1251, one padding byte. Unused bytes are written as zero.
//
// The record is written to a new file beside it, synced, read back and only
// then renamed over the old one, so the file on disk is always a whole record,
// even after a crash or on a full disk. Where the station may not create files
// in the exchange folder but may write Sensor.dat itself (a shared folder set
// up that way), and for a device, the file is written in place: it keeps its
// owner and links, and a failure halfway leaves a record that the next read
// reports. A damaged file does not stop a message: one shorter than 56 bytes
// counts as no snapshot, a length byte above 50 gives 50 characters; either is
// reported through the damage sink.
//
// The folder path is built from the register's folder names, which may stand
// for names that are not UTF-8 (config::FolderFromBytes); the file is opened
// by the very bytes of such a name.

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

// When the record is made durable.
enum class SnapshotSync : quint8 {
    Own,         // by a sync of its own before WriteSnapshot returns
    WithRecords, // by the SyncRecords that follows with the rest of a message's
                 // records (the new file replaces the old one unsynced)
};

// Stores `word` with `timeText` (cut to 50 characters). Throws IoError when it
// cannot be written (also when the disk filled up on the way); the old record
// is then left whole, except where the file had to be written in place.
//
// With SnapshotSync::WithRecords a crash before the sync that follows leaves
// the old record, the new one, or a file shorter than a record, which reads as
// damaged: a file system writes a file's data before it commits the rename
// that lets it replace another (ext4 and btrfs do; ext4 by its default
// auto_da_alloc), and a file whose data it lost is empty.
void WriteSnapshot(const QString& folderPath, quint32 word, const QString& timeText,
                   SnapshotSync sync = SnapshotSync::Own);

// The 56 bytes of a record.
QByteArray SnapshotRecord(quint32 word, const QString& timeText);

} // namespace alarms
