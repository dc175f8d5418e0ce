// The serial driver against the virtual UARTs and interrupt controllers,
// through I/O ports alone, with a simulated modem on the line.
#include "serial/com.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "platform/hardware/serial_hw.h"
#include "platform/sim/sim.h"
#include "platform/testing/sim_modem.h"
#include "serial/com_state.h"
#include "testing/serial_test.h"

namespace {

SimModem otherLine;  // large: static storage

class Driver : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        simModemInit(&otherLine);
    }
    void fit(UartKind kind = UartKind::uart16550, int comNumber = 1, int irq = 0) {
        serialCardFit(comNumber, &modem, kind, irq);
    }
    double elapsed() const { return (state.nowMs - start) / 1000.0; }
    std::string row(int r) const {
        char t[81];
        screenRowText(&state.screen, r, t);
        return t;
    }
    uint16_t divisor(uint16_t base) {
        uint8_t lcr = portIn(base + 3);
        portOut(base + 3, lcr | 0x80);
        uint16_t d = static_cast<uint16_t>(portIn(base) | (portIn(base + 1) << 8));
        portOut(base + 3, lcr);
        return d;
    }
    void settle(double seconds) { conDelay(static_cast<uint16_t>(seconds * 1000)); }
};

TEST_F(Driver, SpeedsProgramTheirDivisors) {
    struct Case {
        int32_t speed;
        uint16_t divisor;
    } cases[] = {{110, 1047}, {300, 384}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}, {19200, 6},
                 {38400, 3},  {57600, 2}, {0, 1},     {600, 1},   {115200, 1}, {150, 1}};
    for (const Case& c : cases) {
        restart();
        fit();
        ComSetUp(1, static_cast<uint16_t>(c.speed), nullptr);
        EXPECT_EQ(divisor(0x3F8), c.divisor) << c.speed;
        EXPECT_EQ(portIn(0x3FB), 0x03) << "8 data bits, no parity, 1 stop bit";
        ComClose();
    }
}

TEST_F(Driver, DetectionNamesTheUartOnTheLocalScreen) {
    struct Case {
        bool fitted;
        UartKind kind;
        const char* line;
    } cases[] = {{true, UartKind::uart8250, "\xFE 8250 UART detected."},
                 {true, UartKind::uart16450, "\xFE 16450 UART detected."},
                 {true, UartKind::uart16550, "\xFE 16550 UART detected."},
                 // A port nobody answers reads FFh: its IIR looks like FIFOs.
                 {false, UartKind::uart16550, "\xFE 16550 UART detected."}};
    for (const Case& c : cases) {
        restart();
        if (c.fitted) fit(c.kind);
        ComSetUp(1, 2400, nullptr);
        EXPECT_EQ(row(1), c.line);
        ComClose();
    }
}

TEST_F(Driver, DefaultIrqsAndVectorsWithoutANodeFile) {
    struct Case {
        int port;
        uint16_t base;
        uint8_t vector, maskBit;
    } cases[] = {{1, 0x3F8, 0x0C, 0x10}, {2, 0x2F8, 0x0B, 0x08}, {3, 0x3E8, 0x0C, 0x10}, {4, 0x2E8, 0x0B, 0x08}};
    for (const Case& c : cases) {
        restart();
        fit(UartKind::uart16550, c.port);
        InterruptHandler before = dosGetVector(c.vector);
        uint8_t maskBefore = portIn(0x21);
        ComSetUp(static_cast<uint8_t>(c.port), 2400, nullptr);
        EXPECT_EQ(dosGetVector(c.vector), ComIsr) << c.port;
        EXPECT_EQ(portIn(0x21) & c.maskBit, 0) << c.port;
        EXPECT_EQ(portIn(c.base + 4), 0x0B);  // DTR, RTS, OUT2
        EXPECT_EQ(portIn(c.base + 1), 0x0D);  // received data, line and modem status
        ComClose();
        EXPECT_EQ(dosGetVector(c.vector), before);
        EXPECT_EQ(portIn(0x21), maskBefore);
    }
}

