// Linux's termios2 takes any speed; it lives in the kernel's own header, which
// cannot be mixed with <termios.h>, hence this file of its own.
#include "ttyline_linux.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace TtyTermios {

struct Found {
    struct termios2 tio;
};

void FoundDeleter::operator()(Found *found) const
{
    delete found;
}

FoundSettings save(int fd)
{
    FoundSettings found(new Found{});
    if (ioctl(fd, TCGETS2, &found->tio) != 0) {
        const int err = errno;
        found.reset();
        errno = err;
    }
    return found;
}

int restore(int fd, const Found &found)
{
    struct termios2 tio = found.tio;
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

int makeRawWithSettings(int fd, const LineSettings &settings)
{
    const int speed = settings.speed;
    const char parity = settings.parity;
    const int dataBits = settings.dataBits;
    const int stopBits = settings.stopBits;
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return errno;

    // Raw: no translation of any byte, no echo, no signals.
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = tio.c_ospeed = speed_t(speed);

    switch (dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (parity) {
    case 'O': tio.c_cflag |= PARENB | PARODD; break;
    case 'E': tio.c_cflag |= PARENB; break;
    case 'M': tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (ioctl(fd, TCSETS2, &tio) != 0)
        return errno;
    // Some drivers take what they can and say nothing: read back and compare.
    struct termios2 check {};
    if (ioctl(fd, TCGETS2, &check) != 0)
        return errno;
    const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if ((check.c_cflag & mask) != (tio.c_cflag & mask))
        return EINVAL;
    return 0;
}

} // namespace TtyTermios
