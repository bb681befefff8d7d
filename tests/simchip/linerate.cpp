/*
 * Fetches a terminal's termios2 settings by ioctl, where c_ospeed is a plain number.
 */
#include "linerate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int simchipLineRate(int fd)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int>(tio.c_ospeed);
}