TEST_F(Driver, ANodeRecordIrqOnTheSlaveControllerIsServedWithBothEnds) {
    const uint8_t hostIrqs[comHostIrqCount] = {10};
    fit(UartKind::uart16550, 1, 10);
    simModemReceive(&modem, ms(1), "x");
    simModemReceive(&modem, ms(2), "y");
    ComSetUp(1, 2400, hostIrqs);
    EXPECT_EQ(dosGetVector(0x72), ComIsr);
    EXPECT_EQ(portIn(0xA1) & 0x04, 0);
    settle(1.5);
    ASSERT_TRUE(ComCharReady());
    EXPECT_EQ(ComReadChar(), 'x');
    // The second character comes only if both controllers were told.
    settle(1.0);
    ASSERT_TRUE(ComCharReady());
    EXPECT_EQ(ComReadChar(), 'y');
    ComClose();
}

TEST_F(Driver, AnotherPortOnTheSameIrqLosesOut2UntilTheClose) {
    fit();
    serialCardFit(3, &otherLine);  // COM3: IRQ 4 as well
    serialCardFit(2, &otherLine);  // COM2: IRQ 3
    ASSERT_EQ(portIn(0x3EC), 0x0B);
    ComSetUp(1, 2400, nullptr);
    EXPECT_EQ(portIn(0x3EC), 0x03);
    EXPECT_EQ(portIn(0x2FC), 0x0B);
    ComClose();
    EXPECT_EQ(portIn(0x3EC), 0x0B);
}

TEST_F(Driver, TheRingHolds4095AndKeepsTheirOrder) {
    fit();
    ComSetUp(1, 2400, nullptr);
    com.flowControl = false;
    std::string first(4000, 0), second(100, 0);
    for (int i = 0; i < 4000; i++) first[i] = static_cast<char>('a' + i % 26);
    for (int i = 0; i < 100; i++) second[i] = static_cast<char>('A' + i % 26);
    simModemReceive(&modem, ms(1), first);
    simModemReceive(&modem, ms(2), second);
    settle(3);
    std::string got;
    while (ComCharReady()) got += static_cast<char>(ComReadChar());
    EXPECT_EQ(got, first + second.substr(0, 95));
    ComClose();
}

// On a paced line each byte takes its character time on the wire (4.17 ms
// at 2400, 8N1; 87 us at 115200). Sending waits for THR to empty before
// each byte, so none is lost and the line never stands idle between them:
// the machine here wakes only on whole milliseconds, long after THR freed
// at the higher speeds, and still each byte goes a character time after
// the one before.
TEST_F(Driver, OnAPacedLineSendingWaitsForTheTransmitterAndLosesNothing) {
    struct Speed {
        uint16_t set;  // 0 opens the port at 115200
        double characters;
    } speeds[] = {{2400, 240}, {38400, 3840}, {0, 11520}};
    for (UartKind kind : {UartKind::uart8250, UartKind::uart16450, UartKind::uart16550}) {
        for (const Speed& speed : speeds) {
            for (bool flowControl : {true, false}) {  // off: each wait is timed for a stall too
                SCOPED_TRACE(flowControl);
                restart();
                simModemInit(&modem);
                modem.pacedLine = true;
                fit(kind);
                ComSetUp(1, speed.set, nullptr);
                com.flowControl = flowControl;
                std::string text = "Hello from a paced line, one character time at a time.";
                if (speed.set != 2400) text = text + text + text + text;
                int64_t sentFrom = state.nowMs;
                ComSendString(Text255(text.c_str()));
                settle(0.01);  // the last byte leaves THR a character time later
                EXPECT_EQ(simModemSentText(&modem, sentFrom), text);
                ASSERT_EQ(modem.sentCount, static_cast<int>(text.size()));
                double span = (modem.sent[modem.sentCount - 1].atMs - modem.sent[0].atMs) / 1000.0;
                EXPECT_NEAR(span, (text.size() - 1) / speed.characters, 0.0015) << speed.characters;
                ComClose();
            }
        }
    }
}

