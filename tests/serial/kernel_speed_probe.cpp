// The line speeds the kernel holds for a terminal, read through termios2:
// <termios.h> only knows speeds that have a B-constant, and its header cannot
// share a unit with <asm/termbits.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serialtest {

bool ReadKernelSpeeds(int fd, unsigned& input, unsigned& output) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    input = tio.c_ispeed;
    output = tio.c_ospeed;
    return true;
}

} // namespace serialtest
