#pragma once
// What every fuzz target shares: a Qt core application made once, a scratch
// folder of the process for the files a target writes and reads back, and the
// check that turns a broken rule into a crash libFuzzer keeps.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// The scratch folder, made at the first call and removed when the process
// ends. The targets use fixed names in it: each input overwrites what the one
// before it left.
const QString& ScratchDir();

// Writes `bytes` as the whole file `path` (folders above it are made).
void WriteFile(const QString& path, const QByteArray& bytes);

// Ends the run with `what` on standard error when `holds` is false: libFuzzer
// reports the input as a crash.
void Require(bool holds, const char* what);

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzzsupport
