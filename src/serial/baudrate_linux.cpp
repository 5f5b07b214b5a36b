#include "serial/baudrate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial::detail {

bool SetArbitraryBaudRate(int fd, int baudRate) {
    if (baudRate <= 0)
        return false;
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // BOTHER in both the output and the input speed field: the driver takes the
    // speeds from c_ospeed / c_ispeed instead of from the B-constant bits.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = static_cast<speed_t>(baudRate);
    tio.c_ispeed = static_cast<speed_t>(baudRate);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace serial::detail
