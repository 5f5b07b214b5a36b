// The snapshot reader fed arbitrary "Sensor.dat" files. A file shorter than
// a record is no snapshot and is reported; otherwise the word is its first
// four bytes, little-endian, and the time text at most 50 characters, with a
// length byte above 50 reported. What was read, written back and read again
// gives the same word and time text, and then stays as it is.
#include "fuzzsupport.h"

#include "alarms/snapshot.h"
#include "text/cp1251.h"

#include <QDir>

using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file = fuzzsupport::Bytes(data, size);
    const QString folder = fuzzsupport::ScratchDir() + QStringLiteral("/snapshot");
    fuzzsupport::WriteFile(folder + u'/' + QString::fromUtf8(alarms::kSnapshotFile), file);

    int reports = 0;
    const auto damage = [&reports](const QString& text) {
        Require(!text.isEmpty(), "an empty damage report");
        ++reports;
    };
    const alarms::SensorSnapshot first = alarms::ReadSnapshot(folder, damage);
    if (file.size() < alarms::kSnapshotSize) {
        Require(reports == 1, "a short file not reported once");
        Require(first.word == 0 && first.since.isEmpty(), "a short file read as a snapshot");
        return 0;
    }
    quint32 word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<quint32>(static_cast<quint8>(file[i])) << (8 * i);
    const int length = static_cast<quint8>(file[4]);
    Require(first.word == word, "the word is not the first four bytes");
    Require(reports == (length > alarms::kSnapshotTextMax ? 1 : 0),
            "a length byte above 50 not reported, or a good one reported");
    Require(first.since ==
                text::FromCp1251(file.mid(5, std::min(length, alarms::kSnapshotTextMax))),
            "the time text is not the bytes the length byte names");

    alarms::WriteSnapshot(folder, first.word, first.since);
    reports = 0;
    const alarms::SensorSnapshot second = alarms::ReadSnapshot(folder, damage);
    Require(reports == 0, "a record the station wrote reads as damaged");
    Require(second.word == first.word, "the word changed on the way back");
    Require(second.since.size() == first.since.size(), "the time text changed its length");
    alarms::WriteSnapshot(folder, second.word, second.since);
    const alarms::SensorSnapshot third = alarms::ReadSnapshot(folder, damage);
    Require(third.word == second.word && third.since == second.since,
            "a record written back does not read the same");
    return 0;
}
