#pragma once
// The report of one message: which exchange, when, and its 16 sensors, one
// line each. It goes to the memo and is appended to the report file
// "Отчеты/Alarm.rep" with one empty line after it.
//
// Sensor line for sensor n (k = n-1), by columns:
//    1-25  name and ":", padded to 25 (a longer name is kept whole)
//   26-27  change: " -" when there is a since text and bit k of the change
//          word is clear; otherwise the present state
//   28-29  present state: " А" alarm (bit k set) or " Н" normal (Cyrillic)
//   30-31  "Макс" state from bit k+16, the same way
//   32-35  " вкл" when the sensor is in use, else four blanks
//   36-40  " сигн" when it signals, else nothing

#include "alarms/snapshot.h"
#include "config/exchanges.h"

#include <QDir>
#include <QString>

namespace alarms {

// The report text (CR LF line ends) for `word` from exchange `index` of
// `reg`, given the snapshot read before the message and the date-time text of
// now.
QString ReportText(quint32 word, int index, const SensorSnapshot& previous,
                   const config::ExchangeRegister& reg, const QString& receivedText);

// Appends `report` followed by CR LF to the report file of `workDir`. A report
// file removed while the station runs (or its folder) is made again, with the
// file header, so that no report is lost. Throws IoError when the report
// cannot be written whole (a full disk, a read-only file or folder).
void AppendReport(const QDir& workDir, const QString& report);

} // namespace alarms
