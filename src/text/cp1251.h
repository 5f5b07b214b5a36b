#pragma once
// Windows-1251, the single-byte code page of every text the station reads or
// writes: passports, the report file, the event log, the settings texts.
// Inside the program texts are QString; these convert at the file boundary.

#include <QByteArray>
#include <QString>

namespace text {

// A character that Windows-1251 cannot hold becomes "?".
QByteArray ToCp1251(const QString& text);
QString FromCp1251(const QByteArray& bytes);
// The byte of one character, '?' when it has none.
char ToCp1251Byte(QChar c);

} // namespace text
