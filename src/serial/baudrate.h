#pragma once
// Line speeds that have no B-constant in <termios.h> (14400, 28800 and the
// like, which some modems are configured for). Linux sets them through the
// termios2 interface, whose header clashes with <termios.h>; hence this small
// separate unit.

namespace serial::detail {

// Sets input and output speed of the terminal `fd` to `baudRate` bits per
// second, leaving every other setting as it is. Returns false on failure.
bool SetArbitraryBaudRate(int fd, int baudRate);

} // namespace serial::detail
