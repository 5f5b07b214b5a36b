#pragma once
// The serial ports the system knows, read from the kernel's tty class folder
// (/sys/class/tty): one entry per tty, named like its device file.
//
// - A tty counts as a port when its entry has a `device` link: a driver or a
//   piece of hardware stands behind it. Virtual consoles, pseudo-terminals and
//   the like have none.
// - A UART port of the kernel's serial core (its entry has a `type` file) is
//   left out when no UART answers behind it (type 0, "unknown"): the 8250
//   driver registers its ports ttyS0 to ttyS31 whether the chips exist or not.
//   The type is read from that file, which everybody may read; the device is
//   never opened for it (an open raises DTR and RTS on the line). A port
//   whose type file holds no number is kept.
// - Only ports whose device file exists in the device folder are listed, by
//   their path there, in natural order: ttyS2 before ttyS10, ttyS before
//   ttyUSB.

#include <QString>
#include <QStringList>

namespace serial {

// The ports of the tty class folder `sysClassTty`, as paths in `devDir`.
// Port::PortList calls it with "/sys/class/tty" and "/dev".
QStringList ScanSerialPorts(const QString& sysClassTty, const QString& devDir);

// True when `a` comes before `b` in natural order: runs of digits compare by
// their number, everything else character by character.
bool NaturalLess(const QString& a, const QString& b);

} // namespace serial