// A caller's bytes typed ahead on a paced line come a character time apart
// while the line holds them, however late the machine looks (it wakes on
// whole milliseconds here); bytes that fell due while it slept for a
// program that was only polling never overrun the receiver, since the
// program would have taken each in time.
TEST_F(Driver, OnAPacedLineTypedAheadBytesKeepTheLinesRateAndNoneOverrun) {
    struct Case {
        UartKind kind;
        uint16_t speed;  // 0: 115200
        double characters;
        bool keepsRate;  // without a FIFO the card takes a byte or two per wake-up here
    } cases[] = {{UartKind::uart8250, 38400, 3840, false}, {UartKind::uart16550, 9600, 960, true},
                 {UartKind::uart16550, 38400, 3840, true}, {UartKind::uart16550, 0, 11520, true}};
    for (const Case& c : cases) {
        restart();
        simModemInit(&modem);
        modem.pacedLine = true;
        fit(c.kind);
        ComSetUp(1, c.speed, nullptr);
        std::string burst;
        for (int i = 0; i < 300; i++) burst += static_cast<char>('a' + i % 26);
        int64_t from = state.nowMs + 1;
        simModemReceive(&modem, from, burst);
        std::string got;
        while (got.size() < burst.size() && state.nowMs < from + 5000) {
            if (ComCharReady()) got += static_cast<char>(ComReadChar());
            else conKeyPressed();  // a program polling the keyboard and the line
        }
        EXPECT_EQ(got, burst) << c.characters;
        if (c.keepsRate) {  // the last few wait for the FIFO's time-out, four character times
            EXPECT_NEAR((state.nowMs - from) / 1000.0, (burst.size() + 3) / c.characters, 0.003) << c.characters;
        }
    }
}

// A paced caller's bytes come a character time apart into the 16550's
// FIFO (trigger level 8). The handler empties the FIFO whole at each
// interrupt, so the end of a burst, below the trigger level, is all in the
// ring at the time-out four character times after its last byte (taking
// one byte per interrupt would leave it to trickle in, one per time-out).
TEST_F(Driver, OnAPacedLineTheHandlerEmptiesTheFifoAtEachInterrupt) {
    modem.pacedLine = true;
    fit(UartKind::uart16550);
    ComSetUp(1, 2400, nullptr);
    std::string burst;
    for (int i = 0; i < 300; i++) burst += static_cast<char>('a' + i % 26);
    simModemReceive(&modem, ms(0.1), burst);
    settle(1.4);  // the last arrives 1.246 s after the first; the time-out 16.7 ms later
    std::string got;
    while (ComCharReady()) got += static_cast<char>(ComReadChar());
    EXPECT_EQ(got, burst);
    ComClose();
}

TEST_F(Driver, RtsFollowsTheHighAndLowWaterMarks) {
    fit();
    ComSetUp(1, 2400, nullptr);
    simModemReceive(&modem, ms(1), std::string(3994, 'r'));
    settle(1.5);
    EXPECT_TRUE(modem.rts);
    simModemReceive(&modem, ms(2), "s");
    settle(1.0);
    EXPECT_FALSE(modem.rts) << "dropped at the 3995th waiting character";
    for (int i = 0; i < 399; i++) ComReadChar();
    EXPECT_FALSE(modem.rts);
    ComReadChar();  // 3595 left
    EXPECT_TRUE(modem.rts);
    ComClose();
}

TEST_F(Driver, WithoutFlowControlRtsStaysAndThePurgeRaisesIt) {
    fit();
    ComSetUp(1, 2400, nullptr);
    com.flowControl = false;
    simModemReceive(&modem, ms(1), std::string(4000, 'r'));
    settle(1.5);
    EXPECT_TRUE(modem.rts);
    comWrite(regMcr, comRead(regMcr) & ~mcrRts);
    ComPurgeInput();
    EXPECT_FALSE(ComCharReady());
    EXPECT_EQ(ComRxHead(), 0);
    EXPECT_TRUE(modem.rts);
    ComClose();
}

