// A modem on a real serial device. The device is put in raw mode with
// CLOCAL on (a carrier drop must not hang up the descriptor), HUPCL off
// (the host still owns the call) and the kernel's RTS/CTS handshake off
// (the program works RTS and watches CTS itself). The card's divisor and
// line format set the device's speed and format; DTR and RTS go out
// through the modem-control ioctls and DCD, DSR, CTS and RI come from
// them. The device's old settings are put back at the end.
//
// A device without modem lines (a pseudo-terminal, say) reports DCD, DSR
// and CTS while it is open and drops them when its other end goes.
#pragma once

#include <cstdint>

#include "platform/hardware/line_side.h"
#include "platform/lines/line_stream.h"

// termios2 access, kept in line_tty_termios.cpp because its kernel
// headers clash with <termios.h>.
struct TtySettings {
    alignas(4) unsigned char bytes[64];  // a struct termios2 as found
};
bool ttySave(int fd, TtySettings* saved);
void ttyRestore(int fd, const TtySettings* saved);
// Raw mode, CLOCAL, no HUPCL, no CRTSCTS, any speed, the format of a line
// control register value (data bits, parity, stop bits).
bool ttyConfigure(int fd, uint32_t bitsPerSecond, uint8_t lineControl);
// The output speed the device is set to.
uint32_t ttySpeed(int fd);
// The termios data-bit, parity and stop-bit flags of a line control value.
unsigned ttyFormatFlags(uint8_t lineControl);

class TtyLine final : public LineSide {
public:
    // How often the modem lines are read while the program runs, and while
    // it waits (no descriptor event tells of a change in them).
    static constexpr int64_t linesRefreshUs = 10000;
    static constexpr int64_t linesWatchUs = 100000;

    // Opens and configures the device; nullptr with the reason in error.
    static TtyLine* open(const char* path, char* error, int errorSize, bool paced = false);
    // The same for a device the host has opened and handed over as
    // descriptor fd; its flags are left alone.
    static TtyLine* adopt(int fd, char* error, int errorSize, bool paced = false);
    // A UTF-8 terminal on the device (ByteChannel::carryUtf8), one that
    // draws no boxes (ByteChannel::drawBoxesInAscii).
    void carryAs(bool utf8, bool asciiBoxes) {
        channel_.carryUtf8(utf8);
        channel_.drawBoxesInAscii(asciiBoxes);
    }

    uint8_t status() override;
    void control(bool dtr, bool rts) override;
    void format(uint32_t bitsPerSecond, uint8_t lineControl) override;
    bool receive(uint8_t* byte, uint8_t* errors) override;
    bool canSend() override { return !up_ || channel_.outRoom(); }
    bool paced() override { return paced_; }
    bool byteWaiting() override { return rts_ && channel_.inCount() > 0; }
    void send(uint8_t byte) override;
    int pollFd() override { return up_ ? channel_.fd() : -1; }
    short pollEvents() override;
    void service(int64_t nowUs) override;
    int64_t nextEventUs() override;
    void release() override;

private:
    explicit TtyLine(int fd);
    bool paced_ = false;
    void readLines(int64_t nowUs);
    void gone();

    ByteChannel channel_;
    TtySettings saved_{};
    bool savedValid_ = false;
    bool up_ = true;           // the device answers
    bool modemLines_ = true;   // the device reports modem lines
    uint8_t lines_ = 0;
    int64_t linesUs_ = INT64_MIN / 2;
    bool dtr_ = false, rts_ = false, controlled_ = false;
};
