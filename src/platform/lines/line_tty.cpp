// The serial device line: buffered I/O on the device, modem lines through
// the modem-control ioctls.
#include "platform/lines/line_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/machine/machine.h"

namespace {


// How long the end of a run waits for the device to send what is queued.
constexpr int releaseDrainMs = 2000;

// Waits, a bounded time, until the device's output queue is empty.
void waitUntilSent(int fd, int timeoutMs) {
    // The bound counts pauses, not clock time: 2000 ms in steps of 10 gives at most 200 looks at
    // the queue.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int queued = 0;
        // A failed query ends the wait just as an empty queue does, so a device that cannot report
        // its queue costs no delay.
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) return;
        timespec pause{0, 10 * 1000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

TtyLine* TtyLine::open(const char* path, char* error, int errorSize, bool paced) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal, where a hang-up would signal the program.
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(error, errorSize, "%s: %s", path, std::strerror(errno));
        return nullptr;
    }
    if (!isatty(fd)) {
        std::snprintf(error, errorSize, "%s: not a serial device", path);
        ::close(fd);
        return nullptr;
    }
    return adopt(fd, error, errorSize, paced);
}

TtyLine* TtyLine::adopt(int fd, char* error, int errorSize, bool paced) {
    if (fcntl(fd, F_GETFD) < 0) {
        std::snprintf(error, errorSize, "descriptor %d is not open", fd);
        return nullptr;
    }
    if (!isatty(fd)) {
        std::snprintf(error, errorSize, "descriptor %d is not a serial device", fd);
        return nullptr;
    }
    TtyLine* line = new TtyLine(fd);
    line->paced_ = paced;
    // The save must come before ttyConfigure, or release would put back the raw settings made
    // here. If it fails, savedValid_ stays false and release restores nothing.
    line->savedValid_ = ttySave(fd, &line->saved_);
    ttyConfigure(fd, 38400, lcrWordLength8);
    line->readLines(machineNowUs());
    return line;
}

TtyLine::TtyLine(int fd) { channel_.attach(fd, nullptr); }

void TtyLine::readLines(int64_t nowUs) {
    // Stamped before the early return, so the intervals in service and nextEventUs run on from
    // this call.
    linesUs_ = nowUs;
    if (!up_ || !modemLines_) return;
    int bits = 0;
    if (ioctl(channel_.fd(), TIOCMGET, &bits) != 0) {
        // This sticks: later calls return early and keep the fixed lines, and nextEventUs stops
        // asking for wake-ups to watch them.
        modemLines_ = false;  // no modem lines: the device being open is the carrier
        lines_ = msrDcd | msrDsr | msrCts;
        return;
    }
    lines_ = static_cast<uint8_t>(((bits & TIOCM_CTS) ? msrCts : 0) | ((bits & TIOCM_DSR) ? msrDsr : 0) |
                                  ((bits & TIOCM_RNG) ? msrRi : 0) | ((bits & TIOCM_CAR) ? msrDcd : 0));
}

uint8_t TtyLine::status() { return up_ ? lines_ : 0; }

void TtyLine::control(bool dtr, bool rts) {
    // The first call must reach the device even when it asks for both lines low: dtr_ and rts_
    // start false, so without controlled_ it would pass for no change.
    if (!up_ || (controlled_ && dtr == dtr_ && rts == rts_)) return;
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    // The complement of raise: DTR on with RTS off sets TIOCM_DTR and clears TIOCM_RTS, leaving
    // other modem bits alone.
    int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise) ioctl(channel_.fd(), TIOCMBIS, &raise);
    if (lower) ioctl(channel_.fd(), TIOCMBIC, &lower);
    dtr_ = dtr;
    rts_ = rts;
    controlled_ = true;
}

void TtyLine::format(uint32_t bitsPerSecond, uint8_t lineControl) {
    if (up_) ttyConfigure(channel_.fd(), bitsPerSecond, lineControl);
}

// With RTS low the modem stops sending; what was already read waits too.
bool TtyLine::receive(uint8_t* byte, uint8_t* errors) {
    *errors = 0;
    return rts_ && channel_.pop(byte);
}

void TtyLine::send(uint8_t byte) {
    if (up_ && channel_.queue(byte) == ByteChannel::closed) gone();
}

short TtyLine::pollEvents() {
    short events = 0;
    // Input left unread while RTS is low would make poll return at once, over and over, so it is
    // not asked for then.
    if (rts_ && channel_.wantsInput()) events |= POLLIN;
    if (channel_.outCount() > 0) events |= POLLOUT;
    return events;
}

void TtyLine::service(int64_t nowUs) {
    if (!up_) return;
    if (nowUs - linesUs_ >= linesRefreshUs) readLines(nowUs);
    if (rts_ && channel_.fill(nowUs) == ByteChannel::closed) return gone();
    if (channel_.flushIfDue(platformTouchUs()) == ByteChannel::closed) gone();
}

int64_t TtyLine::nextEventUs() {
    channel_.waited();
    if (!up_) return INT64_MAX;
    // Output still batched goes out before the wait, so it does not sit until the next event.
    if (channel_.flush() == ByteChannel::closed) {
        gone();
        return INT64_MAX;
    }
    return modemLines_ ? linesUs_ + linesWatchUs : INT64_MAX;
}

// The device stopped answering (the other end of a pseudo-terminal went).
void TtyLine::gone() {
    up_ = false;
    lines_ = 0;
    channel_.discard();
}

void TtyLine::release() {
    int fd = channel_.fd();
    if (fd < 0) return;
    // The order matters: our buffer goes to the kernel, the kernel's queue to the wire, and then
    // the old settings return. Restoring sooner could send the last bytes at the wrong speed.
    channel_.drain(releaseDrainMs);
    waitUntilSent(fd, releaseDrainMs);
    if (savedValid_) ttyRestore(fd, &saved_);
    ::close(fd);
    channel_.detach();
    up_ = false;
}
