// A serial device line on a pseudo-terminal: the settings it is given and
// puts back, the speed and format the card's registers choose, bytes both
// ways, and the carrier of a device without modem lines.
#include "platform/lines/line_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/hardware/serial_hw.h"
#include "platform/testing/clock_machine.h"

namespace {

class TtyLines : public SerialHardwareTest {
protected:
    int master = -1, slave = -1;
    std::string path;
    termios before{};
    std::unique_ptr<TtyLine> line;

    void SetUp() override {
        SerialHardwareTest::SetUp();
        char name[64];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        // The state a host might leave: cooked, echoing, 9600, hanging up on close.
        tcgetattr(slave, &before);
        before.c_lflag |= ICANON | ECHO;
        before.c_cflag |= HUPCL;
        cfsetspeed(&before, B9600);
        tcsetattr(slave, TCSANOW, &before);
        tcgetattr(slave, &before);
        char error[300];
        line.reset(TtyLine::open(path.c_str(), error, sizeof error));
        ASSERT_TRUE(line) << error;
        serialCardFit(1, line.get());
    }
    void TearDown() override {
        SerialHardwareTest::TearDown();
        line.reset();
        if (master >= 0) close(master);
        close(slave);
    }
    termios now() {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void setDivisor(uint16_t divisor, uint8_t lcr) {
        out(1, regLcr, 0x80 | lcr);
        out(1, regData, divisor & 0xFF);
        out(1, regIer, divisor >> 8);
        out(1, regLcr, lcr);
    }
};

TEST_F(TtyLines, TheDeviceIsRawWithoutHangUpOrKernelHandshakeAndGetsItsSettingsBack) {
    termios t = now();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
    EXPECT_EQ(ttySpeed(slave), 38400u);

    serialHardwareRelease();
    t = now();
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(ttySpeed(slave), 9600u);
}

// A pseudo-terminal keeps the speed but forces 8 bits without parity, so
// the format is checked on the flags the device is given.
TEST_F(TtyLines, TheDivisorAndLineControlSetSpeedAndFormat) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint32_t speed;
        tcflag_t format;
    };
    const Case cases[] = {
        {1, 0x03, 115200, CS8},
        {12, 0x1A, 9600, CS7 | PARENB},                    // 7E1
        {7, 0x0F, 16457, CS8 | PARENB | PARODD | CSTOPB},  // no Bxxx constant; 8O2
        {1047, 0x00, 110, CS5},
        {3, 0x2B, 38400, CS8 | PARENB | PARODD | CMSPAR},  // mark parity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        setDivisor(c.divisor, c.lcr);
        EXPECT_EQ(ttySpeed(slave), c.speed);
        EXPECT_EQ(ttyFormatFlags(c.lcr), c.format);
    }
}

TEST_F(TtyLines, BytesPassBothWaysAndTheOtherEndGoingDropsTheCarrier) {
    EXPECT_EQ(in(1, regMsr) & 0xF0, 0xB0);  // no modem lines: the open device is the carrier
    ASSERT_EQ(write(master, "\xFF\r\0at", 5), 5);
    std::string got;
    EXPECT_TRUE(waitFor([&] {
        got += received(1);
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, std::string("\xFF\r\0at", 5));
    for (char ch : std::string("OK\xFF\r\n")) out(1, regData, static_cast<uint8_t>(ch));
    EXPECT_EQ(farEndGets(master, 5), "OK\xFF\r\n");

    close(master);
    master = -1;
    EXPECT_TRUE(waitFor([&] { return (in(1, regMsr) & 0x80) == 0; }));
    EXPECT_EQ(in(1, regLsr), 0x60);
}

}  // namespace