TEST_F(Driver, CtsWaitsAndTheStall) {
    // CTS low for 3 s: the character waits for it; flow control stays on.
    fit();
    ComSetUp(1, 2400, nullptr);
    simModemCtsLow(&modem, ms(0), ms(3));
    ComSendString(Text255("A"));
    EXPECT_NEAR(elapsed(), 3.0, 0.03);
    EXPECT_EQ(simModemSentText(&modem), "A");
    EXPECT_TRUE(com.flowControl);
    ComClose();
}

TEST_F(Driver, ACallersKeyEndsTheStallAndFlowControl) {
    fit();
    ComSetUp(1, 2400, nullptr);
    simModemCtsLow(&modem, ms(0), ms(3600));
    simModemReceive(&modem, ms(8), "k");
    ComSendString(Text255("AB"));
    EXPECT_NEAR(elapsed(), 8.1, 0.11);
    EXPECT_EQ(simModemSentText(&modem), "AB");
    EXPECT_FALSE(com.flowControl);
    ASSERT_TRUE(ComCharReady());  // the caller's key is still there
    EXPECT_EQ(ComReadChar(), 'k');
    ComClose();
}

TEST_F(Driver, ALocalKeyEndsTheStallAndIsDiscarded) {
    fit();
    ComSetUp(1, 2400, nullptr);
    simModemCtsLow(&modem, ms(0), ms(3600));
    simAddKey(&state, ms(7), 'z', 0);
    ComSendString(Text255("A"));
    EXPECT_NEAR(elapsed(), 7.1, 0.11);
    EXPECT_FALSE(com.flowControl);
    EXPECT_FALSE(conKeyPressed());
    ComClose();
}

TEST_F(Driver, TheDtrPulseIsHalfASecondLow) {
    fit();
    ComSetUp(1, 2400, nullptr);
    int before = modem.controlCount;
    int64_t t0 = state.nowMs;
    ComPulseDtr();
    ASSERT_EQ(modem.controlCount, before + 2);
    EXPECT_FALSE(modem.controls[before].dtr);
    EXPECT_TRUE(modem.controls[before].rts);
    EXPECT_EQ(modem.controls[before].atMs, t0);
    EXPECT_TRUE(modem.controls[before + 1].dtr);
    EXPECT_EQ(modem.controls[before + 1].atMs - t0, 500);
    ComClose();
}

TEST_F(Driver, CloseGivesEverythingBackWithDtrRaised) {
    fit();
    // As another program left the port: DTR low, 7E1 at 9600.
    portOut(0x3FC, 0x0A);
    portOut(0x3FB, 0x9A);
    portOut(0x3F8, 12);
    portOut(0x3F9, 0);
    portOut(0x3FB, 0x1A);
    InterruptHandler vectorBefore = dosGetVector(0x0C);
    uint8_t maskBefore = portIn(0x21);
    ComSetUp(1, 2400, nullptr);
    EXPECT_EQ(portIn(0x3FA) & 0xC0, 0xC0);  // FIFOs on while open
    ComClose();
    EXPECT_EQ(portIn(0x3FC), 0x0B);
    EXPECT_EQ(portIn(0x3F9), 0x00);
    EXPECT_EQ(portIn(0x3FB), 0x1A);
    EXPECT_EQ(divisor(0x3F8), 12);
    EXPECT_EQ(portIn(0x3FA) & 0xC0, 0);  // FIFOs off
    EXPECT_EQ(dosGetVector(0x0C), vectorBefore);
    EXPECT_EQ(portIn(0x21), maskBefore);
    EXPECT_TRUE(modem.dtr);
    ComClose();  // a second close does nothing
    EXPECT_EQ(portIn(0x3FC), 0x0B);
}

TEST_F(Driver, APortWithoutAnAddressIsNeverOpened) {
    ComSetUp(5, 2400, nullptr);
    EXPECT_FALSE(com.portOpen);
    EXPECT_EQ(row(1), "\xFE No UART address for COM5 - line not opened.");
    EXPECT_FALSE(ComCharReady());
}

}  // namespace
