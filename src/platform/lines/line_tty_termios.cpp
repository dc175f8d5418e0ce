// The serial device's termios settings through termios2, which takes any
// speed (BOTHER) rather than only those with a Bxxx constant. The kernel's
// own headers are used here alone: they clash with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstring>

#include "platform/lines/line_tty.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

static_assert(sizeof(struct termios2) <= sizeof(TtySettings::bytes));

unsigned ttyFormatFlags(uint8_t lineControl) {
    static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    tcflag_t flags = sizes[lineControl & lcrWordLengthMask];
    if (lineControl & lcrTwoStopBits) flags |= CSTOPB;
    if (lineControl & lcrParityEnable) {
        flags |= PARENB;
        if (!(lineControl & lcrEvenParity)) flags |= PARODD;  // even parity select clear: odd (or mark)
        if (lineControl & lcrStickParity) flags |= CMSPAR;
    }
    return flags;
}

bool ttySave(int fd, TtySettings* saved) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    std::memcpy(saved->bytes, &t, sizeof t);
    return true;
}

void ttyRestore(int fd, const TtySettings* saved) {
    struct termios2 t;
    std::memcpy(&t, saved->bytes, sizeof t);
    ioctl(fd, TCSETS2, &t);
}

bool ttyConfigure(int fd, uint32_t bitsPerSecond, uint8_t lineControl) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT) | ttyFormatFlags(lineControl);
    t.c_ispeed = t.c_ospeed = bitsPerSecond;
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data reads as EAGAIN, not as end of file
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

uint32_t ttySpeed(int fd) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}
